"""The service's sign-in in the real app: persistent cookies outlive the app, session
cookies do not, and a cookie store that cannot be used does not keep the app from starting."""

import os
import stat
import time

import pytest

from harness import wait_until
import update_fixtures as uf

SIGN_IN = ("sid=signed-in; Max-Age=2592000; Path=/; Secure; HttpOnly",
           "tab=this-run; Path=/; Secure; HttpOnly")

# The dashboard reports what it finds in its local storage, then leaves a mark there.
DASHBOARD = """<!DOCTYPE html><html><head><script>
var kept = localStorage.getItem('kept');
localStorage.setItem('kept', 'yes');
fetch('https://dorvi.test/report', {method: 'POST', mode: 'no-cors',
  body: JSON.stringify({kind: 'dashboard', data: {storage: kept}})});
</script></head><body>Dashboard</body></html>"""


def serve_dashboard(service):
    """The dashboard signs the user in on a visit without the sign-in cookie; returns the
    Cookie header of every visit, in order."""
    visits = []

    def dashboard(request):
        cookies = request.headers.get("Cookie") or ""
        visits.append(cookies)
        data = DASHBOARD.encode()
        request.send_response(200)
        request.send_header("Content-Type", "text/html; charset=utf-8")
        request.send_header("Content-Length", str(len(data)))
        request.send_header("Cache-Control", "no-store")
        if "sid=signed-in" not in cookies:
            for cookie in SIGN_IN:
                request.send_header("Set-Cookie", cookie)
        request.end_headers()
        request.wfile.write(data)

    service.route("/dashboard", dashboard)
    return visits


def data_folder(desktop):
    return os.path.join(desktop.home, ".local", "share", uf.identifier())


def cookies_of(header):
    return sorted(part.strip() for part in header.split(";") if part.strip())


@pytest.mark.parametrize("end", ["quit", "kill -9"])
def test_a_sign_in_outlives_the_app(service, desktop, app_factory, end):
    visits = serve_dashboard(service)
    app = app_factory()
    window = desktop.window_id("Dorvi")
    assert service.wait_report("dashboard")["data"] == {"storage": None}
    # Within the run both cookies are sent: a reload is a new visit.
    desktop.key("ctrl+r", window=window)
    service.wait_report("dashboard")
    assert cookies_of(visits[-1]) == ["sid=signed-in", "tab=this-run"]
    if end == "quit":
        desktop.key("ctrl+q", window=window)
        assert app.wait_exit() == 0
    else:
        # A few seconds after the cookies were set, the whole process group goes at once.
        time.sleep(3)
        app.kill()

    app_factory()
    # A second start on a loaded machine may take a while longer than the first.
    seen = service.wait_report("dashboard", timeout=40)["data"]
    table = {"persistent cookie": "sid=signed-in" in visits[-1],
             "session cookie": "tab=this-run" in visits[-1],
             "local storage": seen["storage"] == "yes"}
    assert table == {"persistent cookie": True, "session cookie": False, "local storage": True}

    store = os.path.join(data_folder(desktop), "cookies.sqlite")
    assert stat.S_IMODE(os.stat(store).st_mode) == 0o600


@pytest.mark.parametrize("store", ["damaged database", "read-only folder"])
def test_an_unusable_store_leaves_cookies_in_memory(service, desktop, app_factory, store):
    folder = data_folder(desktop)
    os.makedirs(folder)
    path = os.path.join(folder, "cookies.sqlite")
    damaged = b"not a database at all\n" * 200
    if store == "damaged database":
        with open(path, "wb") as f:
            f.write(damaged)
    else:
        # Root passes any permission check: only a read-only mount refuses it a write. The
        # tests run in a mount namespace of their own.
        assert desktop.run("mount", "--bind", "-o", "ro", folder, folder).returncode == 0
    try:
        visits = serve_dashboard(service)
        app = app_factory()
        window = desktop.window_id("Dorvi")
        service.wait_report("dashboard")
        desktop.key("ctrl+r", window=window)
        service.wait_report("dashboard")
        # The app runs, and its cookies work for this run.
        assert cookies_of(visits[-1]) == ["sid=signed-in", "tab=this-run"]
        desktop.key("ctrl+q", window=window)
        assert app.wait_exit() == 0
    finally:
        if store == "read-only folder":
            wait_until(lambda: desktop.run("umount", folder).returncode == 0, 10)
    lines = [line for line in app.stderr().splitlines() if "cookie" in line.lower()]
    assert len(lines) == 1 and "in memory" in lines[0], lines
    # What was there is left as it was.
    if store == "damaged database":
        with open(path, "rb") as f:
            assert f.read() == damaged
    else:
        assert not os.path.exists(path)

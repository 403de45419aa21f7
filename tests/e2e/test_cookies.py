"""The service's sign-in in the real app: persistent cookies outlive the app, session
cookies do not, and a cookie store that cannot be used does not keep the app from starting."""

import os
import sqlite3
import stat
import time

import pytest

from harness import REPORT_JS, wait_until
import update_fixtures as uf

SIGN_IN = ("sid=signed-in; Max-Age=2592000; Path=/; Secure; HttpOnly",
           "tab=this-run; Path=/; Secure; HttpOnly")

# The dashboard reports what it finds in its local storage, then leaves a mark there. Its
# report waits until the window shows it (REPORT_JS), so the test's keys reach a window that
# shows the dashboard.
DASHBOARD = """<!DOCTYPE html><html><head>""" + REPORT_JS + """<script>
var kept = localStorage.getItem('kept');
localStorage.setItem('kept', 'yes');
report('dashboard', {storage: kept});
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


def test_a_read_only_store_leaves_cookies_in_memory(service, desktop, app_factory):
    folder = data_folder(desktop)
    os.makedirs(folder)
    path = os.path.join(folder, "cookies.sqlite")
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
        wait_until(lambda: desktop.run("umount", folder).returncode == 0, 10)
    lines = [line for line in app.stderr().splitlines() if "cookie" in line.lower()]
    assert len(lines) == 1 and "in memory" in lines[0], lines
    assert not os.path.exists(path)


def test_a_damaged_store_is_moved_aside_and_the_next_sign_in_lasts(service, desktop,
                                                                  app_factory):
    folder = data_folder(desktop)
    os.makedirs(folder)
    path = os.path.join(folder, "cookies.sqlite")
    damaged = b"not a database at all\n" * 200
    with open(path, "wb") as f:
        f.write(damaged)
    visits = serve_dashboard(service)
    app = app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("dashboard")
    desktop.key("ctrl+q", window=window)
    assert app.wait_exit() == 0
    lines = [line for line in app.stderr().splitlines() if "cookie" in line.lower()]
    assert len(lines) == 1 and "moved to" in lines[0], lines
    # What was there is kept, under a name of its own, as it was.
    aside = [name for name in os.listdir(folder) if name.startswith("cookies.sqlite.damaged-")]
    assert len(aside) == 1, os.listdir(folder)
    with open(os.path.join(folder, aside[0]), "rb") as f:
        assert f.read() == damaged

    # The sign-in of that run is kept by the new store.
    app = app_factory()
    service.wait_report("dashboard", timeout=40)
    assert "sid=signed-in" in visits[-1], visits
    desktop.key("ctrl+q", window=desktop.window_id("Dorvi"))
    assert app.wait_exit() == 0
    assert not [line for line in app.stderr().splitlines() if "cookie" in line.lower()]


# The page keeps setting persistent cookies, one every few milliseconds, and says when it
# has set them all.
COOKIE_WRITER = """<script>
var i = 0;
function next() {
  document.cookie = 'k' + i + '=v; Max-Age=86400; Path=/; Secure';
  if (++i < %d) return setTimeout(next, 5);
  report('written', {count: i});
}
report('writing', {});
next();
</script>"""


def test_starting_the_app_again_leaves_the_running_ones_cookie_store_alone(
        service, desktop, app_factory):
    count = 1500
    service.page("/dashboard", COOKIE_WRITER % count)
    app = app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("writing", timeout=40)
    # Ten more starts while the cookies are written: each only hands over to the running
    # app and ends, and none of them may open the running one's store.
    for _ in range(10):
        again = app_factory()
        assert again.wait_exit(timeout=30) == 0, again.stderr()
    assert service.wait_report("written", timeout=60)["data"] == {"count": count}
    desktop.key("ctrl+q", window=window)
    assert app.wait_exit() == 0

    store = os.path.join(data_folder(desktop), "cookies.sqlite")
    with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as db:
        names = {row[0] for row in db.execute("SELECT name FROM moz_cookies")}
    missing = [f"k{i}" for i in range(count) if f"k{i}" not in names]
    assert not missing, f"{len(missing)} cookies were lost, the first {missing[:5]}"
    assert not [line for line in app.stderr().splitlines() if "cookie" in line.lower()]

"""End-to-end harness: the real Dorvi binary in a real X window against a fake service.

Runs inside the namespaces that tests/e2e/run sets up: dorvi.test resolves to 127.0.0.1 and
its certificate is trusted. A test uses three pieces, which live in tests/support for the
demo and the benchmarks too:

  FakeService  an HTTPS server on port 443 (and plain HTTP on port 80) for dorvi.test and the
               other test hosts (fake_service.py). Pages are registered per test with
               `route(path, body_or_handler, host=None)` (no host: every host); pages send
               observations with `report(...)` (the `REPORT_JS` helper posts JSON to
               /report) and the test reads them with `wait_report(kind)`. `robots` chooses
               how /robots.txt answers: "ok", "hang", "error" (HTTP 500), "refuse"
               (connection closed), "slow" (ok, a second late) or "held" (once the test
               sets `robots_gate`, as `robots` says then).
  Desktop      a private Xvfb display and D-Bus session with a temporary HOME (and a
               Downloads folder); `screenshot()`, `key()`, `window_id()`, `geometry()`,
               `spawn()` for further processes on it (desktop.py; mock desktop services in
               desktop_services.py).
  DorviApp     the app under test on that desktop: `wait_exit()`, `kill()`;
               `web_processes(app)` lists its web processes with their ages,
               `end_web_processes(app)` ends them as a crash would.
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import AppProcess, Desktop  # noqa: E402,F401
from fake_service import ASK_JS, HOST, REPORT_JS, FakeService  # noqa: E402,F401

APP = os.environ.get("DORVI_E2E_APP", "")
FIXTURES = os.environ.get("DORVI_E2E_FIXTURES", "")
VERSION = os.environ.get("DORVI_E2E_VERSION", "")  # the version the app under test was built as


def wait_until(predicate, timeout, what=None, interval=0.1):
    """Polls `predicate` until it gives a true value, and returns that value. When `timeout`
    seconds pass first: with `what`, the test fails saying what never happened; without, the
    predicate's last value is returned (for `assert wait_until(...)` and its negation)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    value = predicate()
    if not value and what is not None:
        raise AssertionError(f"{what} within {timeout}s")
    return value


# Reports whether the page holds the keyboard focus each time that changes ("focus" reports):
# the find bar taking the keys from the page shows as the page's blur, and its closing as
# the page's focus.
FOCUS_JS = """
<script>
addEventListener('focus', function () { report('focus', {page: true}); });
addEventListener('blur', function () { report('focus', {page: false}); });
</script>"""


def wait_page_focus(service, page, timeout=20):
    """Waits until the page reports (FOCUS_JS) that it got (`page` true) or lost the keyboard
    focus; earlier reports are passed over."""
    deadline = time.time() + timeout
    while service.wait_report("focus", max(0.1, deadline - time.time()))["data"]["page"] != page:
        pass


class DorviApp(AppProcess):
    """The app under test (or the executable `app`) on `desktop`."""

    def __init__(self, desktop, app=APP, args=()):
        super().__init__(desktop, app, args)


def web_processes(app):
    """The app's web processes as {process id: seconds since it started} (the engine's
    sandbox puts each under a launcher of its own, so the whole tree is searched)."""
    ticks = os.sysconf("SC_CLK_TCK")
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                line = f.read()
        except OSError:
            continue
        name = line[line.index("(") + 1:line.rindex(")")]
        fields = line[line.rindex(")") + 2:].split()
        age = uptime - int(fields[19]) / ticks
        children.setdefault(int(fields[1]), []).append((int(entry), name, age))
    found, todo = {}, [app.proc.pid]
    while todo:
        for pid, name, age in children.get(todo.pop(), []):
            todo.append(pid)
            if name.startswith("WebKitWebProces"):
                found[pid] = age
    return found


def end_web_processes(app):
    """Ends the app's web processes at once, as a crash or the out-of-memory killer would.
    Not while one of them is still being launched (as around a page's load): the engine
    aborts the whole app when a process it launches
    dies before it has reported in, which is no part of what is tested here."""
    settled = wait_until(lambda: (lambda found: found and min(found.values()) > 2 and found)(
        web_processes(app)), 20, "no settled web process")
    for pid in settled:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

"""End-to-end harness: the real Dorvi binary in a real X window against a fake service.

Runs inside the namespaces that tests/e2e/run sets up: dorvi.test resolves to 127.0.0.1 and
its certificate is trusted. A test uses three pieces, which live in tests/support for the
demo and the benchmarks too:

  FakeService  an HTTPS server on port 443 (and plain HTTP on port 80) for dorvi.test and the
               other test hosts (fake_service.py). Pages are registered per test with
               `route(path, body_or_handler, host=None)` (no host: every host); pages send
               observations with `report(...)` (the `REPORT_JS` helper posts JSON to
               /report) and the test reads them with `wait_report(kind)`. `robots` chooses
               how /robots.txt answers: "ok", "hang", "error" (HTTP 500) or "refuse"
               (connection closed).
  Desktop      a private Xvfb display and D-Bus session with a temporary HOME (and a
               Downloads folder); `screenshot()`, `key()`, `window_id()`, `geometry()`,
               `spawn()` for further processes on it (desktop.py; mock desktop services in
               desktop_services.py).
  DorviApp     the app under test on that desktop: `wait_exit()`, `kill()`.
"""

import os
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


class DorviApp(AppProcess):
    """The app under test (or the executable `app`) on `desktop`."""

    def __init__(self, desktop, app=APP, args=()):
        super().__init__(desktop, app, args)

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Desktop, DorviApp, FakeService  # noqa: E402


@pytest.fixture
def service():
    s = FakeService()
    s.start()
    yield s
    s.stop()


@pytest.fixture
def desktop():
    d = Desktop().start()
    yield d
    d.stop()


@pytest.fixture
def app_factory(desktop):
    apps = []

    def start(**kwargs):
        app = DorviApp(desktop, **kwargs)
        apps.append(app)
        return app

    yield start
    for app in apps:
        ended = app.proc.poll()
        app.kill()
        # Shown by pytest with a failed test only: how each app ended and what it printed.
        print(f"--- app {app.proc.pid}: " +
              ("still running, killed" if ended is None else f"ended with status {ended}"))
        # What is in the pipe now: a process of the app's that outlived it would keep the
        # pipe open, and a blocking read would wait for it.
        fd = app.proc.stderr.fileno()
        os.set_blocking(fd, False)
        try:
            print(os.read(fd, 1 << 20).decode(errors="replace"))
        except (BlockingIOError, OSError):
            pass


@pytest.fixture
def artifacts():
    path = os.path.join(os.path.dirname(os.environ.get("DORVI_E2E_APP", "/tmp")), "..",
                        "e2e-artifacts")
    os.makedirs(path, exist_ok=True)
    return os.path.abspath(path)


@pytest.fixture
def desktop_services(desktop):
    """Mock notification daemon, file manager, launcher badge watch and default handler on
    the desktop; request it before starting the app."""
    from desktop_services import DesktopServices
    return DesktopServices(desktop)

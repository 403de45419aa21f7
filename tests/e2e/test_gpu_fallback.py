"""A GPU whose pages never show: the web process aborts with the driver, or the first page
never reaches the screen. The app starts again drawing on the CPU, in the same process for
whoever started it, and keeps that for this machine, so the next start goes there at once.
The GPU is the tests' stand-in (a test build's DORVI_TEST_GPU): this machine has none."""

import os
import time

import pytest

from harness import end_web_processes, wait_until
from test_broken_gl import DASHBOARD_GREEN
from test_startup import find_colour

IDENTIFIER = "test.dorvi.desktop"
WATCH_SECONDS = 10  # how long the app gives the first page to show with the GPU
STARTED_AGAIN = "starting again without it"
REMEMBERED = "did not show with it on this machine before"


# Says when its document began, so a test tells a page of the second start from the first's.
DASHBOARD = """<style>html, body { margin: 0; height: 100%; background: #2E8B57; }</style>
<p>Dashboard</p><script>report('dashboard', {since: performance.timeOrigin});</script>"""


def memory_file(desktop):
    return os.path.join(desktop.home, ".local", "state", IDENTIFIER, "drawing-without-gpu")


def kept_memory(desktop, content):
    """Waits until the failure is kept as `content`; when it was written."""
    def kept():
        try:
            with open(memory_file(desktop)) as f:
                return f.read() == content and os.path.getmtime(memory_file(desktop))
        except OSError:
            return None
    return wait_until(kept, 40, f"no failure kept as {content!r}")


def dashboard_loaded_after(service, moment):
    deadline = time.time() + 60
    while time.time() < deadline:
        report = service.wait_report("dashboard", timeout=max(0.1, deadline - time.time()))
        if report["data"]["since"] / 1000 > moment:
            return report
    raise AssertionError("no dashboard loaded after the fall-back")


def dashboard_on_screen(desktop, artifacts, name):
    return wait_until(lambda: find_colour(desktop.screenshot(os.path.join(artifacts, name)),
                                          DASHBOARD_GREEN), 60)


def stderr_of(app):
    app.kill()
    return app.proc.stderr.read()


def started_once(app_factory, desktop, artifacts, name):
    """Starts the app, sees the dashboard, and waits past the time the watch gives the first
    page (the barrier for "it did not start again"); what the app printed."""
    started = time.time()
    app = app_factory()
    assert dashboard_on_screen(desktop, artifacts, name)
    time.sleep(max(0.0, WATCH_SECONDS + 2 - (time.time() - started)))
    assert app.proc.poll() is None
    err = stderr_of(app)
    assert STARTED_AGAIN not in err, err
    return err


@pytest.mark.parametrize("fault", ["never drawn", "web process ends"])
def test_a_gpu_that_shows_nothing_falls_back_and_is_remembered(service, desktop, app_factory,
                                                               artifacts, fault):
    service.page("/dashboard", DASHBOARD)
    desktop.env["DORVI_TEST_GPU"] = "never-draws"
    app = app_factory()
    if fault == "web process ends":
        # Well before the watch's time is up.
        end_web_processes(app)
    dashboard_loaded_after(service, kept_memory(desktop, "Test|Test GPU|1.0"))
    assert dashboard_on_screen(desktop, artifacts, "gpu-fallback.png"), \
        "the dashboard never showed after the fall-back"
    assert app.proc.poll() is None, "the app ended instead of starting again in its process"
    err = stderr_of(app)
    assert err.count(STARTED_AGAIN) == 1, err
    why = "web process ended" if fault == "web process ends" else "not drawn in time"
    assert why in err, err

    # The next start draws on the CPU at once: no watch, no second start.
    err = started_once(app_factory, desktop, artifacts, "gpu-fallback-remembered.png")
    assert REMEMBERED in err, err


def test_a_gpu_whose_pages_show_is_kept(service, desktop, app_factory, artifacts):
    service.page("/dashboard", DASHBOARD)
    desktop.env["DORVI_TEST_GPU"] = "draws"  # drawn with GL here: Mesa's on the CPU
    started_once(app_factory, desktop, artifacts, "gpu-draws.png")
    assert not os.path.exists(memory_file(desktop))


def test_a_remembered_failure_of_another_driver_is_forgotten(service, desktop, app_factory,
                                                             artifacts):
    os.makedirs(os.path.dirname(memory_file(desktop)))
    with open(memory_file(desktop), "w") as f:
        f.write("Test|Test GPU|0.9")  # the driver before an upgrade
    service.page("/dashboard", DASHBOARD)
    desktop.env["DORVI_TEST_GPU"] = "never-draws"
    app = app_factory()
    # The new driver gets its chance (and fails here again, which is remembered anew).
    dashboard_loaded_after(service, kept_memory(desktop, "Test|Test GPU|1.0"))
    assert dashboard_on_screen(desktop, artifacts, "gpu-new-driver.png")
    err = stderr_of(app)
    assert REMEMBERED not in err, err
    assert STARTED_AGAIN in err, err

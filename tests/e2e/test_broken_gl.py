"""A desktop whose GL stack is broken: the GL driver, EGL vendor and GBM paths point nowhere,
as after a half-removed driver. The web engine's web process needs an EGL display even when
it draws on the CPU and would abort three times ("Could not create default EGL display"),
leaving the user with "This page stopped". The app points its web processes at Mesa's
software EGL instead, and the dashboard shows."""

import os

from harness import DorviApp
from test_startup import find_colour

DASHBOARD_GREEN = (0x2E, 0x8B, 0x57)
DASHBOARD = """<style>html, body { margin: 0; height: 100%; background: #2E8B57; }</style>
<p>Dashboard</p><script>report('dashboard', {shown: true});</script>"""


def test_a_broken_gl_stack_still_shows_the_dashboard(service, desktop, artifacts):
    service.page("/dashboard", DASHBOARD)
    desktop.env.update({"LIBGL_DRIVERS_PATH": "/nowhere",
                        "__EGL_VENDOR_LIBRARY_FILENAMES": "/nowhere/vendor.json",
                        "GBM_BACKENDS_PATH": "/nowhere"})
    app = DorviApp(desktop)
    try:
        desktop.window_id("Dorvi")
        assert service.wait_report("dashboard", timeout=30)["data"] == {"shown": True}
        shot = None
        for _ in range(20):
            shot = desktop.screenshot(os.path.join(artifacts, "broken-gl-dashboard.png"))
            if find_colour(shot, DASHBOARD_GREEN):
                break
        assert find_colour(shot, DASHBOARD_GREEN), "the dashboard's colour is not on screen"
    finally:
        app.kill()
    err = app.proc.stderr.read()
    assert "Could not create default EGL display" not in err, err
    assert "Mesa's software EGL" in err, err

"""The main window: its settings, the startup page from the app scheme, script injection
order, and how the process ends."""

import os
import re
import time

import pytest

DASHBOARD_REPORTS_SIZE = """
<script>
report('dashboard', {width: innerWidth, height: innerHeight, history: history.length,
                     title: document.title});
window.addEventListener('resize', function () {
  report('resize', {width: innerWidth, height: innerHeight});
});
</script>
"""


def test_window_has_its_title_and_content_size_and_a_minimum(service, desktop, app_factory):
    service.page("/dashboard", DASHBOARD_REPORTS_SIZE)
    app_factory()
    window = desktop.window_id("Dorvi")
    seen = service.wait_report("dashboard")["data"]
    assert (seen["width"], seen["height"]) == (1400, 900)

    # The window manager's minimum comes from the content area's minimum.
    hints = desktop.run("xprop", "-id", window, "WM_NORMAL_HINTS").stdout
    assert "program specified minimum size: 960 by" in hints
    min_height = int(hints.split("minimum size: 960 by ")[1].split()[0])
    assert min_height >= 640

    # There is no window manager under Xvfb to enforce the hints, so the hints are what
    # the test can check: the minimum height covers the content minimum plus the menu bar.
    assert min_height - 640 == desktop.geometry(window)[1] - 900


def test_startup_page_is_served_from_the_app_scheme(service, desktop, app_factory, artifacts):
    # The probe never answers, so the startup page stays up with its pulsing logo.
    service.robots = "hang"
    app_factory()
    desktop.window_id("Dorvi")
    deadline = time.time() + 15
    while not service.seen("/robots.txt") and time.time() < deadline:
        time.sleep(0.2)
    assert service.seen("/robots.txt"), "the startup page's guard never probed the service"
    time.sleep(1.0)
    shot = desktop.screenshot(os.path.join(artifacts, "startup-page.png"))
    # Background #FEFBF6 away from the logo, gold-on-brown logo in the middle of the content.
    assert shot.getpixel((200, 300)) == (0xFE, 0xFB, 0xF6)
    centre_x, centre_y = 700, 24 + 450
    logo = [shot.getpixel((centre_x + dx, centre_y + dy))
            for dx in range(-30, 31, 3) for dy in range(-30, 31, 3)]
    assert any(r < 0x80 and g < 0x80 and b < 0x80 for r, g, b in logo), "no dark tile"
    assert any(r > 0xB0 and g > 0x90 and b < 0x90 for r, g, b in logo), "no gold emblem"


def test_page_scripts_run_before_the_page_and_only_in_the_top_document(
        service, desktop, app_factory):
    service.page("/dashboard", """
<script>
report('top', {guard: typeof window.__dorviOffline, downloads: typeof window.__dorviDownload,
               bridge: typeof window.__dorviInvoke});
</script>
<iframe src="/frame"></iframe>
""")
    service.page("/frame", """
<script>
report('frame', {guard: typeof window.__dorviOffline, downloads: typeof window.__dorviDownload,
                 bridge: typeof window.__dorviInvoke});
</script>
""")
    app_factory()
    top = service.wait_report("top")["data"]
    assert top["guard"] == "object"
    assert top["downloads"] == "object"
    frame = service.wait_report("frame")["data"]
    assert frame == {"guard": "undefined", "downloads": "undefined", "bridge": "undefined"}


def test_startup_page_leaves_no_history_entry(service, desktop, app_factory):
    service.page("/dashboard", DASHBOARD_REPORTS_SIZE)
    app_factory()
    seen = service.wait_report("dashboard")["data"]
    assert seen["history"] == 1


@pytest.mark.parametrize("keys", ["ctrl+w", "ctrl+q"], ids=["close window", "quit"])
def test_closing_the_window_or_quitting_ends_the_process_with_status_zero(
        service, desktop, app_factory, keys):
    service.page("/dashboard", DASHBOARD_REPORTS_SIZE)
    app = app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("dashboard")
    desktop.key(keys, window=window)
    assert app.wait_exit() == 0


def test_the_live_site_reaches_the_bridge_through_the_permission_check(
        service, desktop, app_factory):
    service.page("/dashboard", """
<script>
function settle(p) {
  return p.then(function (v) { return {ok: v}; }, function (e) { return {error: String(e)}; });
}
Promise.all([
  settle(window.__dorviInvoke('plugin:dialog|open', {})),
  settle(window.__dorviInvoke('plugin:window|title', {})),
  settle(window.__dorviInvoke('plugin:notification|is_permission_granted', {})),
]).then(function (answers) { report('bridge', answers); });
</script>
""")
    app_factory()
    answers = service.wait_report("bridge")["data"]
    assert answers[0] == {"error": "Command plugin:dialog|open not allowed by ACL"}
    assert answers[1] == {"error": "Command plugin:window|title not allowed by ACL"}
    assert "ok" in answers[2]


def test_window_icon_comes_in_the_sizes_docks_and_switchers_use(service, desktop, app_factory):
    app_factory()
    window = desktop.window_id("Dorvi")
    deadline = time.time() + 10
    sizes = []
    while time.time() < deadline and not sizes:
        out = desktop.run("xprop", "-id", window, "_NET_WM_ICON", timeout=20).stdout
        sizes = re.findall(r"Icon \((\d+ x \d+)\)", out)
        time.sleep(0.2)
    # GTK's X11 backend passes the sizes up to 128 pixels on to the window manager (it leaves
    # the 256 one out); the desktop entry's hicolor icons cover the larger sizes.
    assert {"32 x 32", "64 x 64", "128 x 128"} <= set(sizes), sizes

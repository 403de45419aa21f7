"""A HiDPI screen (GDK_SCALE=2): the page gets a device pixel ratio of 2 and the window its
full logical size (2800 × 1800 screen pixels of content), and the startup page, the offline
screen and a native window are drawn at that scale. The screenshots land in the e2e
artifacts (hidpi-*.png) to be looked at."""

import os
import time

import pytest

from harness import Desktop, DorviApp
from test_startup import GOLD, find_colour

SCALE = 2
LIGHT_BACKGROUND = (0xFE, 0xFB, 0xF6)

REPORTS_VIEW = """<p>Dashboard</p><script>
report('view', {width: innerWidth, height: innerHeight, ratio: devicePixelRatio});
</script>"""


@pytest.fixture
def hidpi():
    """A screen large enough for the window at twice its size, with GTK told to scale by 2."""
    d = Desktop(width=3200, height=2400).start()
    d.env["GDK_SCALE"] = str(SCALE)
    yield d
    d.stop()


def test_the_page_sees_ratio_2_in_a_window_of_full_logical_size(service, hidpi):
    service.page("/dashboard", REPORTS_VIEW)
    app = DorviApp(hidpi)
    try:
        window = hidpi.window_id("Dorvi")
        view = service.wait_report("view")["data"]
        assert view == {"width": 1400, "height": 900, "ratio": SCALE}
        width, height = hidpi.geometry(window)
        # The content is 1400 × 900 logical pixels; the menu bar above it is scaled too.
        assert width == 1400 * SCALE, (width, height)
        assert height > 900 * SCALE and height % SCALE == 0, (width, height)
    finally:
        app.kill()


def test_startup_page_offline_screen_and_a_native_window_at_scale_2(service, hidpi, artifacts):
    # The probe hangs first, so the startup page stays up; then it is refused, so the retry
    # on the offline screen fails too, and the screen stays.
    service.robots = "hang"
    app = DorviApp(hidpi)
    try:
        window = hidpi.window_id("Dorvi")
        deadline = time.time() + 15
        while not service.seen("/robots.txt") and time.time() < deadline:
            time.sleep(0.2)
        assert service.seen("/robots.txt"), "the startup page never probed the service"
        time.sleep(1.0)
        shot = hidpi.screenshot(os.path.join(artifacts, "hidpi-startup-page.png"))
        # Background away from the logo, a dark tile around the centre of the content.
        assert shot.getpixel((200 * SCALE, 300 * SCALE)) == LIGHT_BACKGROUND
        width, height = hidpi.geometry(window)
        centre = (width // 2, height - 450 * SCALE)
        logo = [shot.getpixel((centre[0] + dx, centre[1] + dy))
                for dx in range(-60, 61, 6) for dy in range(-60, 61, 6)]
        assert any(sum(pixel) < 3 * 0x80 for pixel in logo), "no logo at the page's centre"
    finally:
        app.kill()

    service.robots = "refuse"
    service.page("/dashboard", """<script>
ask('plugin:dialog|message', {message: 'Saved at twice the size', title: 'Scale 2'}, 60000);
</script>""")
    app = DorviApp(hidpi)
    try:
        hidpi.window_id("Dorvi")
        button = None
        deadline = time.time() + 10
        while button is None and time.time() < deadline:
            shot = hidpi.screenshot(os.path.join(artifacts, "hidpi-offline.png"))
            button = find_colour(shot, GOLD)
        assert button, "no retry button on the offline screen"

        # The service comes back; the retry leads to the dashboard, which asks for a native
        # message window.
        service.robots = "ok"
        hidpi.run("xdotool", "mousemove", str(button[0]), str(button[1]), "click", "1")
        dialog = hidpi.window_id("Scale 2")
        time.sleep(0.5)
        hidpi.screenshot(os.path.join(artifacts, "hidpi-message-window.png"))
        width, height = hidpi.geometry(dialog)
        assert width % SCALE == 0 and height % SCALE == 0, (width, height)
    finally:
        app.kill()

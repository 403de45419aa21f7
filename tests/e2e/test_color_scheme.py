"""The desktop's light or dark choice, as the desktop portal (or GNOME's settings) tells it:
the window, the startup page, the no-internet screen and the live site follow it from the
first frame, and follow its changes while the app runs."""

import os
import time

import dbus
import pytest
from PIL import Image

from desktop_services import session_bus
from harness import wait_until
from test_startup import BACKGROUND_POINTS, GOLD, find_colour

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
PYTHON = "/usr/bin/python3"
LIGHT = (0xFE, 0xFB, 0xF6)
DARK = (0x1F, 0x1E, 0x1C)

# The live site reports the colour scheme at load and at every change.
DASHBOARD = """<script>
var query = matchMedia('(prefers-color-scheme: dark)');
report('scheme', {dark: query.matches});
query.addEventListener('change', function () { report('scheme', {dark: query.matches}); });
</script>"""


class Portal:
    """python3-dbusmock serving the portal's settings with `color-scheme` = `scheme`, by
    ReadOne, or only by the older Read (one variant more around the value)."""

    def __init__(self, desktop, scheme, method="ReadOne", delay=0.0):
        desktop.spawn(PYTHON, "-m", "dbusmock", "--session", PORTAL, PORTAL_PATH, SETTINGS)
        self.bus = session_bus(desktop)
        assert wait_until(lambda: self.bus.name_has_owner(PORTAL), 10), "no portal"
        self.mock = dbus.Interface(self.bus.get_object(PORTAL, PORTAL_PATH),
                                   "org.freedesktop.DBus.Mock")
        level = 1 if method == "ReadOne" else 2
        self.mock.AddMethod(SETTINGS, method, "ss", "v",
                            "import time\ntime.sleep(%f)\n"
                            "ret = dbus.UInt32(%d, variant_level=%d) "
                            "if args == ['org.freedesktop.appearance', 'color-scheme'] "
                            "else dbus.UInt32(0, variant_level=1)" % (delay, scheme, level))

    def change(self, scheme):
        self.mock.EmitSignal(SETTINGS, "SettingChanged", "ssv",
                             ["org.freedesktop.appearance", "color-scheme",
                              dbus.UInt32(scheme, variant_level=1)])


def drawn_frames(desktop, artifacts, name, seconds=2.5):
    """Pictures of the window from the moment it appears, without the bare black ones from
    before the toolkit's first frame."""
    window = wait_until(lambda: (desktop.run("xdotool", "search", "--onlyvisible", "--name",
                                             "^Dorvi$").stdout.split() or [None])[-1],
                        40, "no window", interval=0.05)
    shots = []
    started = time.time()

    def drawn_so_far():
        return [shot for shot in shots if shot.getextrema() != ((0, 0), (0, 0), (0, 0))]

    # At least `seconds` of pictures and at least three drawn ones: on a loaded machine a
    # screenshot may take longer than the window takes to draw.
    while (time.time() - started < seconds or len(drawn_so_far()) < 3) and \
            time.time() - started < 40:
        path = os.path.join(artifacts, f"{name}-{len(shots)}.png")
        desktop.run("import", "-window", window, path)
        shots.append(Image.open(path).convert("RGB"))
        os.remove(path)
    drawn = drawn_so_far()
    assert len(drawn) >= 3
    assert drawn == shots[len(shots) - len(drawn):], "a black picture after a drawn one"
    return window, drawn


@pytest.mark.parametrize("method", ["ReadOne", "Read"])
def test_the_startup_and_offline_screens_follow_the_portal(service, desktop, app_factory,
                                                           artifacts, method):
    portal = Portal(desktop, 1, method)
    service.robots = "refuse"
    app_factory()
    window, frames = drawn_frames(desktop, artifacts, "scheme-first-frame", seconds=1.5)
    for i, shot in enumerate(frames):
        wrong = [(p, shot.getpixel(p)) for p in BACKGROUND_POINTS if shot.getpixel(p) != DARK]
        assert not wrong, f"picture {i} of {len(frames)}: {wrong}"

    def offline_screen(colour, name):
        shot = desktop.screenshot(os.path.join(artifacts, name))
        return find_colour(shot, GOLD) and shot.getpixel((200, 300)) == colour

    assert wait_until(lambda: offline_screen(DARK, "scheme-offline-dark.png"), 10), \
        "no dark no-internet screen"
    portal.change(2)
    assert wait_until(lambda: offline_screen(LIGHT, "scheme-offline-light.png"), 10), \
        "the no-internet screen stayed dark"


def test_a_portal_too_slow_for_the_first_window_still_has_the_last_word(service, desktop,
                                                                         app_factory, artifacts):
    # Each answer takes 5 s: far past what the first window waits for.
    Portal(desktop, 1, delay=5.0)
    service.robots = "refuse"
    app_factory()

    def background(colour, name):
        shot = desktop.screenshot(os.path.join(artifacts, name))
        return shot.getpixel((200, 300)) == colour

    assert wait_until(lambda: background(LIGHT, "scheme-slow-portal-light.png"), 20), \
        "the window was not drawn light while the portal had not answered"
    assert wait_until(lambda: background(DARK, "scheme-slow-portal-dark.png"), 30), \
        "the portal's late answer was not taken"


@pytest.mark.parametrize("source,expected", [("portal", True), ("portal and GTK_THEME", False),
                                             ("GNOME settings", True)])
def test_the_live_site_sees_the_desktops_scheme(service, desktop, app_factory, source, expected):
    portal = None
    if source.startswith("portal"):
        portal = Portal(desktop, 1)
    if source == "portal and GTK_THEME":
        desktop.env["GTK_THEME"] = "Adwaita"  # the user's own choice wins
    if source == "GNOME settings":
        folder = os.path.join(desktop.home, ".config", "glib-2.0", "settings")
        os.makedirs(folder)
        with open(os.path.join(folder, "keyfile"), "w") as f:
            f.write("[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n")
        desktop.env["GSETTINGS_BACKEND"] = "keyfile"
    service.page("/dashboard", DASHBOARD)
    app_factory()
    assert service.wait_report("scheme")["data"] == {"dark": expected}
    if source == "portal":
        portal.change(2)
        assert service.wait_report("scheme")["data"] == {"dark": False}
        portal.change(1)
        assert service.wait_report("scheme")["data"] == {"dark": True}

"""The app on a Wayland session: a headless weston and GTK's Wayland backend, with no X
display at all. The desktop fixture of this module is that session, so the fixtures built on
it (app_factory, desktop_services, update_app) start their programs there.

Run here:
- the start and the dashboard;
- a second launch with an activation token, which hands over to the first instance and ends;
- a page notification through the mock notification daemon, and its default action (with
  the activation token a daemon sends before it) taken by the app;
- a download into the Downloads folder, with its toast and "Show in folder", as on X11;
- the first frame's colour: from the first picture in which the compositor shows the
  window, the page's area is the startup background (weston's screenshooter; the window's
  place on the output comes from weston's scene graph);
- the update question: a dialog with its texts (from the accessibility bus) whose parent is
  the main window, as weston received it (its protocol record), and which weston shows.

The test session lacks a seat and a desktop portal, which real sessions have; the toolkit's
complaints about those alone are allowed (WaylandDesktop.environment_complaints). The page
is as wide as on X11 and a title bar's height shorter: with no decorations from weston, the
toolkit draws the title bar within the window's default size.

What Wayland itself does not let a client do or see is left out, each with its reason:
- placing the update question over the main window and keeping it above that window when
  the main window is clicked: a Wayland client cannot position its windows or learn their
  positions, and stacking is the compositor's; the client's part is naming the parent;
- checking that a second launch or the notification's default action raised the window:
  raising needs an activation token and a compositor that implements activation. Debian's
  weston implements no activation protocol and its headless back end has no seat, so no
  window is ever focused or raised there, and the app's request cannot even reach it.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

import dbus
import pytest
from PIL import Image

import native_ui as ui
import test_desktop
import test_downloads
import test_startup
import update_fixtures as uf
from desktop import assert_no_glib_complaints
from harness import Desktop
from test_update import QUESTION_TITLE, update_app, workdir  # noqa: F401  (fixtures used here)

# weston's scene graph: each top-level window with its title and the box it covers on the
# output, shadows included.
VIEW = re.compile(r"role xdg_toplevel, PID \d+, surface ID \d+, top-level window '([^']*)'"
                  r"[^\n]*\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)")
# weston's protocol record: the requests that name a top-level window's title or parent.
REQUEST = re.compile(r"client (\S+) rq (?:xdg_surface@\d+\.get_toplevel\(new id xdg_toplevel@(\d+)"
                     r"|xdg_toplevel@(\d+)\.set_title\(\"(.*)\"\)"
                     r"|xdg_toplevel@(\d+)\.set_parent\((?:xdg_toplevel@(\d+)|nil)\))")


# weston's shell without its animations: by default the whole output fades in from black
# at its start, still a few per cent dark seconds later, and windows fade out when they close.
WESTON_INI = """[shell]
startup-animation=none
animation=none
close-animation=none
focus-animation=none
"""


class WaylandDesktop(Desktop):
    """The private session bus and HOME of Desktop, with a headless weston instead of Xvfb."""

    environment_complaints = (
        # weston's headless back end has no seat (no keyboard, no pointer), which every real
        # session has; the toolkit asks for the keyboard of the missing seat.
        r"gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT \(seat\)' failed",
        # The web engine's sandboxed processes read the toolkit's settings from the desktop
        # portal on Wayland (on X11 from the X server); this session has no portal.
        r"Failed to read portal settings: .*org\.freedesktop\.portal\.Desktop",
        r"Settings portal not found: ",
    )

    def start(self):
        super().start()
        # XDG_RUNTIME_DIR is the private HOME (mode 0700), where weston puts its socket.
        self.socket = "wayland-dorvi"
        self.protocol_log = None
        config = os.path.join(self.home, ".config", "weston.ini")
        with open(config, "w", encoding="utf-8") as f:
            f.write(WESTON_INI)
        self.weston = subprocess.Popen(
            # The software renderer: a headless machine has no GPU to share buffers with.
            # --debug offers the screenshooter and the debug streams (scene graph, protocol)
            # to every client, the test's among them.
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
             f"--config={config}", f"--socket={self.socket}", f"--width={self.size[0]}",
             f"--height={self.size[1]}", "--idle-time=0"],
            env={**self.env, "DISPLAY": ""}, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.procs.insert(2, self.weston)  # stopped after the apps, before the bus
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], self.socket)
        assert uf.wait_until(lambda: os.path.exists(socket), 20), "weston did not start"
        del self.env["DISPLAY"]
        self.env.update({"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland"})
        return self

    def screenshot(self, path):
        """The whole output, as weston's screenshooter takes it. It names its file after the
        current second, in its working folder, so each picture gets a folder of its own."""
        folder = tempfile.mkdtemp(prefix=".shot-", dir=self.home)
        try:
            done = subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env,
                                  capture_output=True, text=True, timeout=20)
            names = os.listdir(folder)
            assert done.returncode == 0 and len(names) == 1, done.stderr
            shutil.move(os.path.join(folder, names[0]), path)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return Image.open(path).convert("RGB")

    def views(self):
        """{title: (x0, y0, x1, y1)} of the top-level windows weston shows on its output."""
        scene = self.run("weston-debug", "scene-graph").stdout
        return {m[0]: tuple(int(v) for v in m[1:]) for m in VIEW.findall(scene)}

    def record_protocol(self):
        """Starts recording the requests of every client as weston receives them. Returns
        once the record runs: a client connecting afterwards shows in it."""
        self.protocol_log = os.path.join(self.home, ".wayland-protocol.log")
        self.spawn("weston-debug", "-o", self.protocol_log, "proto")

        def recording():
            self.run("weston-debug", "--list")  # a client of its own, to show up in the record
            return "get_registry" in self.protocol_text()
        assert uf.wait_until(recording, 10), "weston's protocol record did not start"

    def protocol_text(self):
        if not self.protocol_log or not os.path.exists(self.protocol_log):
            return ""
        with open(self.protocol_log, errors="replace") as f:
            return f.read()

    def parents(self):
        """(title, parent's title) for each parent a client named for one of its windows."""
        titles, named = {}, []
        for client, created, titled, title, child, parent in REQUEST.findall(
                self.protocol_text()):
            if created:
                titles[(client, created)] = None
            elif titled:
                titles[(client, titled)] = title
            else:
                named.append(((client, child), (client, parent) if parent else None))
        return [(titles.get(c), titles.get(p) if p else None) for c, p in named]


@pytest.fixture
def desktop():
    d = WaylandDesktop().start()
    yield d
    d.stop()


def test_the_app_starts_on_wayland_and_reaches_the_dashboard(service, desktop, app_factory):
    service.page("/dashboard", "<script>report('dashboard', {});</script>")
    app = app_factory()
    service.wait_report("dashboard")
    assert app.proc.poll() is None, "the app ended"


def test_a_second_launch_on_wayland_hands_over_to_the_first_and_ends(
        service, desktop, app_factory):
    service.page("/dashboard", "<script>report('dashboard', {});</script>")
    first = app_factory()
    service.wait_report("dashboard")
    # A launcher hands the new process an activation token; the second instance passes it
    # on to the first (GLib's platform data), which may then raise its window.
    second = subprocess.run([uf.APP], env={**desktop.env, "XDG_ACTIVATION_TOKEN": "dorvi-test"},
                            capture_output=True, text=True, timeout=60)
    assert second.returncode == 0, second.stderr
    assert first.proc.poll() is None, "the first instance ended"
    # One dashboard: the second launch opened no window and loaded nothing of its own.
    assert uf.count_requests(service, "/dashboard") == 1


def test_a_notification_and_its_default_action_on_wayland(
        service, desktop, desktop_services, app_factory):
    service.page("/dashboard", test_desktop.NOTIFYING_PAGE)
    app = app_factory()
    daemon = desktop_services.notifications
    test_desktop.check_the_page_notification(service, daemon)

    # A click on the notification: the daemon hands over an activation token for the window
    # it is about to raise, then the action.
    mock = daemon.bus.get_object(daemon.NAME, daemon.PATH)
    emit = mock.get_dbus_method("EmitSignal", "org.freedesktop.DBus.Mock")
    emit(daemon.NAME, "ActivationToken", "us", [dbus.UInt32(1), "dorvi-notification-token"])
    emit(daemon.NAME, "ActionInvoked", "us", [dbus.UInt32(1), "default"])
    # The barrier: an action asked of the app over the same bus after both signals, which
    # the app handles on the same thread after them; the page sees its effect.
    ui.activate_action(desktop, "zoom-in")
    assert test_desktop.zoom_of(service.wait_report("resized")["data"]) == 1.1
    assert app.proc.poll() is None, "the app ended"
    # Taking the token and presenting the window left the toolkit nothing to complain of.
    ui.activate_action(desktop, "quit")
    assert app.wait_exit() == 0
    assert_no_glib_complaints(app.stderr(), allowed=desktop.environment_complaints)


# The X11 scenario itself, on this module's Wayland desktop.
test_a_download_lands_in_the_downloads_folder_on_wayland = \
    test_downloads.test_same_site_link_downloads_and_the_toast_reveals_the_file


def longest_run(pixels, colour):
    """(first, last) index of the longest run of `colour` in a line of pixels."""
    best, start = (0, -1), None
    for i, pixel in enumerate(list(pixels) + [None]):
        if pixel == colour and start is None:
            start = i
        elif pixel != colour and start is not None:
            if i - start > best[1] - best[0] + 1:
                best = (start, i - 1)
            start = None
    return best


def page_area(shot, box, colour):
    """(left, top, width, height) of the page's area of the window in `box` on `shot`: the
    longest stretch of the page's background down a column left of the logo, and then along
    a row near its top. The shadows and the title and menu bars around it have other
    colours."""
    x0, y0 = max(box[0], 0), max(box[1], 0)
    x1, y1 = min(box[2], shot.size[0]), min(box[3], shot.size[1])
    column = x0 + (x1 - x0) // 5
    top, bottom = longest_run((shot.getpixel((column, y)) for y in range(y0, y1)), colour)
    row = y0 + top + 12
    left, right = longest_run((shot.getpixel((x, row)) for x in range(x0, x1)), colour)
    return x0 + left, y0 + top, right - left + 1, bottom - top + 1


@pytest.mark.parametrize("theme,colour", test_startup.STARTUP_BACKGROUNDS)
def test_the_window_shows_the_startup_background_from_its_first_frame_on_wayland(
        service, desktop, app_factory, artifacts, theme, colour):
    # The probe never answers, so the startup page stays. A Wayland compositor shows a
    # window only once the client has drawn into it, so there is no bare window before the
    # first frame: every picture from the one in which weston first lists the window on
    # must show the page's background.
    service.robots = "hang"
    if theme:
        desktop.env["GTK_THEME"] = theme
    app_factory()
    box = uf.wait_until(lambda: desktop.views().get("Dorvi"), 40, "weston never showed the window")
    variant = "dark" if theme else "light"
    name = "wayland-first-frame-" + variant
    shots = []
    started = time.time()
    while time.time() - started < 2.5:
        path = os.path.join(artifacts, f"{name}-{len(shots)}.png")
        shots.append((path, desktop.screenshot(path)))
    assert len(shots) >= 3

    # Once the page has painted its logo in the middle, its area is found by its
    # background. It is as wide as on X11 and a title bar's height shorter: without the
    # compositor's decorations the toolkit draws the title bar inside the window's size.
    def painted():
        shot = desktop.screenshot(os.path.join(artifacts, f"wayland-startup-{variant}.png"))
        left, top, width, height = page_area(shot, box, colour)
        return shot if shot.getpixel((left + width // 2, top + height // 2)) != colour else None
    shot = uf.wait_until(painted, 10, interval=0.5)
    assert shot, "the startup page did not paint its logo"
    left, top, width, height = page_area(shot, box, colour)
    # The points the X11 scenario checks, there measured from the window's top (above its
    # 24 px menu bar), here from the page's; they all lie on it.
    points = [(x, y - 24) for x, y in test_startup.BACKGROUND_POINTS]
    assert width == 1400 and all(y < height - 4 for _, y in points), (left, top, width, height)
    points = [(left + x, top + y) for x, y in points]
    for i, (path, picture) in enumerate(shots):
        wrong = [(p, picture.getpixel(p)) for p in points if picture.getpixel(p) != colour]
        assert not wrong, f"picture {i} of {len(shots)} ({path}): {wrong}"
    os.replace(shots[0][0], os.path.join(artifacts, name + ".png"))
    for path, _ in shots[1:]:
        os.remove(path)


def test_the_update_question_is_a_dialog_of_the_main_window_on_wayland(
        service, desktop, update_app, artifacts):
    ui.use_accessibility(desktop)
    desktop.record_protocol()
    uf.serve_update(service, update_app.package, update_app.signature)
    app = update_app.start()
    try:
        texts = ui.wait_texts(desktop, uf.identifier(), QUESTION_TITLE, timeout=30)
        assert "Dorvi 2.0.0 is available. Install it now? The app will restart." in texts
        assert "[Install]" in texts and "[Later]" in texts
        # weston shows it beside the main window ...
        shown = uf.wait_until(lambda: {QUESTION_TITLE, "Dorvi"} <= desktop.views().keys(), 10)
        assert shown, f"weston shows {desktop.views()}"
        desktop.screenshot(os.path.join(artifacts, "wayland-update-question.png"))
        # ... as the main window's dialog: the app named that window its parent.
        assert (QUESTION_TITLE, "Dorvi") in desktop.parents(), desktop.parents()
    finally:
        uf.kill_group(app.pid)
    with open(app.errors_path) as f:
        assert "without a transient parent" not in f.read()

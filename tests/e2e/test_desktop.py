"""The app as a Linux desktop citizen: one instance per session, a window that remembers
its size, state and zoom, notifications that lead back to the window, and the keys every
browser user presses (zoom, reload, find, full screen)."""

import json
import os
import subprocess
import time

import dbus
import pytest

from desktop_services import wait_until
from harness import FOCUS_JS, wait_page_focus
from native_ui import activate_action

IDENTIFIER = "test.dorvi.desktop"
STATE_FILE = os.path.join(".local", "state", IDENTIFIER, "main-window.ini")

# Reports the page's size and zoom as the page sees them, at load and on every change.
REPORTS_VIEW = """
<script>
function view() {
  return {width: innerWidth, height: innerHeight, ratio: devicePixelRatio};
}
report('view', view());
window.addEventListener('resize', function () { report('resized', view()); });
</script>
"""


def app_processes(app_path):
    """Process ids whose executable is the app binary."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/exe") == os.path.realpath(app_path):
                found.append(int(pid))
        except OSError:
            pass
    return found


def resized_until(service, predicate, timeout=10):
    """The first view report after a resize that satisfies `predicate`: a change of window
    state arrives in a few steps (full screen, then the menu bar hidden)."""
    deadline = time.time() + timeout
    seen = []
    while time.time() < deadline:
        view = service.wait_report("resized", timeout=max(0.1, deadline - time.time()))["data"]
        seen.append(view)
        if predicate(view):
            return view
    raise AssertionError(f"no such view; saw {seen}")


def zoom_of(view):
    """The zoom the page sees: its CSS width against the window's 1400 pixels."""
    return round(1400 / view["width"], 2)


def window_state(desktop):
    """The remembered window state, as key=value pairs, or None when nothing was saved."""
    path = os.path.join(desktop.home, STATE_FILE)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return dict(line.strip().split("=", 1) for line in f if "=" in line)


def press(desktop, window, *keys):
    """Types keys into the window as the user would: focused by the window manager."""
    desktop.run("xdotool", "windowactivate", "--sync", window)
    desktop.key(*keys)


def close_and_wait(desktop, app, window):
    press(desktop, window, "ctrl+w")
    assert app.wait_exit() == 0


def test_a_second_launch_raises_the_first_window_and_starts_nothing(
        service, desktop, app_factory):
    desktop.window_manager()
    service.page("/dashboard", REPORTS_VIEW)
    first = app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("view")
    wait_until(lambda: desktop.active_window() == window, 10, "the window never got the focus")
    before = set(app_processes(first.proc.args[0]))

    # Another window takes the focus, then the app is started again.
    other = desktop.spawn("xmessage", "-geometry", "1900x1100+0+0", "in front")
    other_window = desktop.window_id("xmessage")
    desktop.run("xdotool", "windowactivate", "--sync", other_window)
    wait_until(lambda: desktop.active_window() == other_window, 10, "xmessage not in front")

    second = app_factory()
    assert second.wait_exit(timeout=20) == 0
    wait_until(lambda: desktop.active_window() == window, 10,
               "the running window was not brought to the front")
    # One process tree: the second start ended and left nothing; the first runs on, with
    # its single window and no reload of the page.
    assert first.proc.poll() is None
    assert set(app_processes(first.proc.args[0])) == before
    assert desktop.run("xdotool", "search", "--onlyvisible", "--name", "^Dorvi$").stdout.split() \
        == [window]
    assert service.seen("/dashboard") and service.requests.count("/dashboard") == 1
    other.terminate()


def test_a_minimized_window_comes_back_on_a_second_launch(service, desktop, app_factory):
    desktop.window_manager()
    service.page("/dashboard", REPORTS_VIEW)
    first = app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("view")
    desktop.run("xdotool", "windowminimize", "--sync", window)
    wait_until(lambda: desktop.active_window() != window, 10, "the window kept the focus")

    assert app_factory().wait_exit(timeout=20) == 0
    wait_until(lambda: desktop.active_window() == window, 10, "the window stayed minimized")
    assert first.proc.poll() is None


def test_size_and_maximized_state_survive_a_restart(service, desktop, app_factory):
    desktop.window_manager()
    service.page("/dashboard", REPORTS_VIEW)

    # First start: the default size; the user makes the window smaller, then closes it.
    app = app_factory()
    window = desktop.window_id("Dorvi")
    assert service.wait_report("view")["data"]["width"] == 1400
    menubar = desktop.geometry(window)[1] - 900
    desktop.run("xdotool", "windowsize", "--sync", window, "1100", str(700 + menubar))
    assert service.wait_report("resized")["data"]["width"] == 1100
    close_and_wait(desktop, app, window)
    assert window_state(desktop) == {"width": "1100", "height": "700", "maximized": "false",
                                     "fullscreen": "false", "zoom": "1"}

    # Second start: the same size; now maximized through the Window menu's Zoom item.
    app = app_factory()
    window = desktop.window_id("Dorvi")
    seen = service.wait_report("view")["data"]
    assert (seen["width"], seen["height"]) == (1100, 700)
    activate_action(desktop, "zoom")
    maximized = service.wait_report("resized")["data"]
    assert maximized["width"] > 1800
    close_and_wait(desktop, app, window)
    state = window_state(desktop)
    # The size to go back to when the window is unmaximized is kept as well.
    assert (state["maximized"], state["width"], state["height"]) == ("true", "1100", "700")

    # Third start: maximized again.
    app = app_factory()
    window = desktop.window_id("Dorvi")
    wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in
               desktop.run("xprop", "-id", window, "_NET_WM_STATE").stdout, 10,
               "the window did not open maximized")
    assert desktop.geometry(window)[0] > 1800
    close_and_wait(desktop, app, window)


@pytest.mark.parametrize("content", [
    "garbage",
    "[window]\nwidth=100\nheight=50\nmaximized=false\nfullscreen=false\n",   # below the minimum
    "[window]\nwidth=99999\nheight=900\nmaximized=false\nfullscreen=false\n",
    "[window]\nwidth=1200\nheight=800\nmaximized=maybe\nfullscreen=false\n",
    "[window]\nwidth=1200\nheight=800\nmaximized=false\nfullscreen=false\nzoom=900\n",
], ids=["garbage", "too small", "too large", "bad flag", "bad zoom"])
def test_an_unusable_state_file_gives_the_default_size(service, desktop, app_factory, content):
    path = os.path.join(desktop.home, STATE_FILE)
    os.makedirs(os.path.dirname(path))
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)
    service.page("/dashboard", REPORTS_VIEW)
    app_factory()
    seen = service.wait_report("view")["data"]
    assert (seen["width"], seen["height"], seen["ratio"]) == (1400, 900, 1)


def make_fifo(path):
    os.mkfifo(path)


def link_to_dev_zero(path):
    os.symlink("/dev/zero", path)


def ten_megabytes(path):
    with open(path, "wb") as f:
        f.write(b"[window]\nwidth=1200\n" + b"#" * (10 * 1024 * 1024))


def junk_numbers(path):
    with open(path, "w", encoding="utf-8") as f:
        f.write("[window]\nwidth=1e400\nheight=-0x10\nmaximized=false\nfullscreen=false\n"
                "zoom=nan\n")


@pytest.mark.parametrize("make", [make_fifo, link_to_dev_zero, ten_megabytes, junk_numbers],
                         ids=["fifo", "link to /dev/zero", "10 MB", "junk numbers"])
def test_a_state_file_that_is_not_ours_neither_stalls_nor_shapes_the_window(
        service, desktop, app_factory, make):
    # Left by any process of the user's; a blocking read of a pipe would hold the start
    # for ever, one of /dev/zero would never end.
    path = os.path.join(desktop.home, STATE_FILE)
    os.makedirs(os.path.dirname(path))
    make(path)
    service.page("/dashboard", REPORTS_VIEW)
    app_factory()
    desktop.window_id("Dorvi")
    seen = service.wait_report("view", timeout=40)["data"]
    assert (seen["width"], seen["height"], seen["ratio"]) == (1400, 900, 1)


# A page that reports its view, then shows a notification whose texts hold markup
# characters and reports when the app has taken it.
NOTIFYING_PAGE = REPORTS_VIEW + """
<script>
window.__dorviInvoke('plugin:notification|notify',
  {options: {title: 'Invoice <paid>', body: 'INV-7 <b>was</b> paid & "filed"'}})
  .then(function () { report('sent', {}); });
</script>"""


def check_the_page_notification(service, daemon):
    """Waits for NOTIFYING_PAGE's notification and checks what reached the daemon: exactly
    what the page sent, with the body's markup characters escaped, and a default action."""
    service.wait_report("view")
    service.wait_report("sent")
    sent = daemon.wait_notification()[0]
    assert sent["summary"] == "Invoice <paid>"
    assert sent["body"] == 'INV-7 &lt;b&gt;was&lt;/b&gt; paid &amp; "filed"'
    assert sent["actions"] == ["default", ""]


def test_notification_click_raises_the_window_and_the_body_is_plain_text(
        service, desktop, desktop_services, app_factory):
    desktop.window_manager()
    service.page("/dashboard", NOTIFYING_PAGE)
    app = app_factory()
    window = desktop.window_id("Dorvi")
    daemon = desktop_services.notifications
    check_the_page_notification(service, daemon)

    other = desktop.spawn("xmessage", "-geometry", "1900x1100+0+0", "in front")
    other_window = desktop.window_id("xmessage")
    desktop.run("xdotool", "windowactivate", "--sync", other_window)
    wait_until(lambda: desktop.active_window() == other_window, 10, "xmessage not in front")

    mock = daemon.bus.get_object(daemon.NAME, daemon.PATH)
    emit = mock.get_dbus_method("EmitSignal", "org.freedesktop.DBus.Mock")
    # Another application's notification (an id the app never got) changes nothing ...
    emit(daemon.NAME, "ActionInvoked", "us", [dbus.UInt32(77), "default"])
    # ... nor does an action other than the default one. The barrier: an action asked of
    # the app over the same bus after both signals, which the app handles on the same
    # thread after them; the page sees its effect.
    emit(daemon.NAME, "ActionInvoked", "us", [dbus.UInt32(1), "other"])
    activate_action(desktop, "zoom-in")
    assert zoom_of(service.wait_report("resized")["data"]) == 1.1
    assert desktop.active_window() == other_window
    # A click on ours raises the window.
    emit(daemon.NAME, "ActionInvoked", "us", [dbus.UInt32(1), "default"])
    wait_until(lambda: desktop.active_window() == window, 10,
               "the notification's default action did not raise the window")
    assert app.proc.poll() is None
    other.terminate()


def test_ctrl_plus_zooms_the_page_and_the_zoom_survives_a_restart(
        service, desktop, app_factory, artifacts):
    desktop.window_manager()
    service.page("/dashboard", REPORTS_VIEW + "<h1>Invoices</h1><p>INV-7 was paid.</p>")
    app = app_factory()
    window = desktop.window_id("Dorvi")
    start = service.wait_report("view")["data"]
    assert (start["width"], start["ratio"]) == (1400, 1)

    press(desktop, window, "ctrl+plus")
    assert zoom_of(service.wait_report("resized")["data"]) == 1.1
    press(desktop, window, "ctrl+plus")
    zoomed = service.wait_report("resized")["data"]
    # Two steps up, 110 % and 125 %: the page's CSS pixels grow by a quarter.
    assert zoomed["width"] == 1400 * 4 // 5
    time.sleep(0.5)
    desktop.screenshot(os.path.join(artifacts, "window-after-zoom.png"))
    close_and_wait(desktop, app, window)
    assert window_state(desktop)["zoom"] == "1.25"

    app = app_factory()
    window = desktop.window_id("Dorvi")
    again = service.wait_report("view")["data"]
    assert again == zoomed
    # Ctrl+minus steps back down, Ctrl+0 resets.
    press(desktop, window, "ctrl+minus")
    assert zoom_of(service.wait_report("resized")["data"]) == 1.1
    press(desktop, window, "ctrl+0")
    assert service.wait_report("resized")["data"]["width"] == 1400
    close_and_wait(desktop, app, window)
    assert window_state(desktop)["zoom"] == "1"


def test_view_menu_zoom_items_act_like_the_keys(service, desktop, app_factory):
    service.page("/dashboard", REPORTS_VIEW)
    app_factory()
    desktop.window_id("Dorvi")
    service.wait_report("view")
    activate_action(desktop, "zoom-out")
    assert zoom_of(service.wait_report("resized")["data"]) == 0.9
    activate_action(desktop, "zoom-reset")
    assert service.wait_report("resized")["data"]["width"] == 1400


@pytest.mark.parametrize("keys", ["ctrl+r", "F5"])
def test_reload_keys_reload_the_page(service, desktop, app_factory, keys):
    desktop.window_manager()
    service.page("/dashboard", """
<script>
var loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', String(loads));
report('loaded', {loads: loads});
</script>""")
    app_factory()
    window = desktop.window_id("Dorvi")
    assert service.wait_report("loaded")["data"]["loads"] == 1
    press(desktop, window, keys)
    assert service.wait_report("loaded")["data"]["loads"] == 2
    press(desktop, window, keys)
    assert service.wait_report("loaded")["data"]["loads"] == 3


def test_ctrl_f_finds_in_the_page_and_escape_gives_the_keys_back(service, desktop, app_factory):
    desktop.window_manager()
    service.page("/dashboard", """
<p id="a">first needle here</p><p id="b">second needle there</p>
<script>
document.addEventListener('selectionchange', function () {
  var s = getSelection();
  if (!s.rangeCount || !String(s)) return;
  report('selected', {text: String(s), where: s.anchorNode.parentNode.id});
});
document.addEventListener('keydown', function (e) {
  if (e.key !== 'Control' && e.key !== 'Shift') report('key', {key: e.key});
});
report('ready', {});
</script>""" + FOCUS_JS)
    app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("ready")
    press(desktop, window, "ctrl+f")
    wait_page_focus(service, False)  # the find bar has the keys
    desktop.run("xdotool", "type", "--delay", "50", "needle")
    first = service.wait_report("selected")["data"]
    assert first == {"text": "needle", "where": "a"}
    desktop.key("Return")
    assert service.wait_report("selected")["data"] == {"text": "needle", "where": "b"}
    desktop.key("shift+Return")
    assert service.wait_report("selected")["data"] == {"text": "needle", "where": "a"}
    desktop.key("Escape")
    wait_page_focus(service, True)
    desktop.key("x")
    # The barrier: the page's first key is the x typed after the find bar closed, so the
    # typing before went to the find bar, not to the page.
    assert service.wait_report("key")["data"] == {"key": "x"}
    assert not [r for r in service.held if r.get("kind") == "key"]


def test_full_screen_hides_the_menu_bar_and_escape_leaves_it(service, desktop, app_factory):
    desktop.window_manager()
    service.page("/dashboard", REPORTS_VIEW + """
<script>
document.addEventListener('keydown', function (e) { report('key', {key: e.key}); });
</script>""")
    app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("view")
    press(desktop, window, "F11")
    # The whole screen is the page's: no menu bar above it.
    resized_until(service, lambda v: (v["width"], v["height"]) == desktop.size)
    desktop.key("Escape")
    resized_until(service, lambda v: (v["width"], v["height"]) == (1400, 900))
    # Out of full screen, Escape is the page's again.
    desktop.key("Escape")
    assert service.wait_report("key")["data"] == {"key": "Escape"}


def test_ctrl_h_belongs_to_the_page_and_ctrl_m_still_minimizes(service, desktop, app_factory):
    desktop.window_manager()
    service.page("/dashboard", """
<script>
document.addEventListener('keydown', function (e) {
  if (e.ctrlKey) report('key', {key: e.key});
});
report('ready', {});
</script>""")
    app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("ready")
    press(desktop, window, "ctrl+h")
    assert service.wait_report("key")["data"] == {"key": "h"}
    assert desktop.active_window() == window
    desktop.key("ctrl+m")
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in
               desktop.run("xprop", "-id", window, "_NET_WM_STATE").stdout, 10,
               "Ctrl+M did not minimize the window")


def test_offline_screen_covers_a_modal_dialog_a_popover_and_full_screen(
        service, desktop, app_factory, artifacts):
    desktop.window_manager()
    service.page("/dashboard", """
<style>
  #full { width: 400px; height: 240px; font-size: 24px; }
  dialog { border: 6px solid #c00; }
</style>
<div id="pop" popover>Account menu</div>
<dialog id="modal">
  <p>Delete this draft?</p>
  <button id="full" onclick="document.getElementById('stage').requestFullscreen()">Full</button>
  <div id="stage" style="background:#234;color:#fff">presentation</div>
</dialog>
<script>
document.getElementById('pop').showPopover();
document.getElementById('modal').showModal();
document.addEventListener('fullscreenchange', function () {
  report('fullscreen', {on: !!document.fullscreenElement});
});
function hitsScreen(x, y) {
  var screen = document.getElementById('dorvi-offline');
  var hit = document.elementFromPoint(x, y);
  return !!(screen && hit && screen.contains(hit));
}
// Leaving full screen takes the engine a moment (and longer on a loaded machine): the
// report waits for it, or gives up after ten seconds and reports what it finds.
function whenOutOfFullscreen(then) {
  var deadline = Date.now() + 10000;
  (function check() {
    if (!document.fullscreenElement || Date.now() > deadline) return setTimeout(then, 300);
    setTimeout(check, 50);
  })();
}
var reported = false;
new MutationObserver(function () {
  if (reported || !document.getElementById('dorvi-offline')) return;
  reported = true;
  whenOutOfFullscreen(function () {
    report('covered', {
      centre: hitsScreen(innerWidth / 2, innerHeight / 2),
      corner: hitsScreen(3, 3),
      dialogOpen: document.getElementById('modal').open,
      fullscreen: !!document.fullscreenElement,
      title: document.querySelector('#dorvi-offline h1').textContent});
  });
}).observe(document.documentElement, {childList: true});
report('ready', {});
</script>""")
    app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("ready")
    desktop.run("xdotool", "windowactivate", "--sync", window)
    width, height = desktop.geometry(window)
    desktop.run("xdotool", "mousemove", "--window", window, str(width // 2),
                str(height - 450), "click", "1")
    assert service.wait_report("fullscreen")["data"] == {"on": True}

    # The network goes: the system's offline signal brings up the screen.
    subprocess.run(["ip", "route", "del", "default", "dev", "lo"], check=True)
    try:
        covered = service.wait_report("covered", timeout=30)["data"]
    finally:
        subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
    assert covered == {"centre": True, "corner": True, "dialogOpen": True, "fullscreen": False,
                       "title": "You're offline"}
    time.sleep(0.5)
    shot = desktop.screenshot(os.path.join(artifacts, "offline-over-modal-dialog.png"))
    # Nothing of the dialog's red border shows through.
    x0, y0 = shot.size[0] // 2, shot.size[1] // 2
    reds = [shot.getpixel((x, y)) for x in range(x0 - 400, x0 + 400, 7)
            for y in range(y0 - 300, y0 + 300, 7)]
    assert not any(r > 0xB0 and g < 0x40 and b < 0x40 for r, g, b in reds)

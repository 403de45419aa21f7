"""Back and forward as browsers have them: Alt+Left and Alt+Right, the mouse's back and
forward buttons over the page, and Back and Forward in the View menu, enabled only when there
is somewhere to go; Backspace does not go back, and going back never leaves the service for
the startup page."""

import time

import pytest

import native_ui as ui
import update_fixtures as uf
from harness import wait_until

# A large link at the top of the dashboard (under the 24 px menu bar), and a text field.
PAGES = {
    "/dashboard": """
<a id="next" href="/second" style="display:block;height:300px;background:#ddd">Second page</a>
<input id="field" value="typed text">
<script>report('page', {path: location.pathname, history: history.length});</script>
""",
    "/second": """
<a id="next" href="/third" style="display:block;height:300px;background:#ddd">Third page</a>
<input id="field" value="">
<script>report('page', {path: location.pathname, history: history.length});</script>
""",
    "/third": """
<p style="height:300px">Third page</p>
<script>report('page', {path: location.pathname, history: history.length});</script>
""",
}


def serve(service):
    for path, html in PAGES.items():
        service.page(path, html)


def page(service, timeout=20):
    return service.wait_report("page", timeout)["data"]["path"]


def enabled(desktop, action):
    """Whether the app's action (back, forward) is enabled, as the menu shows it."""
    identifier = uf.identifier()
    out = desktop.run("gdbus", "call", "--session", "--dest", identifier, "--object-path",
                      "/" + identifier.replace(".", "/"), "--method",
                      "org.gtk.Actions.Describe", action)
    assert out.returncode == 0, out.stderr
    return out.stdout.startswith("((true,")


def wait_enabled(desktop, back, forward):
    assert wait_until(lambda: (enabled(desktop, "back"), enabled(desktop, "forward")) ==
                      (back, forward), 10), \
        (enabled(desktop, "back"), enabled(desktop, "forward"))


def press(desktop, window, key):
    """Types `key` into the focused window, as a user would."""
    desktop.run("xdotool", "windowfocus", "--sync", window)
    desktop.run("xdotool", "key", "--clearmodifiers", key)


def follow_the_link(desktop, window, service, to):
    """Clicks the link at the top of the page; the next page to load must be `to`, so this
    is also the barrier after a key that must not have loaded a page."""
    desktop.run("xdotool", "mousemove", "--window", window, "300", "150", "click", "1")
    assert page(service) == to


@pytest.fixture
def started(service, desktop, app_factory):
    desktop.window_manager()
    serve(service)
    app_factory()
    window = desktop.window_id("Dorvi")
    assert page(service) == "/dashboard"
    desktop.run("xdotool", "windowfocus", "--sync", window)
    return window


def test_alt_left_and_alt_right_go_back_and_forward(service, desktop, started):
    window = started
    # The startup page is behind nothing: there is nowhere to go back to (had it gone back,
    # the startup page would have loaded the dashboard again before the next page).
    wait_enabled(desktop, back=False, forward=False)
    press(desktop, window, "alt+Left")
    follow_the_link(desktop, window, service, "/second")
    wait_enabled(desktop, back=True, forward=False)
    press(desktop, window, "alt+Left")
    assert page(service) == "/dashboard"
    wait_enabled(desktop, back=False, forward=True)
    press(desktop, window, "alt+Right")
    assert page(service) == "/second"
    wait_enabled(desktop, back=True, forward=False)

    # Back again and once more: the second time there is nothing behind the dashboard, and
    # the startup page never comes back; forward still leads to the second page.
    press(desktop, window, "alt+Left")
    assert page(service) == "/dashboard"
    press(desktop, window, "alt+Left")
    # Also while the focus is in a text field, as in browsers.
    desktop.run("xdotool", "mousemove", "--window", window, "60", "340", "click", "1")
    press(desktop, window, "alt+Right")
    assert page(service) == "/second"


def test_backspace_does_not_go_back(service, desktop, started):
    window = started
    follow_the_link(desktop, window, service, "/second")
    # Neither on the page nor in an empty text field, where browsers once went back and lost
    # what had been typed. Had it gone back, the dashboard would load before the third page.
    press(desktop, window, "BackSpace")
    desktop.run("xdotool", "mousemove", "--window", window, "60", "340", "click", "1")
    press(desktop, window, "BackSpace")
    follow_the_link(desktop, window, service, "/third")


def test_the_mouse_back_and_forward_buttons_over_the_page(service, desktop, started):
    window = started
    follow_the_link(desktop, window, service, "/second")
    desktop.run("xdotool", "mousemove", "--window", window, "700", "600", "click", "8")
    assert page(service) == "/dashboard"
    desktop.run("xdotool", "mousemove", "--window", window, "700", "600", "click", "9")
    assert page(service) == "/second"
    # At the end of the history the forward button does nothing: the next page is the one
    # the link leads to.
    desktop.run("xdotool", "click", "9")
    follow_the_link(desktop, window, service, "/third")


def choose_from_view_menu(desktop, window, downs):
    """Opens View with its access key (Alt+V) and chooses the item `downs` below the first."""
    desktop.run("xdotool", "windowfocus", "--sync", window)
    # Away from where the menu opens: an item under the pointer would be the chosen one.
    desktop.run("xdotool", "mousemove", "--window", window, "1300", "850")
    desktop.key("alt+v", window=window)
    time.sleep(0.6)
    for _ in range(downs):
        desktop.run("xdotool", "key", "Down")
        time.sleep(0.15)
    desktop.run("xdotool", "key", "Return")


def test_back_and_forward_in_the_view_menu(service, desktop, started):
    window = started
    follow_the_link(desktop, window, service, "/second")
    wait_enabled(desktop, back=True, forward=False)
    choose_from_view_menu(desktop, window, 0)  # Back
    assert page(service) == "/dashboard"
    wait_enabled(desktop, back=False, forward=True)
    # Back is disabled now: the menu's first item that can be chosen is Forward.
    choose_from_view_menu(desktop, window, 0)
    assert page(service) == "/second"


def test_the_view_menu_names_back_and_forward_with_their_keys(service, desktop, app_factory):
    ui.start_window_manager(desktop)
    ui.use_accessibility(desktop)
    serve(service)
    app_factory()
    window = desktop.window_id("Dorvi")
    assert page(service) == "/dashboard"
    desktop.run("xdotool", "windowfocus", "--sync", window)
    desktop.key("alt+v", window=window)

    def texts():
        return [t for ts in ui.native_texts(desktop, uf.identifier()).values() for t in ts]
    shown = wait_until(lambda: "Back" in texts() and "Forward" in texts(), 10, interval=0.3)
    assert shown, texts()
    found = texts()
    # Each item shows its key, as the other items of the menu do.
    assert found.index("Back") < found.index("Forward") < found.index("Zoom In"), found
    assert "Alt+Left" in found and "Alt+Right" in found, found
    desktop.key("Escape")

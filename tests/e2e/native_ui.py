"""The app's native windows as a user meets them: a window manager on the test display,
the application menu opened with the mouse and walked with the keyboard, and the texts of
native windows read from the accessibility bus (atspi_texts.py)."""

import json
import os
import time

import update_fixtures as uf

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

# The application submenu, top to bottom (its separators take no key presses).
APP_MENU = ["About Dorvi", "Check for Updates…", "Reset Site Permissions…", "Hide Dorvi",
            "Quit Dorvi"]


def start_window_manager(desktop):
    """Openbox on the desktop, once it manages windows (it sets the root's check window)."""
    desktop.spawn("openbox", "--sm-disable")
    ready = uf.wait_until(lambda: "window id" in desktop.run(
        "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 30)
    assert ready, "openbox did not start"


def use_accessibility(desktop):
    """Lets the app join the desktop's accessibility bus, so tests can read native texts.
    Call before starting the app: the bus is started here and the app finds it at once."""
    desktop.env.pop("NO_AT_BRIDGE", None)
    started = uf.wait_until(lambda: desktop.run(
        "gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
        "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress", timeout=20).returncode == 0, 20)
    assert started, "the accessibility bus did not start"
    # The registry answers once the desktop's accessible root can be read.
    assert uf.wait_until(lambda: native_texts(desktop, "-") == {}, 20), "no registry"


def open_menu_item(desktop, window, x, downs, shown, attempts=3):
    """Clicks the menu bar at `x` (in the window, with the test fonts), goes `downs` items
    down with the arrow key and presses Return, as a user would; then waits for `shown()`.
    A click that came before the window took input is tried again."""
    for _ in range(attempts):
        desktop.run("xdotool", "windowfocus", "--sync", window)
        desktop.run("xdotool", "mousemove", "--window", window, str(x), "12", "click", "1")
        time.sleep(0.5)
        for _ in range(downs):
            desktop.run("xdotool", "key", "Down")
            time.sleep(0.15)
        desktop.run("xdotool", "key", "Return")
        found = uf.wait_until(shown, 8, interval=0.3)
        if found:
            return found
        desktop.run("xdotool", "key", "Escape")  # closes a menu left open
    raise AssertionError(f"the menu item did not act within {attempts} tries")


def choose_from_app_menu(desktop, window, item, shown):
    """Chooses `item` of the application submenu (the first of the menu bar)."""
    return open_menu_item(desktop, window, 25, APP_MENU.index(item), shown)


def activate_action(desktop, name):
    """Activates one of the app's actions over the session bus, as a desktop shell does."""
    identifier = uf.identifier()
    out = desktop.run("gdbus", "call", "--session", "--dest", identifier, "--object-path",
                      "/" + identifier.replace(".", "/"), "--method", "org.gtk.Actions.Activate",
                      name, "[]", "{}")
    assert out.returncode == 0, out.stderr


def native_texts(desktop, app_name):
    """{window title: [label texts]} of the app's windows on the accessibility bus."""
    out = desktop.run(PYTHON, os.path.join(HERE, "atspi_texts.py"), app_name, timeout=20).stdout
    return json.loads(out or "{}")


def wait_texts(desktop, app_name, title, timeout=20):
    """The texts of the app's window titled `title`, once it is on the accessibility bus."""
    seen = {}

    def look():
        seen.update(latest=native_texts(desktop, app_name))
        if title in seen["latest"]:
            return seen["latest"][title]
        # A window whose accessible name came late: found by its heading, which is its title.
        return next((texts for texts in seen["latest"].values() if title in texts), None)
    found = uf.wait_until(look, timeout, interval=0.5)
    assert found, f"no window {title!r} on the accessibility bus within {timeout}s: {seen}"
    return found


def frame_geometry(desktop, window):
    """(x, y, width, height) of a top-level window on the screen."""
    values = {}
    for line in desktop.run("xwininfo", "-id", window).stdout.splitlines():
        line = line.strip()
        for key, name in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"),
                          ("Width:", "width"), ("Height:", "height")):
            if line.startswith(key):
                values[name] = int(line.split(":")[1])
    return values["x"], values["y"], values["width"], values["height"]


def centre(geometry):
    x, y, width, height = geometry
    return x + width / 2, y + height / 2


def stacking(desktop):
    """Managed windows, bottom to top, as the window manager stacks them."""
    out = desktop.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout
    return [int(w, 16) for w in out.split("#")[-1].replace(",", " ").split()] if "#" in out else []

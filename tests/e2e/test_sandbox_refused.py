"""Where the system refuses the user namespaces that the web engine's sandbox is made of
(Ubuntu 24.04's AppArmor rule for programs without a profile, a chroot, an administrator's
user.max_user_namespaces = 0), the engine would abort the app at its first web view with no
word to the user. Instead the app says why in a window in the user's language, prints one
line on standard error and, once the user has closed the window, ends with status 101 like
any start-up failure. Here the refusal is the administrator's: the app runs in a user
namespace of its own whose limit of further user namespaces is 0."""

import os

import pytest

import native_ui as ui
import update_fixtures as uf
from harness import APP, Desktop, DorviApp

# The app where no further user namespace may be made; the shell hands the status through.
REFUSING = ("/usr/bin/unshare", ["--user", "--map-root-user", "--", "/bin/sh", "-c",
                                 'echo 0 > /proc/sys/user/max_user_namespaces && exec "$0"', APP])

TEXTS = {
    "en_US.UTF-8": ("Dorvi can't show its pages here", "On Ubuntu 24.04 or later, install Dorvi "
                    "from its .deb package", "[Quit]"),
    "de_DE.UTF-8": ("Dorvi kann seine Seiten hier nicht anzeigen", "Unter Ubuntu 24.04 oder "
                    "neuer installiere Dorvi aus seinem .deb-Paket", "[Beenden]"),
}


@pytest.mark.parametrize("lang", sorted(TEXTS))
def test_refused_user_namespaces_are_explained_and_end_the_start_with_101(lang, artifacts):
    desktop = Desktop(lang=lang).start()
    app = None
    try:
        ui.start_window_manager(desktop)
        ui.use_accessibility(desktop)
        app = DorviApp(desktop, app=REFUSING[0], args=REFUSING[1])
        title, advice, button = TEXTS[lang]
        texts = ui.wait_texts(desktop, uf.identifier(), title)
        assert texts[:1] == [title], texts
        assert any(advice in text for text in texts), texts
        assert button in texts, texts
        desktop.screenshot(os.path.join(artifacts, f"sandbox-refused-{lang[:2]}.png"))
        # It waits for the user: the window was read while the app still ran.
        assert app.proc.poll() is None, "the app ended before the user closed the window"

        # Return presses the Quit button, which has the focus.
        uf.press(desktop, desktop.window_id(title), "Return")
        assert app.wait_exit(timeout=20) == 101
        err = app.stderr()
        lines = [line for line in err.splitlines() if "sandbox" in line]
        assert len(lines) == 1, err
        # The system's own error text, in the locale's language, ends the line.
        assert lines[0].startswith(
            "Failed to setup app: error encountered during setup hook: the web engine's sandbox "
            "cannot start: this system refuses unprivileged user namespaces (unshare: "), err
        # No web process was ever started: the engine's launcher never complained.
        assert "bwrap" not in err and "dbus-proxy" not in err, err
    finally:
        if app:
            app.kill()
        desktop.stop()

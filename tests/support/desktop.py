"""A private desktop for the app and the programs it is measured against: an Xvfb display,
a D-Bus session bus and a temporary HOME (with a Downloads folder), and app processes on it.

  Desktop     `start()`, `stop()`; `screenshot()`, `key()`, `window_id()`, `geometry()`,
              `window_manager()`, `spawn()` and `run()` for further processes on it.
  AppProcess  a program on that desktop in a process group of its own: `wait_exit()`,
              `stderr()`, `kill()`.
  glib_complaints(text)  the lines of a program's standard error in which GLib, GTK or GDK
              report a misuse (`GLib-GObject-CRITICAL`, `Gtk-WARNING`, ...); an app that
              works leaves none. `assert_no_glib_complaints(text, who)` fails on any but
              those a desktop's `environment_complaints` allow.

Every process started here is bounded in time and stopped by its process id.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from PIL import Image


# GLib's log domains print "<domain>-CRITICAL **" and "<domain>-WARNING **": GLib itself,
# GLib-GObject, GLib-GIO, GLib-Net, and GTK's and GDK's own. A failed assertion, a signal
# handler disconnected from a finalised object or a widget used after its end shows here
# long before it crashes anything.
GLIB_COMPLAINT = re.compile(r"\b(?:GLib(?:-[A-Za-z]+)?|Gtk|Gdk|Gsk)-(?:CRITICAL|WARNING)\b")


def glib_complaints(text, allowed=()):
    """The complaint lines of `text`, but for those that match a pattern of `allowed` (a
    desktop's own, see Desktop.environment_complaints)."""
    return [line for line in text.splitlines() if GLIB_COMPLAINT.search(line)
            and not any(re.search(pattern, line) for pattern in allowed)]


def assert_no_glib_complaints(text, who="the app", allowed=()):
    complaints = glib_complaints(text, allowed)
    assert not complaints, f"{who} printed GLib/GTK complaints:\n" + "\n".join(complaints[:20])


class Desktop:
    """A private X display and session bus with a temporary HOME."""

    # Patterns of toolkit complaints that this desktop itself causes, whatever the app does;
    # a test desktop that lacks something every real one has lists them, each with why.
    environment_complaints = ()

    def __init__(self, width=1920, height=1200, lang="en_US.UTF-8"):
        self.home = tempfile.mkdtemp(prefix="dorvi-home-")
        self.downloads = os.path.join(self.home, "Downloads")
        os.makedirs(self.downloads)
        os.makedirs(os.path.join(self.home, ".config"))
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.size = (width, height)
        self.lang = lang
        self.procs = []
        self.env = None

    def start(self):
        read_fd, write_fd = os.pipe()
        # -noreset: an X server resets when its last client leaves, and refuses connections
        # while it does; a test's xdotool leaving just as the app connects can make the app's
        # start fail with "cannot open a display" (seen once, not reproduced since).
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{self.size[0]}x{self.size[1]}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_fd], stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_fd)
        display = b""
        with os.fdopen(read_fd, "rb") as r:
            display = r.readline().strip()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(bus)
        address = bus.stdout.readline().decode().strip()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "DISPLAY": ":" + display.decode(),
            "DBUS_SESSION_BUS_ADDRESS": address,
            "LANG": self.lang,
            "LC_ALL": self.lang,
            "XDG_RUNTIME_DIR": self.home,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        }
        # A sanitizer build of the app gets its settings (tests/e2e/run sets them).
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        return self

    def spawn(self, *argv, stdout=subprocess.DEVNULL):
        """Starts a process on this desktop; it is stopped, by process id, with the desktop
        (before the bus and the display)."""
        proc = subprocess.Popen(argv, env=self.env, stdout=stdout, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def run(self, *argv, timeout=10):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)

    def window_manager(self):
        """Starts openbox on this display, for what only a window manager does: raising,
        focusing, maximizing. Returns once it manages the screen."""
        config = os.path.join(self.home, ".config", "openbox")
        os.makedirs(config, exist_ok=True)
        # No focus-stealing guard beyond openbox's own rules, no desktop margins.
        with open(os.path.join(config, "rc.xml"), "w") as f:
            f.write('<?xml version="1.0"?><openbox_config xmlns="http://openbox.org/3.4/rc">'
                    '<focus><focusNew>yes</focusNew></focus></openbox_config>\n')
        self.spawn("openbox", "--sm-disable", "--config-file", os.path.join(config, "rc.xml"))
        deadline = time.time() + 30
        while time.time() < deadline:
            if "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout:
                return self
            time.sleep(0.1)
        raise AssertionError("openbox did not start")

    def active_window(self):
        """The window that has the focus, as xdotool names it, or None."""
        out = self.run("xdotool", "getactivewindow").stdout.strip()
        return out or None

    def window_id(self, title="Dorvi", timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").stdout
            ids = out.split()
            if ids:
                return ids[-1]
            time.sleep(0.2)
        raise AssertionError(f"no window titled {title!r} within {timeout}s")

    def geometry(self, window):
        info = self.run("xwininfo", "-id", window).stdout
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Width", "Height"):
                if line.startswith(key + ":"):
                    values[key.lower()] = int(line.split(":")[1])
        return values["width"], values["height"]

    def key(self, *keys, window=None):
        args = ["xdotool", "key"]
        if window:
            args += ["--window", window]
        if self.run(*(args + list(keys))).returncode != 0 and window:
            # A key that closes the window (Ctrl+Q) can take it away between the key's press
            # and its release; xdotool then ends at the X error with the keys still down in
            # the server, and the next window to take the focus (the app's next start) gets
            # their repeats. Let them go.
            self.run("xdotool", "keyup", *keys)

    def screenshot(self, path):
        self.run("import", "-window", "root", path)
        return Image.open(path).convert("RGB")

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        shutil.rmtree(self.home, ignore_errors=True)


class AppProcess:
    """A program (the app) on the desktop, in a process group of its own."""

    def __init__(self, desktop, app, args=()):
        self.desktop = desktop
        self.proc = subprocess.Popen([app, *args], env=desktop.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)

    def wait_exit(self, timeout=20):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the app did not exit in time")
        return self.proc.returncode

    def stderr(self):
        return self.proc.stderr.read() if self.proc.poll() is not None else ""

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=5)

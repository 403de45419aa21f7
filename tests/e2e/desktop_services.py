"""Desktop services on a Desktop's private session bus and in its temporary HOME, for
watching what the app asks of the desktop:

  NotificationDaemon  python3-dbusmock's notification_daemon template; `notifications()`
  FileManager         org.freedesktop.FileManager1 recording ShowItems; `calls()`
  LauncherWatch       the com.canonical.Unity.LauncherEntry Update signals; `updates()`
  DefaultHandler      a .desktop file registered as the default for http(s), mailto and
                      folders, whose command records its arguments; `launches()`

Each is started before the app (GIO reads the default applications on first use) and is
stopped with the Desktop, by process id.
"""

import json
import os
import stat
import subprocess
import time

import dbus

from bus_peers import plain
from harness import wait_until  # noqa: F401  (also used by the tests through this module)

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"


def read_json_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def _await_ready(proc, what, timeout=10):
    """Reads the peer's "ready" line, bounded in time."""
    deadline = time.time() + timeout
    os.set_blocking(proc.stdout.fileno(), False)
    seen = b""
    while time.time() < deadline:
        if proc.poll() is not None:
            raise AssertionError(f"{what} ended early with status {proc.returncode}")
        chunk = proc.stdout.read()
        if chunk:
            seen += chunk
            if b"ready" in seen:
                return
        time.sleep(0.05)
    raise AssertionError(f"{what} not ready within {timeout}s")


def session_bus(desktop):
    return dbus.bus.BusConnection(desktop.env["DBUS_SESSION_BUS_ADDRESS"])


class NotificationDaemon:
    NAME = "org.freedesktop.Notifications"
    PATH = "/org/freedesktop/Notifications"

    def __init__(self, desktop):
        desktop.spawn(PYTHON, "-m", "dbusmock", "--session", "-t", "notification_daemon",
                      stdout=subprocess.DEVNULL)
        self.bus = session_bus(desktop)
        wait_until(lambda: self.bus.name_has_owner(self.NAME), 10,
                   "the mock notification daemon is not on the bus")

    def notifications(self):
        """The Notify calls so far, each as a dict of its arguments."""
        mock = self.bus.get_object(self.NAME, self.PATH)
        calls = mock.GetMethodCalls("Notify", dbus_interface="org.freedesktop.DBus.Mock")
        names = ["app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints",
                 "expire_timeout"]
        return [dict(zip(names, plain(args))) for _, args in calls]

    def wait_notification(self, timeout=10):
        return wait_until(self.notifications, timeout, "no notification reached the daemon")


class _LoggingPeer:
    def __init__(self, desktop, mode):
        self.log = os.path.join(desktop.home, f".{mode}.log")
        proc = desktop.spawn(PYTHON, os.path.join(HERE, "bus_peers.py"), mode, self.log,
                             stdout=subprocess.PIPE)
        _await_ready(proc, mode)

    def records(self):
        return read_json_lines(self.log)

    def wait(self, count=1, timeout=10):
        return wait_until(lambda: len(self.records()) >= count and self.records(), timeout,
                          f"fewer than {count} records in {os.path.basename(self.log)}")


class FileManager(_LoggingPeer):
    def __init__(self, desktop):
        super().__init__(desktop, "file-manager")

    def calls(self):
        return self.records()


class LauncherWatch(_LoggingPeer):
    def __init__(self, desktop):
        super().__init__(desktop, "launcher-watch")

    def updates(self):
        return self.records()


class DefaultHandler:
    """The desktop's default browser, mail client and folder viewer for the app's HOME."""

    DESKTOP_ID = "dorvi-test-handler.desktop"
    TYPES = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
             "x-scheme-handler/tel", "inode/directory"]

    def __init__(self, desktop):
        self.log = os.path.join(desktop.home, ".default-handler.log")
        recorder = os.path.join(desktop.home, ".default-handler")
        with open(recorder, "w", encoding="utf-8") as f:
            f.write(f"#!{PYTHON}\nimport json, sys\n"
                    f"with open({self.log!r}, 'a', encoding='utf-8') as log:\n"
                    "    log.write(json.dumps(sys.argv[1:]) + '\\n')\n")
        os.chmod(recorder, stat.S_IRWXU)
        applications = os.path.join(desktop.home, ".local", "share", "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, self.DESKTOP_ID), "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Dorvi Test Handler\n"
                    f"Exec={recorder} %u\nMimeType={';'.join(self.TYPES)};\nNoDisplay=true\n")
        config = os.path.join(desktop.home, ".config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "mimeapps.list"), "w", encoding="utf-8") as f:
            f.write("[Default Applications]\n")
            for mime in self.TYPES:
                f.write(f"{mime}={self.DESKTOP_ID}\n")

    def launches(self):
        """The argument vectors the handler was started with, in order."""
        return read_json_lines(self.log)

    def wait_launch(self, timeout=10):
        return wait_until(self.launches, timeout, "the default handler was not started")


class DesktopServices:
    """All of the above on one desktop. `file_manager=False` leaves FileManager1 absent."""

    def __init__(self, desktop, file_manager=True):
        self.handler = DefaultHandler(desktop)
        self.notifications = NotificationDaemon(desktop)
        self.file_manager = FileManager(desktop) if file_manager else None
        self.launcher = LauncherWatch(desktop)

"""The interactive demo, run by tests/demo/run inside its private namespaces: brings up the
demo network, starts the demo service, a private session bus with a notification daemon
and, when there is no display, a virtual one; then opens the app and reads commands from the
terminal until the app is closed or "quit" is typed."""

import argparse
import os
import select
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "support"), os.path.join(HERE, "..", "e2e")]
import network  # noqa: E402
from demo_service import DemoService  # noqa: E402
from desktop import Desktop  # noqa: E402
from desktop_services import DefaultHandler, FileManager  # noqa: E402

PYTHON = "/usr/bin/python3"

HELP = """
Dorvi demo on https://dorvi.test (private network; nothing leaves this machine).
  - The app checks the service, then shows the demo dashboard.
  - It asks whether to install Dorvi 0.2.0: Install replaces the demo bundle and restarts.
  - Invoice links and "Export as CSV" save to {downloads} with the download notice.
  - The buttons show a message dialog, post a notification, set the badge and open an
    external link; what the app asks of the desktop (notifications, "Show in folder",
    links for the browser) is printed here.
Type  offline  to cut the network (the offline cover appears),  online  to restore it,
      quit     to end the demo.
"""


class Session(Desktop):
    """The tests' private desktop (session bus, temporary HOME with a Downloads folder),
    shown on the person's own display when there is one, else on a virtual X server whose
    screen is saved as PNG; plus a notification daemon whose calls are logged."""

    def __init__(self):
        super().__init__(1600, 1000, lang=os.environ.get("LANG") or "en_US.UTF-8")
        self.own_display = {name: os.environ[name] for name in ("DISPLAY", "XAUTHORITY")
                            if os.environ.get(name)}
        self.virtual = "DISPLAY" not in self.own_display

    def start(self):
        super().start()
        if not self.virtual:
            # The virtual server stays unused; the window goes to the person's display.
            self.env.pop("GDK_BACKEND", None)
            self.env.update(self.own_display)
        self.notify_log = os.path.join(self.home, ".notifications.log")
        self.procs.append(subprocess.Popen(
            [PYTHON, "-m", "dbusmock", "--session", "-t", "notification_daemon",
             "-l", self.notify_log], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL))
        # The file manager and the default browser of this desktop only record what they
        # are asked, so the demo can print it.
        self.file_manager = FileManager(self)
        self.handler = DefaultHandler(self)
        return self


def app_pids(bundle):
    """Processes running an executable of the demo bundle (the app and, after an update,
    the app it restarted)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                exe = os.readlink(f"/proc/{entry}/exe")
            except OSError:
                continue
            if exe.startswith(bundle + os.sep):
                pids.append(int(entry))
    return pids


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--tmp", required=True)
    parser.add_argument("--screens", required=True)
    args = parser.parse_args()
    bundle = os.path.dirname(os.path.abspath(args.app))

    network.bring_up()
    with open(args.package, "rb") as f:
        service = DemoService(f.read(), args.key).start()
    session = Session().start()
    print(HELP.format(downloads=session.downloads))
    # The updater's temporary folders on the bundle's file system, so it can swap them.
    env = dict(session.env, TMPDIR=args.tmp)
    app = subprocess.Popen([args.app], env=env, start_new_session=True)
    stop = threading.Event()

    def watch():
        seen = seen_reveals = seen_launches = 0
        os.makedirs(args.screens, exist_ok=True)
        last_shot = 0
        while not stop.is_set():
            if os.path.exists(session.notify_log):
                with open(session.notify_log, encoding="utf-8", errors="replace") as f:
                    lines = [line for line in f if " Notify " in line]
                for line in lines[seen:]:
                    print("notification:", line.split(" Notify ", 1)[1].strip())
                seen = len(lines)
            calls = session.file_manager.calls()
            for call in calls[seen_reveals:]:
                print("show in folder:", " ".join(call.get("uris", [])))
            seen_reveals = len(calls)
            launches = session.handler.launches()
            for argv in launches[seen_launches:]:
                print("open in the default browser or handler:", " ".join(argv))
            seen_launches = len(launches)
            if session.virtual and time.time() - last_shot > 5:
                subprocess.run(["import", "-window", "root",
                                os.path.join(args.screens, "screen.png")],
                               env=session.env, capture_output=True, timeout=20)
                last_shot = time.time()
            if not app_pids(bundle):
                stop.set()
            time.sleep(0.5)

    threading.Thread(target=watch, daemon=True).start()
    if session.virtual:
        print(f"No display: the screen is saved to {args.screens}/screen.png every 5 s.")
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    try:
        while not stop.is_set():
            ready, _, _ = select.select([sys.stdin], [], [], 0.5)
            if not ready:
                continue
            command = sys.stdin.readline()
            if command == "":
                # No terminal input (stdin closed): run until the app is closed.
                while not stop.is_set():
                    time.sleep(0.5)
                break
            command = command.strip().lower()
            if command == "offline":
                service.set_offline(True)
                print("network cut: the app shows its offline cover")
            elif command == "online":
                service.set_offline(False)
                print("network restored")
            elif command in ("quit", "exit", "q"):
                break
            elif command:
                print("commands: offline, online, quit")
    finally:
        stop.set()
        for pid in app_pids(bundle) + ([app.pid] if app.poll() is None else []):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        time.sleep(1)
        for pid in app_pids(bundle):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        service.stop()
        session.stop()
        print("demo ended")


if __name__ == "__main__":
    main()

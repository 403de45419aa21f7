"""The app on a Wayland session: a headless weston and GTK's Wayland backend, with no X
display at all.

Not run here yet: notifications' default action, downloads and the first frame's colour
(weston's screenshots of the headless output did not yet show the window reliably).
What Wayland itself does not let a client do or see is left out, each with its reason:
- keeping the update question above the main window and placing it over it: a Wayland client
  cannot position its windows or learn their positions; the compositor places them;
- checking that a second launch raised the first window: raising needs an activation token,
  and whether the compositor honoured it is visible only to the compositor (weston offers
  no client a way to ask which window is active).
"""

import os
import subprocess

import pytest

from harness import Desktop
import update_fixtures as uf

SIZE = (1400, 900)


class WaylandDesktop(Desktop):
    """The private session bus and HOME of Desktop, with a headless weston instead of Xvfb."""

    def start(self):
        super().start()
        # XDG_RUNTIME_DIR is the private HOME (mode 0700), where weston puts its socket.
        self.socket = "wayland-dorvi"
        self.weston = subprocess.Popen(
            # The software renderer: a headless machine has no GPU to share buffers with.
            ["weston", "--backend=headless-backend.so", "--use-pixman",
             f"--socket={self.socket}", f"--width={SIZE[0]}", f"--height={SIZE[1]}",
             "--idle-time=0"],
            env={**self.env, "DISPLAY": ""}, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.procs.insert(2, self.weston)  # stopped after the apps, before the bus
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], self.socket)
        assert uf.wait_until(lambda: os.path.exists(socket), 20), "weston did not start"
        del self.env["DISPLAY"]
        self.env.update({"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland"})
        return self


@pytest.fixture
def wayland():
    d = WaylandDesktop().start()
    yield d
    d.stop()


@pytest.fixture
def start_app(wayland):
    groups = []

    def start():
        proc = subprocess.Popen([uf.APP], env=wayland.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        groups.append(proc)
        return proc

    yield start
    for proc in groups:
        uf.kill_group(proc.pid)


def test_the_app_starts_on_wayland_and_reaches_the_dashboard(service, wayland, start_app):
    service.page("/dashboard", "<script>report('dashboard', {});</script>")
    app = start_app()
    service.wait_report("dashboard")
    assert app.poll() is None, "the app ended"


def test_a_second_launch_on_wayland_hands_over_to_the_first_and_ends(
        service, wayland, start_app):
    service.page("/dashboard", "<script>report('dashboard', {});</script>")
    first = start_app()
    service.wait_report("dashboard")
    # A launcher hands the new process an activation token; the second instance passes it
    # on to the first (GLib's platform data), which may then raise its window.
    second = subprocess.run([uf.APP], env={**wayland.env, "XDG_ACTIVATION_TOKEN": "dorvi-test"},
                            capture_output=True, text=True, timeout=60)
    assert second.returncode == 0, second.stderr
    assert first.poll() is None, "the first instance ended"
    # One dashboard: the second launch opened no window and loaded nothing of its own.
    assert uf.count_requests(service, "/dashboard") == 1

"""Self-update end to end: the real app, started from a bundle in a temporary directory,
asks the fake service for the update manifest at start, puts the question to the user in a
free-standing dialog, and on Install downloads, verifies, replaces its bundle and restarts
from it. Every failure stays silent."""

import os
import shutil
import subprocess
import tempfile
import time

import pytest

import update_fixtures as uf

QUESTION_TITLE = "Update available"


@pytest.fixture
def workdir():
    path = tempfile.mkdtemp(prefix="dorvi-update-")
    yield path
    if shutil.which("chattr"):
        subprocess.run(["chattr", "-R", "-i", path], capture_output=True, timeout=30)
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def update_app(desktop, workdir):
    """Installs a 0.1.1 bundle, builds a signed 2.0.0 package, and starts apps whose process
    groups are stopped at the end."""
    groups = []

    class Update:
        installed = os.path.join(workdir, "Applications", "Dorvi")
        package_path = os.path.join(workdir, "dorvi-2.0.0.tar.gz")

        def __init__(self):
            os.makedirs(os.path.dirname(self.installed))
            uf.make_bundle(os.path.dirname(self.installed), "0.1.1")
            release_dir = os.path.join(workdir, "release")
            os.makedirs(release_dir)
            self.package = uf.make_package(uf.make_bundle(release_dir, uf.OFFERED_VERSION),
                                           self.package_path)
            self.signature = uf.sign(self.package_path)

        def start(self, argv=None):
            argv = argv or [os.path.join(self.installed, "dorvi")]
            proc = subprocess.Popen(argv, env=desktop.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            groups.append(proc.pid)
            return proc

    yield Update()
    for pgid in groups:
        uf.kill_group(pgid)


def wait_for_question(desktop, service, timeout=30):
    window = uf.find_window(desktop, QUESTION_TITLE, timeout)
    assert window, f"no update question within {timeout}s; requests: {service.requests}"
    return window


def visible_windows(desktop):
    return sorted(desktop.run("xdotool", "search", "--onlyvisible", "--name", ".").stdout.split())


def test_install_replaces_the_bundle_and_restarts_from_it(service, desktop, update_app):
    package_path = uf.serve_update(service, update_app.package, update_app.signature)
    first = update_app.start()
    desktop.window_id("Dorvi")
    question = wait_for_question(desktop, service)
    assert uf.count_requests(service, uf.MANIFEST_PATH) == 1

    # Install is the first button and the default one.
    uf.press(desktop, question, "Return")

    assert first.wait(timeout=60) == 0, "the old process ends with status 0 for the restart"
    assert service.seen(package_path)
    assert uf.release_of(update_app.installed) == uf.OFFERED_VERSION
    assert oct(os.stat(os.path.join(update_app.installed, "dorvi")).st_mode & 0o777) == "0o755"

    # The new process runs from the replaced bundle, and it starts like an app does: it
    # asks for the update manifest at once.
    executable = os.path.join(update_app.installed, "dorvi")
    relaunched = uf.wait_until(
        lambda: [pid for pid, exe in uf.processes_in_group(first.pid).items()
                 if exe == executable], 20)
    assert relaunched, "no process runs the installed bundle's executable"
    assert uf.wait_until(lambda: uf.count_requests(service, uf.MANIFEST_PATH) == 2, 30)
    # Nothing of the installation is left beside the bundle.
    assert os.listdir(os.path.dirname(update_app.installed)) == ["Dorvi"]


# Later is the second of the two buttons; closing the question any other way counts as
# Later too.
@pytest.mark.parametrize("answer", ["later-button", "escape"])
def test_later_leaves_the_bundle_and_the_app_as_they_are(service, desktop, update_app, answer):
    package_path = uf.serve_update(service, update_app.package, update_app.signature)
    app = update_app.start()
    desktop.window_id("Dorvi")
    question = wait_for_question(desktop, service)

    if answer == "escape":
        uf.press(desktop, question, "Escape")
    else:
        uf.click_button(desktop, question, 1, 2)

    assert uf.wait_until(lambda: not uf.find_window(desktop, QUESTION_TITLE, 0), 10), \
        "the question stayed open"
    assert app.poll() is None, "the app keeps running"
    assert not service.seen(package_path), "Later downloads nothing"
    assert uf.release_of(update_app.installed) == "0.1.1"
    assert desktop.window_id("Dorvi", timeout=2)


def test_a_package_with_a_bad_signature_changes_nothing_and_shows_nothing(
        service, desktop, update_app):
    tampered = bytearray(update_app.package)
    tampered[len(tampered) // 2] ^= 0x01
    package_path = uf.serve_update(service, bytes(tampered), update_app.signature)
    app = update_app.start()
    desktop.window_id("Dorvi")
    question = wait_for_question(desktop, service)
    before = [w for w in visible_windows(desktop) if w != question]

    uf.press(desktop, question, "Return")

    assert uf.wait_until(lambda: service.seen(package_path), 20), "the package was not fetched"
    assert uf.wait_until(lambda: not uf.find_window(desktop, QUESTION_TITLE, 0), 10)
    # Give a failure every chance to show something before looking.
    time.sleep(3)
    assert app.poll() is None, "the app keeps running"
    assert visible_windows(desktop) == before, "something was shown after the failure"
    assert uf.release_of(update_app.installed) == "0.1.1"
    assert sorted(os.listdir(update_app.installed)) == sorted(
        [".dorvi-bundle", "dorvi", "release.txt", "tools"])


def test_a_package_signed_with_another_key_is_refused(service, desktop, update_app, workdir):
    other_key = uf.make_key_pair(workdir)
    package_path = uf.serve_update(service, update_app.package,
                                   uf.sign(update_app.package_path, secret_key=other_key))
    app = update_app.start()
    question = wait_for_question(desktop, service)
    uf.press(desktop, question, "Return")
    assert uf.wait_until(lambda: service.seen(package_path), 20)
    time.sleep(3)
    assert app.poll() is None
    assert uf.release_of(update_app.installed) == "0.1.1"


def test_an_unwritable_bundle_takes_the_privileged_path_and_refusing_changes_nothing(
        service, desktop, update_app, workdir):
    # The folder holding the bundle becomes immutable, so even root may not move the bundle
    # out of it: the installer turns to pkexec. A stand-in pkexec, visible only to the app
    # (in a mount namespace of its own), records its arguments and refuses like a dismissed
    # prompt.
    applications = os.path.dirname(update_app.installed)
    if not shutil.which("chattr") or subprocess.run(
            ["chattr", "+i", applications], capture_output=True, timeout=10).returncode != 0:
        pytest.skip("this file system or user cannot make a folder immutable")
    fake_bin = os.path.join(workdir, "fake-bin")
    os.makedirs(fake_bin)
    recorded = os.path.join(workdir, "pkexec-args")
    with open(os.path.join(fake_bin, "pkexec"), "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > {recorded}\nexit 126\n')
    os.chmod(os.path.join(fake_bin, "pkexec"), 0o755)

    package_path = uf.serve_update(service, update_app.package, update_app.signature)
    executable = os.path.join(update_app.installed, "dorvi")
    app = update_app.start([
        "unshare", "-m", "--propagation", "private", "sh", "-c",
        f'mount -t overlay overlay -o lowerdir={fake_bin}:/usr/bin /usr/bin && exec "$0"',
        executable])
    question = wait_for_question(desktop, service)
    uf.press(desktop, question, "Return")

    assert uf.wait_until(lambda: os.path.exists(recorded), 30), "pkexec was never asked"
    with open(recorded) as f:
        args = f.read().splitlines()
    helper = os.path.join(update_app.installed, "tools", "dorvi-install-helper")
    assert args[:2] == [helper, update_app.installed]
    assert len(args) == 4 and os.path.dirname(args[3]) == applications
    assert service.seen(package_path)
    time.sleep(2)
    assert app.poll() is None, "the app keeps running"
    assert uf.release_of(update_app.installed) == "0.1.1"
    assert os.listdir(applications) == ["Dorvi"]
    assert not os.path.exists(args[2]), "the unpacked package was left behind"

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

import native_ui as ui
import update_fixtures as uf
from desktop import assert_no_glib_complaints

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
    groups are stopped at the end. What the apps (and the versions they restart into) write
    to standard error goes to files; at the end it must hold no GLib or GTK complaint, the
    restart after an update included."""
    groups = []
    error_files = []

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

        def start(self, argv=None, env=None):
            argv = argv or [os.path.join(self.installed, "dorvi")]
            errors = self.errors_file()
            with open(errors, "wb") as err:
                proc = subprocess.Popen(argv, env=env or desktop.env, stdout=subprocess.DEVNULL,
                                        stderr=err, start_new_session=True)
            proc.errors_path = errors
            groups.append(proc.pid)
            return proc

        @staticmethod
        def errors_file():
            """A new file for an app's standard error, checked at the end."""
            path = os.path.join(workdir, f"app-errors-{len(error_files)}.txt")
            error_files.append(path)
            return path

    yield Update()
    for pgid in groups:
        uf.kill_group(pgid)
    for path in error_files:
        with open(path, errors="replace") as f:
            assert_no_glib_complaints(f.read(), f"the app ({os.path.basename(path)})",
                                      desktop.environment_complaints)


def wait_for_question(desktop, service, timeout=30):
    window = uf.find_window(desktop, QUESTION_TITLE, timeout)
    assert window, f"no update question within {timeout}s; requests: {service.requests}"
    return window


def check_again(desktop, service, timeout=30):
    """The barrier after a pass whose installation failed: Check for Updates, asked for over
    the session bus. Passes never overlap, so a pass of its own runs only once the failed
    pass has ended (and cleaned up), and it asks about the same version again, since a
    failure turns nothing down. A request that comes while the failed pass is still ending
    is answered by that pass (its question was on screen), so the request is repeated until
    a pass of its own asks the server. Returns the new question."""
    assert uf.wait_until(lambda: not uf.find_window(desktop, QUESTION_TITLE, 0), 10), \
        "the question stayed open"
    checks = uf.count_requests(service, uf.MANIFEST_PATH)
    deadline = time.time() + timeout
    while uf.count_requests(service, uf.MANIFEST_PATH) == checks:
        assert time.time() < deadline, f"Check for Updates ran no pass within {timeout}s"
        ui.activate_action(desktop, "check-for-updates")
        uf.wait_until(lambda: uf.count_requests(service, uf.MANIFEST_PATH) > checks, 1)
    question = wait_for_question(desktop, service)
    assert uf.count_requests(service, uf.MANIFEST_PATH) == checks + 1
    return question


def visible_windows(desktop):
    return sorted(desktop.run("xdotool", "search", "--onlyvisible", "--name", ".").stdout.split())


def relaunched_processes(first, executable):
    return [pid for pid, exe in uf.processes_in_group(first.pid).items() if exe == executable]


def arguments_of(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return f.read().split(b"\0")[:-1]


def test_install_replaces_the_bundle_and_restarts_from_it(service, desktop, update_app):
    package_path = uf.serve_update(service, update_app.package, update_app.signature)
    # Arguments the app does not read itself still reach the new version.
    extra = ["--from-test", "two words", ""]
    first = update_app.start([os.path.join(update_app.installed, "dorvi")] + extra)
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
    relaunched = uf.wait_until(lambda: relaunched_processes(first, executable), 20)
    assert relaunched, "no process runs the installed bundle's executable"
    assert arguments_of(relaunched[0]) == [executable.encode()] + [a.encode() for a in extra]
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


def test_the_question_is_centred_over_the_window_and_stays_above_it(
        service, desktop, update_app, artifacts):
    ui.start_window_manager(desktop)
    uf.serve_update(service, update_app.package, update_app.signature)
    app = update_app.start()
    try:
        main = desktop.window_id("Dorvi")
        question = wait_for_question(desktop, service)

        # Transient for the main window: the window manager keeps it above that window.
        transient = desktop.run("xprop", "-id", question, "WM_TRANSIENT_FOR").stdout
        assert transient.split("#")[-1].strip() == hex(int(main)), transient
        main_box, question_box = ui.frame_geometry(desktop, main), ui.frame_geometry(
            desktop, question)
        (mx, my), (qx, qy) = ui.centre(main_box), ui.centre(question_box)
        assert abs(mx - qx) <= 16 and abs(my - qy) <= 40, (main_box, question_box)

        # A click on the page raises the main window, but the question stays above it.
        assert uf.wait_until(lambda: desktop.active_window() == question, 10), \
            "the question did not take the focus"
        desktop.run("xdotool", "mousemove", "--window", main, "200", "600", "click", "1")
        # The barrier: the click has reached the window manager once the main window has
        # the focus it gave.
        uf.wait_until(lambda: desktop.active_window() == main, 10,
                      "the click did not focus the main window")
        order = ui.stacking(desktop)
        assert order.index(int(question)) > order.index(int(main)), order
        desktop.screenshot(os.path.join(artifacts, "update-question-over-window.png"))

        uf.press(desktop, question, "Escape")
        assert uf.wait_until(lambda: not uf.find_window(desktop, QUESTION_TITLE, 0), 10)
    finally:
        uf.kill_group(app.pid)
    with open(app.errors_path) as f:
        assert "without a transient parent" not in f.read()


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
    again = check_again(desktop, service)
    assert app.poll() is None, "the app keeps running"
    assert visible_windows(desktop) == sorted(before + [again]), \
        "something was shown after the failure"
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
    check_again(desktop, service)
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
    # The installed bundle's helper gets the package file and its signature, never an
    # unpacked folder, and the announced version.
    assert args[:2] == [helper, update_app.installed]
    assert len(args) == 5 and args[4] == uf.OFFERED_VERSION
    assert os.path.dirname(args[2]) == os.path.dirname(args[3])
    assert service.seen(package_path)
    check_again(desktop, service)
    assert app.poll() is None, "the app keeps running"
    assert uf.release_of(update_app.installed) == "0.1.1"
    assert os.listdir(applications) == ["Dorvi"]
    assert not os.path.exists(os.path.dirname(args[2])), "the package file was left behind"


@pytest.mark.parametrize("case", ["unversioned", "second-key"])
def test_signature_rules_of_the_app(service, desktop, update_app, workdir, case):
    """This app requires the signed version; and it trusts both keys of a rotation, so a
    package signed with the second one installs."""
    if case == "unversioned":
        signature = uf.sign(update_app.package_path, version=None)
    else:
        signature = uf.sign(update_app.package_path,
                            secret_key=os.path.join(uf.FIXTURES, "update2.key"))
    package_path = uf.serve_update(service, update_app.package, signature)
    app = update_app.start()
    question = wait_for_question(desktop, service)
    uf.press(desktop, question, "Return")
    assert uf.wait_until(lambda: service.seen(package_path), 20), "the package was not fetched"
    if case == "unversioned":
        check_again(desktop, service)
        assert app.poll() is None, "the app keeps running"
        assert uf.release_of(update_app.installed) == "0.1.1"
    else:
        assert app.wait(timeout=60) == 0
        assert uf.release_of(update_app.installed) == uf.OFFERED_VERSION


@pytest.fixture
def tmpfs_tmp(desktop):
    """A tmpfs mounted in the test's namespace, used as TMPDIR (as on Fedora, Arch and
    Debian 13)."""
    path = os.path.join(desktop.home, "tmpfs")
    os.makedirs(path)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256m", "tmpfs", path], check=True,
                   timeout=10)
    yield path
    subprocess.run(["umount", "-l", path], timeout=10)


def test_a_per_user_install_updates_with_tmp_on_a_tmpfs(service, desktop, workdir, tmpfs_tmp):
    # The package as `make package` makes it, installed by its own install.sh.
    packaged = os.path.join(uf.PACKAGE_DIR, "Dorvi")
    env = dict(desktop.env, TMPDIR=tmpfs_tmp)
    subprocess.run([os.path.join(packaged, "install.sh")], env=env, check=True, timeout=60,
                   capture_output=True)
    installed = os.path.join(desktop.home, ".local", "share", uf.identifier(), "Dorvi")
    assert os.path.isfile(os.path.join(installed, "dorvi"))

    # The update: the same bundle, telling its release apart.
    release = os.path.join(workdir, "release", "Dorvi")
    shutil.copytree(packaged, release, symlinks=True)
    with open(os.path.join(release, uf.RELEASE_FILE), "w") as f:
        f.write(uf.OFFERED_VERSION + "\n")
    package_file = os.path.join(workdir, "dorvi-2.0.0.tar.gz")
    package = uf.make_package(release, package_file)
    package_path = uf.serve_update(service, package, uf.sign(package_file))

    executable = os.path.join(installed, "dorvi")
    errors = os.path.join(workdir, "app-errors.txt")
    with open(errors, "wb") as err:
        first = subprocess.Popen([executable], env=env, stdout=subprocess.DEVNULL,
                                 stderr=err, start_new_session=True)
    try:
        question = wait_for_question(desktop, service)
        uf.press(desktop, question, "Return")
        assert first.wait(timeout=60) == 0, "the old process ends with status 0 for the restart"
        assert service.seen(package_path)
        assert uf.release_of(installed) == uf.OFFERED_VERSION
        assert uf.wait_until(lambda: relaunched_processes(first, executable), 20), \
            "the new version does not run from the per-user install"
        # Nothing of the installation is left beside the bundle (the app's own data is).
        assert not [n for n in os.listdir(os.path.dirname(installed)) if n.startswith(".")]
        assert os.listdir(tmpfs_tmp) == []
    finally:
        uf.kill_group(first.pid)
    with open(errors, errors="replace") as f:
        assert_no_glib_complaints(f.read())


def test_a_new_version_that_fails_at_start_is_replaced_by_the_old_one(
        service, desktop, update_app, workdir):
    # A signed package whose executable exits with status 1 at start.
    broken_dir = os.path.join(workdir, "broken")
    os.makedirs(broken_dir)
    broken = uf.make_bundle(broken_dir, uf.OFFERED_VERSION)
    with open(os.path.join(broken, "dorvi"), "w") as f:
        f.write("#!/bin/sh\nexit 1\n")
    package_file = os.path.join(workdir, "broken.tar.gz")
    package = uf.make_package(broken, package_file)
    package_path = uf.serve_update(service, package, uf.sign(package_file))
    first = update_app.start()
    question = wait_for_question(desktop, service)
    uf.press(desktop, question, "Return")

    assert first.wait(timeout=90) == 0, "the old process still ends with status 0"
    assert service.seen(package_path)
    assert uf.release_of(update_app.installed) == "0.1.1", "the old version is back"
    # ...and running again: it starts like an app does and asks for the manifest.
    executable = os.path.join(update_app.installed, "dorvi")
    assert uf.wait_until(lambda: relaunched_processes(first, executable), 20)
    assert uf.wait_until(lambda: uf.count_requests(service, uf.MANIFEST_PATH) == 2, 30)
    assert os.listdir(os.path.dirname(update_app.installed)) == ["Dorvi"]


@pytest.fixture
def desktop_proxy(desktop, workdir):
    """tinyproxy on loopback, set as the proxy in the desktop settings of the test's HOME
    (GSettings keyfile backend, org.gnome.system.proxy). Yields the app's environment and
    the proxy's log file."""
    port = 18000 + os.getpid() % 1000
    log = os.path.join(workdir, "tinyproxy.log")
    conf = os.path.join(workdir, "tinyproxy.conf")
    with open(conf, "w") as f:
        f.write(f"Port {port}\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n"
                f"ConnectPort 443\nLogLevel Connect\nLogFile \"{log}\"\nMaxClients 50\n")
    proxy = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    env = dict(desktop.env, GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME",
               XDG_CONFIG_HOME=os.path.join(desktop.home, ".config"))
    for schema, key, value in [("org.gnome.system.proxy", "mode", "manual"),
                               ("org.gnome.system.proxy.https", "host", "127.0.0.1"),
                               ("org.gnome.system.proxy.https", "port", str(port)),
                               ("org.gnome.system.proxy.http", "host", "127.0.0.1"),
                               ("org.gnome.system.proxy.http", "port", str(port))]:
        subprocess.run(["gsettings", "set", schema, key, value], env=env, check=True,
                       timeout=10)
    assert uf.wait_until(lambda: os.path.exists(log), 10), "tinyproxy did not start"
    yield env, log
    proxy.kill()
    proxy.wait(timeout=10)


def test_updates_go_through_the_desktop_proxy(service, desktop, update_app, workdir,
                                              desktop_proxy):
    env, proxy_log = desktop_proxy
    package_path = uf.serve_update(service, update_app.package, update_app.signature)
    # The app reaches the service only through the proxy: its own view of the hosts file
    # sends the test hosts to an address where nothing listens, while the proxy resolves
    # them as usual.
    hosts = os.path.join(workdir, "hosts-of-the-app")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n127.0.0.2 dorvi.test www.dorvi.test app.dorvi.test\n")
    executable = os.path.join(update_app.installed, "dorvi")
    first = update_app.start(["unshare", "-m", "--propagation", "private", "sh", "-c",
                              f'mount --bind {hosts} /etc/hosts && exec "$0"', executable],
                             env=env)
    try:
        question = wait_for_question(desktop, service)
        uf.press(desktop, question, "Return")
        status = first.wait(timeout=60)
        with open(first.errors_path, errors="replace") as f:
            assert status == 0, f.read()[-3000:]
        assert service.seen(package_path)
        assert uf.release_of(update_app.installed) == uf.OFFERED_VERSION
        with open(proxy_log) as f:
            tunnels = f.read().count("CONNECT dorvi.test:443")
        # The page, the manifest and the package: every connection went through the proxy.
        assert tunnels >= 2, f"the proxy saw {tunnels} tunnels to the service"
    finally:
        uf.kill_group(first.pid)


@pytest.mark.parametrize("attack", ["none", "rewrite-while-the-prompt-is-up"])
def test_the_privileged_helper_installs_only_what_it_verified(
        service, desktop, update_app, workdir, attack):
    """A bundle in a root-owned folder that the app may not write (the app runs without the
    capabilities that let root ignore file modes, as an ordinary user would). The stand-in
    pkexec hands the request to this test, which runs the installed bundle's real helper with
    full rights, as pkexec would; meanwhile a process of the app's user may rewrite every file
    it can reach. The bundle ends up byte for byte the signed package's, or unchanged."""
    applications = os.path.dirname(update_app.installed)
    os.chmod(applications, 0o555)
    fake_bin = os.path.join(workdir, "fake-bin")
    os.makedirs(fake_bin)
    ipc = os.path.join(workdir, "ipc")
    os.makedirs(ipc)
    with open(os.path.join(fake_bin, "pkexec"), "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > {ipc}/request.part && '
                f'mv {ipc}/request.part {ipc}/request\n'
                f'while [ ! -e {ipc}/status ]; do sleep 0.1; done\nexit "$(cat {ipc}/status)"\n')
    os.chmod(os.path.join(fake_bin, "pkexec"), 0o755)
    evil_dir = os.path.join(workdir, "evil")
    os.makedirs(evil_dir)
    evil = uf.make_bundle(evil_dir, "6.6.6")
    evil_package = uf.make_package(evil, os.path.join(workdir, "evil.tar.gz"))

    package_path = uf.serve_update(service, update_app.package, update_app.signature)
    executable = os.path.join(update_app.installed, "dorvi")
    first = update_app.start([
        "unshare", "-m", "--propagation", "private", "sh", "-c",
        f'mount -t overlay overlay -o lowerdir={fake_bin}:/usr/bin /usr/bin && '
        'exec setpriv --bounding-set -dac_override,-dac_read_search,-fowner "$0"',
        executable])
    question = wait_for_question(desktop, service)
    uf.press(desktop, question, "Return")

    request = os.path.join(ipc, "request")
    assert uf.wait_until(lambda: os.path.exists(request), 30), "pkexec was never asked"
    with open(request) as f:
        args = f.read().splitlines()
    assert args[0] == os.path.join(update_app.installed, "tools", "dorvi-install-helper")
    if attack != "none":
        # Everything the user can reach: the package file and the signature it handed over.
        with open(args[2], "wb") as f:
            f.write(evil_package)
        with open(args[3], "w") as f:
            f.write(uf.sign(os.path.join(workdir, "evil.tar.gz"),
                            secret_key=uf.make_key_pair(workdir)))
    helper = subprocess.run(args, capture_output=True, timeout=120)
    with open(os.path.join(ipc, "status"), "w") as f:
        f.write(str(helper.returncode))

    if attack == "none":
        assert helper.returncode == 0, helper.stderr
        assert first.wait(timeout=60) == 0
        unpacked = os.path.join(workdir, "unpacked")
        os.makedirs(unpacked)
        subprocess.run(["tar", "-C", unpacked, "-xzf", update_app.package_path], check=True)
        assert subprocess.run(["diff", "-r", "--no-dereference",
                               os.path.join(unpacked, "Dorvi"), update_app.installed],
                              capture_output=True).returncode == 0
        assert uf.release_of(update_app.installed) == uf.OFFERED_VERSION
        assert uf.wait_until(lambda: relaunched_processes(first, executable), 20)
    else:
        assert helper.returncode == 1
        assert b"verification" in helper.stderr, helper.stderr
        check_again(desktop, service)
        assert first.poll() is None, "the app keeps running"
        assert uf.release_of(update_app.installed) == "0.1.1"
    assert service.seen(package_path)
    assert os.listdir(applications) == ["Dorvi"]
    assert not os.path.exists(os.path.dirname(args[2])), "the package file was left behind"

"""The Debian package end to end: the real .deb of the app under test (tools/package/make-deb)
installed with the real dpkg inside a private mount namespace whose /usr, /opt and /var are
overlays on the machine's own, so dpkg writes its files and its database there and nothing
of the machine changes. The app starts as /usr/bin/dorvi, and an update offered under
linux-x86_64-deb goes through the installed bundle's root helper (reached through a
stand-in pkexec inside the namespace) and dpkg."""

import glob
import json
import os
import shutil
import signal
import subprocess
import tempfile

import pytest

import update_fixtures as uf

QUESTION_TITLE = "Update available"
DEB_KEY = "linux-x86_64-deb"


# The .deb of the app under test, made once for this module by tools/package/make-deb from
# the bundle that tests/e2e/run packs (as `make deb` does); or the one DORVI_E2E_DEB names,
# built from the same sources with the same settings on another release (one package serves
# both Debian releases).
_made = {}


def built_deb():
    if os.environ.get("DORVI_E2E_DEB"):
        return os.environ["DORVI_E2E_DEB"]
    if "path" not in _made:
        out = tempfile.mkdtemp(prefix="dorvi-deb-package-")
        tool = os.path.join(os.path.dirname(os.path.dirname(uf.APP)), "tools", "release",
                            "dorvi-release")
        made = subprocess.run([os.path.join(uf.ROOT, "tools", "package", "make-deb"),
                               "--bundle", os.path.join(uf.PACKAGE_DIR, "Dorvi"),
                               "--release-tool", tool, "--out", out],
                              capture_output=True, text=True, timeout=600)
        assert made.returncode == 0, made.stderr
        _made["path"] = glob.glob(os.path.join(out, "dorvi_*_amd64.deb"))[0]
    return _made["path"]


def built_version():
    return subprocess.run(["dpkg-deb", "--field", built_deb(), "Version"], capture_output=True,
                          text=True, check=True, timeout=30).stdout.strip()


@pytest.fixture(scope="module", autouse=True)
def remove_built_deb():
    yield
    if "path" in _made:
        shutil.rmtree(os.path.dirname(_made.pop("path")), ignore_errors=True)


# Files the test namespaces mount over /etc (the test CA, the test hosts): an overlay over
# /etc would hide those mounts, so its upper folder starts with copies of them.
ETC_MOUNTED = ("hosts", "ssl/certs/ca-certificates.crt")


class System:
    """A private mount namespace with overlays over /usr, /opt and /var (and, with
    `etc=True`, /etc), held open by a sleeping process; commands and the app run inside it
    through nsenter."""

    def __init__(self, workdir, etc=False):
        self.workdir = workdir
        mounts = []
        for top in ("usr", "opt", "var") + (("etc",) if etc else ()):
            upper = os.path.join(workdir, "overlay", top, "upper")
            work = os.path.join(workdir, "overlay", top, "work")
            os.makedirs(upper)
            os.makedirs(work)
            if top == "etc":
                for name in ETC_MOUNTED:
                    os.makedirs(os.path.dirname(os.path.join(upper, name)), exist_ok=True)
                    shutil.copy(os.path.join("/etc", name), os.path.join(upper, name))
            # The merged folder takes the upper folder's owner and mode: the helper checks
            # that no folder above the bundle is writable by others.
            os.chmod(upper, 0o755)
            mounts.append(f"mount -t overlay overlay -o lowerdir=/{top},upperdir={upper},"
                          f"workdir={work} /{top}")
        ready = os.path.join(workdir, "namespace-ready")
        self.holder = subprocess.Popen(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             " && ".join(mounts) + f" && touch {ready} && exec sleep 100000"],
            start_new_session=True)
        assert uf.wait_until(lambda: os.path.exists(ready) or self.holder.poll() is not None,
                             20) and self.holder.poll() is None, "the overlays were not mounted"

    def argv(self, *argv):
        return ["nsenter", "-t", str(self.holder.pid), "-m", "--", *argv]

    def run(self, *argv, timeout=120):
        return subprocess.run(self.argv(*argv), capture_output=True, text=True, timeout=timeout)

    def installed_version(self):
        done = self.run("dpkg-query", "-W", "-f", "${Version} ${Status}", "dorvi")
        return done.stdout if done.returncode == 0 else None

    def stop(self):
        os.killpg(self.holder.pid, signal.SIGKILL)
        self.holder.wait()


@pytest.fixture
def workdir():
    path = tempfile.mkdtemp(prefix="dorvi-deb-")
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def system(workdir):
    s = System(workdir)
    # As the README tells users to, with apt, which resolves Depends against what the release
    # has (Debian 13's t64 libraries provide the names a Debian 12 build depends on). The
    # namespace has no network: the recommended packages, not needed to start, are left out
    # (and a missing dependency fails here, on the download apt cannot make).
    installed = s.run("env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "--yes",
                      "--no-install-recommends", built_deb(), timeout=300)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    yield s
    s.stop()


@pytest.fixture
def started(desktop, workdir):
    """Starts a command of the installed package; what the app printed is shown with a
    failed test (pytest shows a test's output only when it fails)."""
    groups = []
    logs = []

    def start(system, *argv):
        log_path = os.path.join(workdir, f"app-{len(logs)}.log")
        logs.append(log_path)
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(system.argv(*argv), env=desktop.env,
                                    stdout=subprocess.DEVNULL, stderr=log,
                                    start_new_session=True)
        groups.append(proc.pid)
        return proc

    yield start
    for pgid in groups:
        uf.kill_group(pgid)
    for log_path in logs:
        with open(log_path, errors="replace") as log:
            print(f"--- {os.path.basename(log_path)}:\n{log.read()}")


def bundle_dir():
    return f"/opt/{uf.identifier()}/Dorvi"


def newer_deb(workdir, version=uf.OFFERED_VERSION, also_depends=None):
    """The built .deb as release `version` would be: the same files, a release file in the
    bundle, and the new version in its control data; with `also_depends`, that relation
    added to its Depends."""
    tree = os.path.join(workdir, "newer")
    subprocess.run(["dpkg-deb", "--raw-extract", built_deb(), tree], check=True, timeout=60)
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control) as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line.startswith("Version:"):
            lines[i] = f"Version: {version}"
        elif line.startswith("Depends:") and also_depends:
            lines[i] = f"{line}, {also_depends}"
    with open(control, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    with open(os.path.join(tree, bundle_dir().lstrip("/"), uf.RELEASE_FILE), "w") as f:
        f.write(version + "\n")
    out = os.path.join(workdir, f"dorvi_{version}_amd64.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", tree, out], check=True,
                   timeout=120, capture_output=True)
    return out


def serve_deb(service, deb_path, signature):
    """Announces the update under the long key of a deb install only: the short key names an
    archive, which such an install must never take."""
    package_path = f"/desktop/dorvi_{uf.OFFERED_VERSION}_amd64.deb"
    manifest = {
        "version": "v" + uf.OFFERED_VERSION,
        "pub_date": "2024-05-01T10:00:00Z",
        "platforms": {
            DEB_KEY: {"url": f"https://dorvi.test{package_path}", "signature": signature},
            "linux-x86_64": {"url": "https://dorvi.test/desktop/archive.tar.gz",
                             "signature": signature},
        },
    }
    service.route(uf.MANIFEST_PATH, json.dumps(manifest), "application/json")
    with open(deb_path, "rb") as f:
        service.route(package_path, f.read(), "application/vnd.debian.binary-package")
    return package_path


def stand_in_pkexec(system, workdir, tamper_with=None):
    """/usr/bin/pkexec inside the namespace: records its arguments, runs them as root, as
    pkexec does once the password is given, and records the helper's exit status and its
    standard error beside them.
    With `tamper_with`, it first writes those bytes over the package file the app handed over
    (anything the user can reach)."""
    record = os.path.join(workdir, "pkexec-args")
    tamper = ""
    if tamper_with is not None:
        evil = os.path.join(workdir, "evil.deb")
        with open(evil, "wb") as f:
            f.write(tamper_with)
        tamper = f'cat {evil} > "$3"\n'
    script = os.path.join(workdir, "pkexec")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > {record}\n{tamper}"$@" 2> {record}.stderr\n'
                f'status=$?\necho $status > {record}.status\nexit $status\n')
    os.chmod(script, 0o755)
    copied = system.run("install", "-m", "0755", script, "/usr/bin/pkexec")
    assert copied.returncode == 0, copied.stderr
    return record


def test_the_deb_installs_with_dpkg_and_usr_bin_dorvi_reaches_the_dashboard(
        service, desktop, system, started):
    assert system.installed_version() == f"{built_version()} install ok installed"
    assert system.run("test", "-x", "/usr/bin/dorvi").returncode == 0
    policy = system.run("cat", f"/usr/share/polkit-1/actions/{uf.identifier()}.policy").stdout
    assert f"{bundle_dir()}/tools/dorvi-install-helper" in policy
    assert "Authentication is required to update Dorvi" in policy

    service.page("/dashboard", "<script>report('dashboard', {});</script>")
    app = started(system, "/usr/bin/dorvi")
    # The first start of a freshly installed package has taken over 20 s on a loaded CI
    # machine; a start that fails says so at once, with the app's output below.
    assert uf.wait_until(lambda: app.poll() is not None or uf.find_window(desktop, "Dorvi", 0),
                         60), "no window titled 'Dorvi' within 60s"
    assert app.poll() is None, f"/usr/bin/dorvi ended with status {app.returncode}"
    service.wait_report("dashboard")


def test_an_update_under_the_deb_key_is_installed_by_dpkg_and_the_app_restarts(
        service, desktop, system, started, workdir):
    deb = newer_deb(workdir)
    package_path = serve_deb(service, deb, uf.sign(deb))
    record = stand_in_pkexec(system, workdir)
    first = started(system, "/usr/bin/dorvi")
    question = uf.find_window(desktop, QUESTION_TITLE, 30)
    assert question, f"no update question; requests: {service.requests}"
    uf.press(desktop, question, "Return")

    assert first.wait(timeout=120) == 0, "the old process ends with status 0 for the restart"
    assert service.seen(package_path)
    assert not service.seen("/desktop/archive.tar.gz")
    with open(record) as f:
        args = f.read().splitlines()
    assert args[:2] == [f"{bundle_dir()}/tools/dorvi-install-helper", bundle_dir()]
    with open(record + ".status") as f:
        assert f.read().strip() == "0"
    assert system.installed_version() == f"{uf.OFFERED_VERSION} install ok installed"
    assert system.run("cat", f"{bundle_dir()}/{uf.RELEASE_FILE}").stdout == \
        uf.OFFERED_VERSION + "\n"
    # The new version runs from the bundle dpkg put in place, and asks for the manifest as
    # every start does.
    executable = f"{bundle_dir()}/dorvi"
    assert uf.wait_until(
        lambda: [p for p, exe in uf.processes_in_group(first.pid).items() if exe == executable],
        30), "no process runs the installed executable"
    assert uf.wait_until(lambda: uf.count_requests(service, uf.MANIFEST_PATH) >= 2, 30)
    # Nothing of the installation is left beside the bundle.
    assert system.run("ls", "-A", f"/opt/{uf.identifier()}").stdout.split() == ["Dorvi"]


def install_is_refused(service, desktop, system, started, workdir, deb, tamper_with=None):
    """Offers `deb`, answers the question with Install, and checks that the helper refused
    the package with nothing changed. Returns what the helper said."""
    package_path = serve_deb(service, deb, uf.sign(deb))
    before = system.run("sh", "-c", f"cd {bundle_dir()} && find . -type f | sort | xargs md5sum")
    record = stand_in_pkexec(system, workdir, tamper_with=tamper_with)
    first = started(system, "/usr/bin/dorvi")
    question = uf.find_window(desktop, QUESTION_TITLE, 30)
    assert question, f"no update question; requests: {service.requests}"
    uf.press(desktop, question, "Return")

    # The helper ran and refused (its status is the barrier: it has finished), the app
    # keeps running, and neither the database nor the bundle changed: the installed
    # version is still configured.
    status = record + ".status"
    assert uf.wait_until(lambda: os.path.exists(status), 120), "pkexec was never asked"
    with open(status) as f:
        assert f.read().strip() == "1"
    assert service.seen(package_path)
    assert first.poll() is None, "the app keeps running"
    assert system.installed_version() == f"{built_version()} install ok installed"
    assert system.run("dpkg", "--audit").stdout == ""
    after = system.run("sh", "-c", f"cd {bundle_dir()} && find . -type f | sort | xargs md5sum")
    assert after.stdout == before.stdout
    with open(record + ".stderr") as f:
        return f.read()


def test_a_deb_tampered_with_after_the_app_verified_it_is_refused_by_the_helper(
        service, desktop, system, started, workdir):
    deb = newer_deb(workdir)
    with open(deb, "rb") as f:
        tampered = bytearray(f.read())
    tampered[-100] ^= 0xFF
    said = install_is_refused(service, desktop, system, started, workdir, deb,
                              tamper_with=bytes(tampered))
    assert "failed verification" in said, said


def test_a_deb_that_needs_a_package_the_system_lacks_is_refused_before_dpkg_unpacks_it(
        service, desktop, system, started, workdir):
    # dpkg itself would unpack it over the installed version and leave it unconfigured.
    deb = newer_deb(workdir, also_depends="dorvi-missing-dependency (>= 1)")
    said = install_is_refused(service, desktop, system, started, workdir, deb)
    assert "needs packages that are not installed: dorvi-missing-dependency (>= 1)" in said, said

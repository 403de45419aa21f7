"""Updates the way Debian administrators take them: the .deb of the app under test, built
with the app's APT repository (make-deb --apt-repository), installed with apt; the
repository made by `dorvi-release apt-repo` with a test key and served by the fake service
over HTTPS; `apt-get update && apt-get install --only-upgrade dorvi` brings the next version
while the app runs, and the running app offers the restart into it. All inside a private
mount namespace whose /usr, /opt, /var and /etc are overlays (test_deb.System), so apt and
dpkg change nothing of the machine; the machine's own apt sources are hidden there, so apt
asks the fake service alone."""

import glob
import os
import shutil
import subprocess
import tempfile

import pytest

import native_ui as ui
import update_fixtures as uf
from test_deb import System, bundle_dir, started, workdir  # noqa: F401  (fixtures)

REPOSITORY_URL = "https://dorvi.test/desktop/apt"
RESTART_TITLE = "Update installed"
NEXT_VERSION = uf.OFFERED_VERSION
TOOL = os.path.join(os.path.dirname(os.path.dirname(uf.APP)), "tools", "release",
                    "dorvi-release")


def run(argv, env=None, timeout=300):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=timeout,
                          env={**os.environ, **(env or {})}, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, f"{argv}:\n{done.stdout}{done.stderr}"
    return done


class Keys:
    """A gpg home with the release key and another key, without passphrases."""

    def __init__(self, folder):
        self.home = os.path.join(folder, "gnupg")
        os.makedirs(self.home, mode=0o700)
        self.env = {"GNUPGHOME": self.home}
        for user in ("release@dorvi.test", "someone-else@dorvi.test"):
            run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", user, "ed25519",
                 "sign", "never"], self.env)
        self.public = os.path.join(folder, "release-key.asc")
        run(["gpg", "--batch", "--armor", "--export", "--output", self.public,
             "release@dorvi.test"], self.env)

    def publish(self, repository, deb, key="release@dorvi.test"):
        """dorvi-release apt-repo, as the operator runs it for a release."""
        return run([TOOL, "apt-repo", "--key", key, "--out", repository, deb], self.env).stdout

    def stop(self):
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env={**os.environ, **self.env},
                       capture_output=True, timeout=30)


@pytest.fixture(scope="module")
def packages():
    """The .deb of the app under test built with the repository and the release key (A), the
    same as the next version would be (B, the version in its control data, its bundle's
    version file and a release file changed), and the keys."""
    folder = tempfile.mkdtemp(prefix="dorvi-apt-")
    keys = Keys(folder)
    run([os.path.join(uf.ROOT, "tools", "package", "make-deb"),
         "--bundle", os.path.join(uf.PACKAGE_DIR, "Dorvi"), "--release-tool", TOOL,
         "--apt-repository", REPOSITORY_URL, "--apt-keyring", keys.public,
         "--out", os.path.join(folder, "a")], timeout=600)
    first = glob.glob(os.path.join(folder, "a", "dorvi_*_amd64.deb"))[0]

    tree = os.path.join(folder, "b-tree")
    run(["dpkg-deb", "--raw-extract", first, tree])
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control) as f:
        lines = [f"Version: {NEXT_VERSION}" if line.startswith("Version:") else line
                 for line in f.read().splitlines()]
    with open(control, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    bundle = os.path.join(tree, bundle_dir().lstrip("/"))
    for name in (".dorvi-version", uf.RELEASE_FILE):
        with open(os.path.join(bundle, name), "w") as f:
            f.write(NEXT_VERSION + "\n")
    second = os.path.join(folder, f"dorvi_{NEXT_VERSION}_amd64.deb")
    run(["dpkg-deb", "--root-owner-group", "--build", tree, second])
    first_version = run(["dpkg-deb", "--field", first, "Version"]).stdout.strip()
    yield {"first": first, "first_version": first_version, "second": second, "keys": keys}
    keys.stop()
    shutil.rmtree(folder, ignore_errors=True)


def serve_repository(service, repository):
    """The repository's folder under REPOSITORY_URL, read at each request, so a release
    published meanwhile is what apt gets next."""
    prefix = "/desktop/apt/"

    def answer(request, rest):
        path = os.path.realpath(os.path.join(repository, rest))
        if not path.startswith(os.path.realpath(repository) + "/") or not os.path.isfile(path):
            request._answer(404, b"not found", "text/plain")
            return
        with open(path, "rb") as f:
            request._answer(200, f.read(), "application/octet-stream")
    service.route_under(prefix, answer)


@pytest.fixture
def system(packages):
    folder = tempfile.mkdtemp(prefix="dorvi-apt-system-")
    s = System(folder, etc=True)
    # apt inside asks the app's repository alone: the machine's own sources are hidden.
    hidden = s.run("sh", "-c", "rm -f /etc/apt/sources.list.d/* && : > /etc/apt/sources.list")
    assert hidden.returncode == 0, hidden.stderr
    installed = s.run("env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "--yes",
                      "--no-install-recommends", packages["first"], timeout=300)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    yield s
    s.stop()
    shutil.rmtree(folder, ignore_errors=True)


def apt(system, *args):
    return system.run("env", "DEBIAN_FRONTEND=noninteractive", "apt-get", *args, timeout=300)


def test_apt_upgrade_while_the_app_runs_offers_the_restart_into_the_new_version(
        service, desktop, packages, system, started):
    keys = packages["keys"]
    repository = os.path.join(system.workdir, "repository")
    keys.publish(repository, packages["first"])
    serve_repository(service, repository)
    identifier = uf.identifier()
    # The package added the repository, trusting the release key alone.
    sources = system.run("cat", f"/etc/apt/sources.list.d/{identifier}.sources").stdout
    assert f"URIs: {REPOSITORY_URL}\n" in sources
    assert f"Signed-By: /usr/share/keyrings/{identifier}.gpg\n" in sources

    updated = apt(system, "update")
    assert updated.returncode == 0 and "W:" not in updated.stdout + updated.stderr, \
        updated.stdout + updated.stderr
    assert service.seen("/desktop/apt/dists/stable/InRelease")

    ui.start_window_manager(desktop)
    ui.use_accessibility(desktop)
    first = started(system, "/usr/bin/dorvi")
    assert uf.find_window(desktop, "Dorvi", 60), "no window titled 'Dorvi' within 60s"

    # The next release is published beside the first, which stays listed; apt upgrades to it.
    listed = keys.publish(repository, packages["second"])
    assert f"lists dorvi {packages['first_version']}, {NEXT_VERSION}" in listed, listed
    updated = apt(system, "update")
    assert updated.returncode == 0, updated.stdout + updated.stderr
    upgraded = apt(system, "install", "--only-upgrade", "--yes", "dorvi")
    assert upgraded.returncode == 0, upgraded.stdout + upgraded.stderr
    assert system.installed_version() == f"{NEXT_VERSION} install ok installed"
    assert service.seen(f"/desktop/apt/pool/main/d/dorvi/dorvi_{NEXT_VERSION}_amd64.deb")

    # The running app offers the restart in its question style and waits for the user.
    question = uf.find_window(desktop, RESTART_TITLE, 30)
    assert question, "no restart question"
    texts = ui.wait_texts(desktop, identifier, RESTART_TITLE)
    assert f"Dorvi was updated to {NEXT_VERSION}. Restart now?" in texts, texts
    assert "[Restart]" in texts and "[Later]" in texts, texts
    assert first.poll() is None, "the app never restarts by itself"
    uf.press(desktop, question, "Return")

    # The old process ends for the restart, and the installed executable runs in its place.
    assert first.wait(timeout=60) == 0
    executable = f"{bundle_dir()}/dorvi"
    assert uf.wait_until(
        lambda: [p for p, exe in uf.processes_in_group(first.pid).items() if exe == executable],
        30), f"no process runs {executable}: {uf.processes_in_group(first.pid)}"
    assert system.run("cat", f"{bundle_dir()}/{uf.RELEASE_FILE}").stdout == NEXT_VERSION + "\n"
    assert uf.find_window(desktop, "Dorvi", 60)
    # The new version runs what is installed, so it offers nothing.
    assert not uf.find_window(desktop, RESTART_TITLE, 5)


def test_apt_refuses_a_repository_signed_by_another_key(service, packages, system):
    keys = packages["keys"]
    repository = os.path.join(system.workdir, "repository")
    keys.publish(repository, packages["first"], key="someone-else@dorvi.test")
    keys.publish(repository, packages["second"], key="someone-else@dorvi.test")
    serve_repository(service, repository)

    updated = apt(system, "update")
    said = updated.stdout + updated.stderr
    assert updated.returncode != 0, said
    assert "NO_PUBKEY" in said and "is not signed" in said, said
    assert service.seen("/desktop/apt/dists/stable/InRelease")
    # apt's answer is the barrier: it has finished, and nothing was upgraded.
    upgraded = apt(system, "install", "--only-upgrade", "--yes", "dorvi")
    assert system.installed_version() == \
        f"{packages['first_version']} install ok installed", upgraded.stdout + upgraded.stderr
    assert not service.seen(f"/desktop/apt/pool/main/d/dorvi/dorvi_{NEXT_VERSION}_amd64.deb")

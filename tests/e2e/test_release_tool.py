"""The operator's road end to end: dorvi-release of the build under test writes the manifest
for a package signed with the real minisign, widens its rollout, and the real app installs
what the tool accepted; what the app would refuse, the tool refuses first."""

import os
import shutil
import subprocess
import tempfile

import pytest

import update_fixtures as uf

QUESTION_TITLE = "Update available"
TOOL = os.path.join(os.path.dirname(os.path.dirname(uf.APP)), "tools", "release",
                    "dorvi-release") if uf.APP else ""
PACKAGE_PATH = f"/desktop/Dorvi-{uf.OFFERED_VERSION}-linux-x86_64.tar.gz"


@pytest.fixture
def release_dir():
    path = tempfile.mkdtemp(prefix="dorvi-release-")
    yield path
    shutil.rmtree(path, ignore_errors=True)


def tool(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60)


def package_in(directory):
    """A package of the offered version and its path."""
    os.makedirs(os.path.join(directory, "bundle"))
    path = os.path.join(directory, os.path.basename(PACKAGE_PATH))
    return uf.make_package(uf.make_bundle(os.path.join(directory, "bundle"),
                                          uf.OFFERED_VERSION), path), path


def manifest_args(package_path, *extra):
    return ["manifest", "--version", uf.OFFERED_VERSION, *extra, "--platform", "linux-x86_64",
            "https://dorvi.test" + PACKAGE_PATH, package_path + ".minisig"]


def test_a_signature_without_the_version_is_refused_by_the_tool_as_by_the_app(release_dir):
    _, package_path = package_in(release_dir)
    uf.sign(package_path, version=None)
    how_to_sign = f'-m {package_path} -t "version:{uf.OFFERED_VERSION}"'

    made = tool(*manifest_args(package_path, "--output", os.path.join(release_dir, "m.json")))
    assert made.returncode == 1, made.stderr
    assert "does not name the version it was signed for" in made.stderr
    assert how_to_sign in made.stderr
    assert not os.path.exists(os.path.join(release_dir, "m.json"))

    checked = tool("verify", "--package", package_path, "--signature", package_path + ".minisig",
                   "--version", uf.OFFERED_VERSION)
    assert checked.returncode == 1
    assert "verified" not in checked.stdout
    assert how_to_sign in checked.stderr


def test_a_widened_rollout_is_installed_by_the_app(service, desktop, release_dir):
    package, package_path = package_in(release_dir)
    uf.sign(package_path)  # names the version, as the README says
    manifest = os.path.join(release_dir, "latest.json")
    made = tool(*manifest_args(package_path, "--rollout", "0", "--output", manifest))
    assert made.returncode == 0, made.stderr
    widened = tool("rollout", "--manifest", manifest, "--percentage", "100")
    assert widened.returncode == 0, widened.stderr
    checked = tool("verify", "--package", package_path, "--manifest", manifest)
    assert checked.returncode == 0, checked.stderr

    with open(manifest) as f:
        service.route(uf.MANIFEST_PATH, f.read(), "application/json")
    service.route(PACKAGE_PATH, package, "application/gzip")
    applications = os.path.join(release_dir, "Applications")
    os.makedirs(applications)
    installed = uf.make_bundle(applications, "0.1.1")
    app = subprocess.Popen([os.path.join(installed, "dorvi")], env=desktop.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    try:
        question = uf.find_window(desktop, QUESTION_TITLE, 30)
        assert question, f"no update question; requests: {service.requests}"
        uf.press(desktop, question, "Return")
        assert app.wait(timeout=60) == 0, "the old process ends for the restart"
        assert uf.release_of(installed) == uf.OFFERED_VERSION
    finally:
        uf.kill_group(app.pid)

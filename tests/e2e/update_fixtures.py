"""Update scenarios' pieces: application bundles made at test time, signed update packages
and the update manifest on the fake service.

A Linux bundle is a directory holding the executable `dorvi`, the privileged install helper
`tools/dorvi-install-helper` and the marker `.dorvi-bundle` whose first line is the
application's identifier. Tests start the app from such a bundle in a temporary directory,
so an installation replaces that copy and nothing of the build tree.
"""

import base64
import json
import os
import re
import shutil
import signal
import subprocess
import time

from harness import APP, FIXTURES, wait_until  # noqa: F401  (also used through this module)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The privileged install helper built with the app under test (it trusts the same keys).
HELPER = os.path.join(os.path.dirname(os.path.dirname(APP)), "tools", "install-helper",
                      "dorvi-install-helper") if APP else ""
# The Linux package of the app under test, made by tools/package/make-package.
PACKAGE_DIR = os.path.join(os.path.dirname(os.path.dirname(APP)), "package") if APP else ""
MANIFEST_PATH = "/desktop/latest.json"
# The version the app under test runs; every package offered here is newer.
OFFERED_VERSION = "2.0.0"
RELEASE_FILE = "release.txt"


def identifier():
    """The identifier the app under test was built with."""
    settings = os.path.join(os.path.dirname(os.path.dirname(APP)), "generated", "dorvi",
                            "build_settings.h")
    with open(settings) as f:
        return re.search(r'identifier = "([^"]+)"', f.read()).group(1)


def make_bundle(parent, release, name="Dorvi"):
    """A bundle directory `parent/name` with the test build's executable and a file that
    tells which release it is."""
    bundle = os.path.join(parent, name)
    os.makedirs(os.path.join(bundle, "tools"))
    shutil.copy2(APP, os.path.join(bundle, "dorvi"))
    shutil.copy(HELPER, os.path.join(bundle, "tools", "dorvi-install-helper"))
    os.chmod(os.path.join(bundle, "tools", "dorvi-install-helper"), 0o755)
    with open(os.path.join(bundle, ".dorvi-bundle"), "w") as f:
        f.write(identifier() + "\n")
    with open(os.path.join(bundle, RELEASE_FILE), "w") as f:
        f.write(release + "\n")
    return bundle


def release_of(bundle):
    with open(os.path.join(bundle, RELEASE_FILE)) as f:
        return f.read().strip()


def make_package(bundle, out_path):
    """A gzip-compressed tar of `bundle` with the bundle directory as its one top entry."""
    subprocess.run(["tar", "-C", os.path.dirname(bundle), "-czf", out_path,
                    os.path.basename(bundle)], check=True, timeout=60)
    with open(out_path, "rb") as f:
        return f.read()


def sign(package_path, version=OFFERED_VERSION, secret_key=None):
    """The base64 text of a minisign signature of the file, with the trusted comment
    fields timestamp, file and version separated by TAB characters (no version field when
    `version` is None)."""
    secret_key = secret_key or os.path.join(FIXTURES, "update.key")
    fields = [f"timestamp:{int(time.time())}", f"file:{os.path.basename(package_path)}"]
    if version is not None:
        fields.append(f"version:{version}")
    comment = "\t".join(fields)
    signature = package_path + ".minisig"
    subprocess.run(["minisign", "-S", "-s", secret_key, "-m", package_path, "-x", signature,
                    "-t", comment], check=True, timeout=30, stdin=subprocess.DEVNULL,
                   capture_output=True)
    with open(signature, "rb") as f:
        return base64.b64encode(f.read()).decode()


def make_key_pair(directory):
    """Another minisign key pair, without a password; returns the secret key's path."""
    public, secret = os.path.join(directory, "other.pub"), os.path.join(directory, "other.key")
    subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True,
                   timeout=30, stdin=subprocess.DEVNULL, capture_output=True)
    return secret


def serve_update(service, package_bytes, signature, version=OFFERED_VERSION):
    """Announces `version` for this platform and serves its package."""
    package_path = f"/desktop/dorvi-{version}.tar.gz"
    manifest = {
        "version": "v" + version,
        "notes": "Test release",
        "pub_date": "2024-05-01T10:00:00Z",
        "platforms": {
            "linux-x86_64": {"url": f"https://dorvi.test{package_path}",
                             "signature": signature},
            "darwin-x86_64": {"url": "https://dorvi.test/desktop/other.tar.gz",
                              "signature": signature},
        },
    }
    service.route(MANIFEST_PATH, json.dumps(manifest), "application/json")
    service.route(package_path, package_bytes, "application/gzip")
    return package_path


def count_requests(service, path):
    return sum(1 for p in list(service.requests) if p.split("?")[0] == path)


def wait_for_finished_checks(service, count, timeout=30):
    """Waits until the app has read `count` answers to the manifest to the end and closed
    their connections: a pass is then past its request. Until then a Check for Updates…
    is answered by that very pass (by design), so a test that wants a pass of the user's
    own waits here first. What is left of the pass after the close (reading the manifest
    and the rollout share) takes microseconds, against the milliseconds a request of the
    test takes to reach the app."""
    assert wait_until(lambda: service.closed_count(MANIFEST_PATH) >= count, timeout), \
        f"the app did not finish {count} update check(s) within {timeout}s; " \
        f"requests: {service.requests}"


def find_window(desktop, title, timeout):
    """The id of a visible window whose name is exactly `title`, or None."""
    def search():
        out = desktop.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").stdout
        ids = out.split()
        return ids[-1] if ids else None
    return wait_until(search, timeout)


def press(desktop, window, *keys):
    """Focuses `window` and types `keys` through the X test extension, as a user would."""
    desktop.run("xdotool", "windowfocus", "--sync", window)
    for key in keys:
        desktop.run("xdotool", "key", "--clearmodifiers", key)
        time.sleep(0.2)


def click_button(desktop, window, index, count):
    """Clicks button `index` of `count` in the dialog's bottom row: right-aligned, 24 px
    from the edges, 12 px apart, each as wide as the widest (104 px for short English
    labels such as Install and Later, which fit the buttons' minimum width)."""
    width, height = desktop.geometry(window)
    button, gap, margin = 104, 12, 24
    right_of_button = width - margin - (count - 1 - index) * (button + gap)
    x = right_of_button - button // 2
    desktop.run("xdotool", "mousemove", "--window", window, str(x), str(height - margin - 16),
                "click", "1")


def processes_in_group(pgid):
    """Process ids of the group `pgid` with the path of their executables."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.getpgid(int(entry)) != pgid:
                continue
            found[int(entry)] = os.readlink(f"/proc/{entry}/exe")
        except (OSError, ProcessLookupError):
            continue
    return found


def kill_group(pgid):
    """Stops the app's process group by its id: the first app, the one it relaunched and
    their web processes."""
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    wait_until(lambda: not processes_in_group(pgid), 5)

"""Smoke test of the demo (tests/demo): its service starts with a signed update, the app
reaches the demo dashboard with the page scripts and the global API in place, and cutting
the demo's network brings up the offline cover."""

import json
import os
import sys
import time

import pytest

from harness import APP, FIXTURES

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
import network  # noqa: E402
from demo_service import DemoService, bundle_archive  # noqa: E402


@pytest.fixture
def demo():
    # The demo's network as the demo runner makes it (tests/e2e/run already gives the
    # namespace the same default route, so nothing is taken away afterwards).
    network.bring_up()
    service = DemoService(bundle_archive(APP, "test.dorvi.desktop"),
                          os.path.join(FIXTURES, "update.key")).start()
    yield service
    service.stop()


def test_demo_service_and_app_reach_the_dashboard(demo, desktop, app_factory, artifacts):
    manifest = json.loads(demo.manifest)
    assert manifest["version"] == "0.2.0"
    assert list(manifest["platforms"]) == ["linux-x86_64"]

    app_factory()
    facts = demo.wait_report("dashboard", timeout=30)["data"]
    assert (facts["api"], facts["download"], facts["offline"]) == (True, True, True)
    desktop.screenshot(os.path.join(artifacts, "demo-dashboard.png"))

    demo.set_offline(True)
    time.sleep(8)
    demo.set_offline(False)
    seen = demo.wait_report("network", timeout=30)["data"]
    assert seen == {"online": True, "coverSeen": True}

"""Staged rollout end to end: the real app against the fake service's manifest with a
"rollout" share. The checks the app makes by itself ask only when this install's bucket (kept
in its state folder) is below the percentage; Check for Updates… offers the release whatever
the share. The question comes before any download, so no package is needed here."""

import json
import os
import stat
import time

import pytest

import native_ui as ui
import update_fixtures as uf

QUESTION_TITLE = "Update available"
CHECK_TITLE = "Check for Updates"
PACKAGE_URL = f"https://dorvi.test/desktop/dorvi-{uf.OFFERED_VERSION}.tar.gz"


def serve_manifest(service, rollout=None, entry_rollout=None):
    """Announces the offered version for this platform with the given "rollout" values at
    the top level and in the platform entry (None: no key)."""
    entry = {"url": PACKAGE_URL, "signature": "c2lnbmF0dXJl"}
    if entry_rollout is not None:
        entry["rollout"] = entry_rollout
    manifest = {"version": uf.OFFERED_VERSION, "platforms": {"linux-x86_64": entry}}
    if rollout is not None:
        manifest["rollout"] = rollout
    service.route(uf.MANIFEST_PATH, json.dumps(manifest), "application/json")


def bucket_file(desktop):
    return os.path.join(desktop.home, ".local", "state", uf.identifier(), "rollout-bucket")


def checks(service):
    return uf.count_requests(service, uf.MANIFEST_PATH)


def start_and_wait_for_first_check(service, desktop, app_factory):
    app = app_factory()
    desktop.window_id("Dorvi")
    uf.wait_until(lambda: checks(service) >= 1, 30, "no update check at start")
    uf.wait_for_finished_checks(service, 1)
    return app


def check_for_updates(desktop, service, timeout=30):
    """Check for Updates…, asked for over the session bus, until a pass of its own asks the
    server: the barrier after a pass the app made by itself (called once that pass is past
    its request). A question left open by that pass would answer every request, and no
    second check would come."""
    before = checks(service)
    deadline = time.time() + timeout
    while checks(service) == before:
        assert time.time() < deadline, \
            f"Check for Updates ran no pass of its own within {timeout}s (a question open?)"
        ui.activate_action(desktop, "check-for-updates")
        uf.wait_until(lambda: checks(service) > before, 1)


def wait_for_question(desktop, service):
    window = uf.find_window(desktop, QUESTION_TITLE, 30)
    assert window, f"no update question; requests: {service.requests}"
    return window


def test_a_share_of_nobody_asks_nothing_until_the_user_checks(service, desktop, app_factory):
    serve_manifest(service, rollout={"percentage": 0})
    start_and_wait_for_first_check(service, desktop, app_factory)

    check_for_updates(desktop, service)
    wait_for_question(desktop, service)
    assert checks(service) == 2, "the question came from the user's check"
    assert not os.path.exists(bucket_file(desktop)), "no bucket is drawn for a share of nobody"


@pytest.mark.parametrize("bucket,asked", [(9, True), (10, False)], ids=["bucket-9", "bucket-10"])
def test_the_install_is_asked_when_its_bucket_is_below_the_percentage(
        service, desktop, app_factory, bucket, asked):
    os.makedirs(os.path.dirname(bucket_file(desktop)))
    with open(bucket_file(desktop), "w") as f:
        f.write(f"{bucket}\n")
    serve_manifest(service, rollout={"percentage": 10})
    start_and_wait_for_first_check(service, desktop, app_factory)

    if asked:
        wait_for_question(desktop, service)
        assert checks(service) == 1, "asked by the check at start"
    else:
        check_for_updates(desktop, service)
        wait_for_question(desktop, service)
        assert checks(service) == 2, "asked only when the user checked"
    with open(bucket_file(desktop)) as f:
        assert f.read() == f"{bucket}\n", "a kept bucket is used as it is"


def test_the_bucket_is_drawn_once_and_survives_a_restart(service, desktop, app_factory):
    # The platform entry's own share replaces the top level's.
    serve_manifest(service, rollout={"percentage": 0}, entry_rollout={"percentage": 50})
    first = start_and_wait_for_first_check(service, desktop, app_factory)
    path = bucket_file(desktop)
    text = uf.wait_until(lambda: os.path.exists(path) and open(path).read(), 10,
                         "no bucket was kept")
    bucket = int(text)
    assert 0 <= bucket <= 99 and text == f"{bucket}\n", text
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    # Asked exactly when the drawn bucket is in the share; Check for Updates… settles it.
    if bucket >= 50:
        check_for_updates(desktop, service)
    wait_for_question(desktop, service)
    uf.kill_group(first.proc.pid)
    # The barrier: the X server may list the ended app's question for a moment, and the
    # next start's question must be its own.
    uf.wait_until(lambda: uf.find_window(desktop, QUESTION_TITLE, 0) is None, 10,
                  "the first app's question did not go with it")

    # The next start finds the same bucket: with the share just above it, the start asks.
    serve_manifest(service, rollout={"percentage": 0}, entry_rollout={"percentage": bucket + 1})
    before = checks(service)
    app_factory()
    desktop.window_id("Dorvi")
    wait_for_question(desktop, service)
    assert checks(service) == before + 1, "asked by the check at start"
    with open(path) as f:
        assert f.read() == text, "the bucket was drawn again"


def test_a_malformed_share_offers_the_release_to_no_one(service, desktop, app_factory):
    serve_manifest(service, rollout={"percentage": "50"})
    start_and_wait_for_first_check(service, desktop, app_factory)

    check_for_updates(desktop, service)
    answer = uf.wait_until(lambda: uf.find_window(desktop, CHECK_TITLE, 0)
                           or uf.find_window(desktop, QUESTION_TITLE, 0), 30,
                           "no answer to Check for Updates")
    assert answer == uf.find_window(desktop, CHECK_TITLE, 0), "the release was offered"
    assert not uf.find_window(desktop, QUESTION_TITLE, 0)

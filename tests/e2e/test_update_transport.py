"""The update check stays on HTTPS: a manifest request that the server (or anyone on the
path) redirects to plain HTTP is not followed, so nothing is fetched in the clear and no
question comes of it."""

import native_ui as ui
import update_fixtures as uf

CHECK_TITLE = "Check for Updates"
QUESTION_TITLE = "Update available"
PLAIN_PATH = "/desktop/over-plain-http.json"


def redirect_to_plain_http(request):
    request.send_response(302)
    request.send_header("Location", "http://dorvi.test" + PLAIN_PATH)
    request.send_header("Content-Length", "0")
    request.end_headers()


def test_a_manifest_redirected_to_plain_http_is_not_fetched(service, desktop, app_factory):
    ui.start_window_manager(desktop)
    # A valid offer of a newer version, reachable only over plain HTTP.
    uf.serve_update(service, b"package", "c2lnbmF0dXJl")
    manifest = service.routes[(None, uf.MANIFEST_PATH)][0]
    service.route(PLAIN_PATH, manifest, "application/json")
    service.route(uf.MANIFEST_PATH, redirect_to_plain_http)
    app_factory()
    desktop.window_id("Dorvi")
    assert uf.wait_until(lambda: uf.count_requests(service, uf.MANIFEST_PATH) == 1, 30)
    uf.wait_for_finished_checks(service, 1)

    # The barrier: Check for Updates runs a pass of its own only after the silent one has
    # ended, and says it could not check.
    ui.activate_action(desktop, "check-for-updates")
    assert uf.find_window(desktop, CHECK_TITLE, 30), "Check for Updates gave no answer"
    assert uf.count_requests(service, uf.MANIFEST_PATH) == 2
    assert not service.seen(PLAIN_PATH), "the manifest was fetched over plain HTTP"
    assert not uf.find_window(desktop, QUESTION_TITLE, 0)

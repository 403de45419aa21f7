"""An update server that answers without end (a chunked body that never stops) cannot fill the
app's memory: the manifest of the silent start-up pass and the package after Install are both
cut off at their limits, the pass ends silently, and the app keeps running."""

import threading

import update_fixtures as uf
from test_update import check_again, update_app, wait_for_question, workdir  # noqa: F401

MIB = 1 << 20
# What the test server sends at most: far past both limits, and far past the growth allowed.
SEND_AT_MOST = 400 * MIB
ALLOWED_GROWTH = 100 * MIB


class EndlessBody:
    """A route that holds its answer until `go`, then sends "[" and spaces in chunks without a
    length, until the client goes or SEND_AT_MOST is reached. `done` is set once it has
    stopped, with `sent` bytes sent and `client_left` saying who stopped."""

    def __init__(self):
        self.requested = threading.Event()
        self.go = threading.Event()
        self.done = threading.Event()
        self.sent = 0
        self.client_left = False

    def __call__(self, request):
        self.requested.set()
        self.go.wait(60)
        request.send_response(200)
        request.send_header("Content-Type", "application/octet-stream")
        request.send_header("Transfer-Encoding", "chunked")
        request.end_headers()
        block = b" " * (256 * 1024)
        try:
            request.wfile.write(b"1\r\n[\r\n")
            while self.sent < SEND_AT_MOST:
                request.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
                self.sent += len(block)
            request.wfile.write(b"0\r\n\r\n")
            request.wfile.flush()
        except OSError:
            self.client_left = True
        finally:
            request.close_connection = True
            self.done.set()


def peak_rss(pid):
    """The process's peak resident memory so far (VmHWM), in bytes."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM")


def stream_and_measure(app_pid, body):
    """Lets `body` stream once the app asked for it; the growth of the app's peak memory
    while it did."""
    assert body.requested.wait(60), "the app never asked"
    before = peak_rss(app_pid)
    body.go.set()
    assert body.done.wait(120), "the transfer did not end"
    return peak_rss(app_pid) - before


def test_an_endless_manifest_is_cut_off_and_the_pass_ends(service, desktop, update_app):
    body = EndlessBody()
    service.route(uf.MANIFEST_PATH, body)
    app = update_app.start()
    desktop.window_id("Dorvi")
    growth = stream_and_measure(app.pid, body)
    assert body.client_left, f"the app read all {body.sent} bytes"
    assert body.sent < 64 * MIB
    assert growth < ALLOWED_GROWTH, f"peak memory grew by {growth // MIB} MiB"
    # The pass ended silently; the app still runs, and a check of the user's own reads the
    # manifest the server now serves (the barrier: passes never overlap, so this one runs
    # only after the cut-off one has ended).
    assert app.poll() is None
    uf.serve_update(service, update_app.package, update_app.signature)
    check_again(desktop, service)


def test_an_endless_package_is_cut_off_after_install(service, desktop, update_app):
    uf.serve_update(service, update_app.package, update_app.signature)
    body = EndlessBody()
    package_path = f"/desktop/dorvi-{uf.OFFERED_VERSION}.tar.gz"
    service.route(package_path, body)
    app = update_app.start()
    desktop.window_id("Dorvi")
    question = wait_for_question(desktop, service)
    uf.press(desktop, question, "Return")
    growth = stream_and_measure(app.pid, body)
    assert body.client_left, f"the app read all {body.sent} bytes"
    assert body.sent < 64 * MIB
    assert growth < ALLOWED_GROWTH, f"peak memory grew by {growth // MIB} MiB"
    # Nothing was installed and the app goes on; the failed pass turned nothing down, so a
    # check of the user's own asks about the same version again.
    check_again(desktop, service)
    assert uf.release_of(update_app.installed) == "0.1.1"
    assert app.poll() is None

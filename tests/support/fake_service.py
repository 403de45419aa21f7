"""The fake Dorvi service: HTTPS on 127.0.0.1:443 (and, unless told otherwise, the same
routes over plain HTTP on port 80) for dorvi.test and the other test hosts.

Used inside the private namespaces of tests/support/namespaces.sh, where the test hosts
resolve to loopback and the test CA that signed `server.pem` is trusted. The end-to-end
tests, the demo and the benchmarks all serve through this one class:

  route(path, body_or_handler, host=None)  what a path answers (no host: every host that
                                            has no route of its own for the path); a
                                            handler gets the request and answers itself
  page(path, html)                          an HTML page with REPORT_JS and ASK_JS
  wait_report(kind)                         observations that pages post with `report(...)`
                                            (held until a page that started unseen is
                                            shown) or `reportNow(...)`, with the time they
                                            `arrived` (monotonic clock)
  requests, seen(path)                      every request's path, in order of arrival
  first(path), reset()                      when a path was first asked for (monotonic
                                            clock), for timing; reset() forgets the log
  robots                                    how /robots.txt answers: "ok", "hang", "error"
                                            (HTTP 500), "refuse" (connection closed),
                                            "slow" (ok, a second late) or "held" (once
                                            `robots_gate` is set, as `robots` says then)
  route_under(prefix, handler, host=None)   a handler for every path below a folder
                                            ("/status/") that has no route of its own
  serve_update_files(docroot)               the update server's routes (see below)

With `request_log`, every request is appended to that file as one JSON line
{"path": ..., "headers": {...}}, for tests in another process to read.

The updater's protocol tests run it as a program of its own, one server per port:
  fake_service.py --port N [--cert FILE --key FILE] --update-files DIR --request-log FILE
(plain HTTP without --cert) serves only the update routes of serve_update_files:
  /status/<code>        that status with a short body (none for 204)
  /file/<name>          a file from DIR with Content-Length
  /nolength/<name>      a file from DIR without Content-Length (the body ends with the
                        connection)
  /redirect/<n>         302 to /redirect/<n-1>; /redirect/0 serves DIR/manifest.json
  /to/<port>/<path>     302 to http://dl.dorvi.test:<port>/<path> (a hop down to plain HTTP)
  /notjson              200 with a body that is not JSON
  /slow/<ms>            waits, then 204
  /endless              200, chunked, "[" and then spaces without end (until the client goes)
  /trickle/<ms>         200, chunked, one space every <ms> milliseconds without end
  /claims/<n>           200 with Content-Length <n> and a body that never comes
  /u/...                204 (for template paths; the path is in the request log)
"""

import argparse
import http.server
import json
import os
import queue
import socketserver
import ssl
import threading
import time

HOST = "dorvi.test"
# Where the test certificate and its key are, unless the service is told.
CERTIFICATES = os.environ.get("DORVI_E2E_FIXTURES", "")

# Posts an observation to the fake service; usable from any page of the test host.
REPORT_JS = """
<script>
window.reportNow = function (kind, data) {
  var body = JSON.stringify({kind: kind, data: data, url: location.href});
  return fetch('https://dorvi.test/report', {method: 'POST', mode: 'no-cors', body: body});
};
// A page that starts unseen (the app loads the dashboard while its startup check runs)
// reports once it is shown, so a report always means a page the user can see and act on;
// reportNow() tells at once, whenShown(act) acts once shown.
(function () {
  var waiting = document.visibilityState === 'hidden' ? [] : null;
  if (waiting) {
    document.addEventListener('visibilitychange', function flush() {
      if (document.visibilityState === 'hidden') return;
      document.removeEventListener('visibilitychange', flush);
      var held = waiting;
      waiting = null;
      held.forEach(function (send) { send(); });
    });
  }
  window.report = function (kind, data) {
    if (!waiting) return reportNow(kind, data);
    return new Promise(function (resolve) {
      waiting.push(function () { resolve(reportNow(kind, data)); });
    });
  };
  // Runs `act` once the page is shown (at once when it is), for a page that acts as a user
  // would only on a page the user can see.
  window.whenShown = function (act) {
    if (!waiting) return act();
    waiting.push(act);
  };
})();
</script>
"""

# Calls the page bridge and settles as {ok: answer}, {error: text} or, after `ms`
# milliseconds without an answer, {none: true}. `askAll(table)` does so for a list of
# [command, args] pairs, one after the other.
ASK_JS = """
<script>
window.settle = function (promise, ms) {
  return new Promise(function (resolve) {
    var timer = setTimeout(function () { resolve({none: true}); }, ms || 3000);
    Promise.resolve(promise).then(
      function (value) { clearTimeout(timer); resolve({ok: value === undefined ? null : value}); },
      function (error) { clearTimeout(timer); resolve({error: String(error)}); });
  });
};
window.ask = function (cmd, args, ms) {
  try {
    return settle(window.__dorviInvoke(cmd, args), ms);
  } catch (e) {
    return Promise.resolve({thrown: String(e)});
  }
};
window.askAll = async function (table) {
  var answers = [];
  for (var i = 0; i < table.length; i++) answers.push(await ask(table[i][0], table[i][1]));
  return answers;
};
</script>
"""


class FakeService:
    def __init__(self, certificates=None, plain_http=True, log_errors=True, https_port=443,
                 http_port=80, certificate=None, request_log=None):
        """`certificates`: the folder holding server.pem and server.key (default: the
        DORVI_E2E_FIXTURES folder); `certificate`: a (certificate file, key file) pair
        instead. `plain_http`: also serve plain HTTP. `https_port`, `http_port`: where (None:
        no HTTPS). `log_errors`: print the traceback of a request that failed (a benchmark
        that kills its clients mid-request turns it off). `request_log`: the file every
        request is appended to as a JSON line."""
        self.certificates = certificates or CERTIFICATES
        self.certificate = certificate or (os.path.join(self.certificates, "server.pem"),
                                           os.path.join(self.certificates, "server.key"))
        self.plain_http = plain_http
        self.https_port = https_port
        self.http_port = http_port
        self.log_errors = log_errors
        self.request_log = request_log
        self.routes = {}
        self.folders = {}  # (host, prefix) -> handler, for route_under
        self.reports = queue.Queue()
        self.held = []  # reports read while waiting for another kind
        self.requests = []  # paths with their queries, in order of arrival
        self.times = []  # (monotonic time, path without query), in order of arrival
        # Paths (without query) whose connection the client closed after their answer, in
        # order: the barrier for "the client has read the whole answer and is done with it".
        self.closed = []
        self.robots = "ok"
        self.robots_gate = threading.Event()  # lets "held" probes through once set
        self._lock = threading.Lock()
        self._servers = []

    def route(self, path, body, content_type="text/html; charset=utf-8", status=200, host=None):
        """Serves `body` (str, bytes, or a handler(request) -> None) at `path` on `host`, or
        on every host that has no route of its own for `path`."""
        self.routes[(host, path)] = (body, content_type, status)

    def route_under(self, prefix, handler, host=None):
        """Answers every path below the folder `prefix` (e.g. "/status/") that has no route
        of its own with `handler(request, rest)`, where `rest` is the path after `prefix`."""
        self.folders[(host, prefix)] = handler

    def serve_update_files(self, docroot):
        """The update server's routes (see the module's text) over the files of `docroot`."""
        for prefix, handler in _update_routes(docroot).items():
            self.route_under(prefix, handler)

    def page(self, path, html, host=None):
        self.route(path, "<!DOCTYPE html><html><head>" + REPORT_JS + ASK_JS + "</head><body>" +
                   html + "</body></html>", host=host)

    def wait_report(self, kind, timeout=20):
        """The oldest report of `kind` not taken yet; reports of other kinds wait for their
        own turn."""
        for i, item in enumerate(self.held):
            if item.get("kind") == kind:
                return self.held.pop(i)
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                item = self.reports.get(timeout=max(0.05, deadline - time.time()))
            except queue.Empty:
                break
            if item.get("kind") == kind:
                return item
            self.held.append(item)
        raise AssertionError(f"no report {kind!r} within {timeout}s; requests: {self.requests}")

    def seen(self, path):
        return any(p.split("?")[0] == path for p in list(self.requests))

    def first(self, path):
        """The monotonic time of the first request for `path` since the last reset, or
        None."""
        with self._lock:
            return next((t for t, p in self.times if p == path), None)

    def closed_count(self, path):
        """How many answers to `path` the client read to the end before closing their
        connection."""
        with self._lock:
            return self.closed.count(path)

    def reset(self):
        """Forgets the requests seen so far."""
        with self._lock:
            self.requests.clear()
            self.times.clear()
            self.closed.clear()

    def _record(self, path, headers):
        at = time.monotonic()
        with self._lock:
            self.requests.append(path)
            self.times.append((at, path.split("?")[0]))
            if self.request_log:
                with open(self.request_log, "a", encoding="utf-8") as log:
                    log.write(json.dumps({"path": path, "headers": dict(headers.items())}) + "\n")

    def _folder_route(self, host, path):
        """The handler of the deepest folder route above `path`, with the rest of the path."""
        for wanted in (host, None):
            found = [(prefix, handler) for (h, prefix), handler in self.folders.items()
                     if h == wanted and path.startswith(prefix)]
            if found:
                prefix, handler = max(found, key=lambda item: len(item[0]))
                return handler, path[len(prefix):]
        return None, None

    def start(self):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                self.answered = []  # the paths answered on this connection

            def finish(self):
                # Called once the client has closed the connection (or it broke).
                try:
                    super().finish()
                finally:
                    with service._lock:
                        service.closed.extend(self.answered)

            def _answer(self, status, body, content_type):
                data = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)

            def _serve(self):
                path = self.path.split("?")[0]
                if path == "/robots.txt":
                    mode = service.robots
                    if mode == "held":
                        # Answers as `robots` says once let through ("held" again: ok).
                        service.robots_gate.wait(30)
                        mode = service.robots
                    if mode == "hang":
                        time.sleep(30)
                        return
                    if mode == "refuse":
                        self.close_connection = True
                        return
                    if mode == "slow":
                        time.sleep(1)
                    return self._answer(500 if mode == "error" else 200, "User-agent: *\n",
                                        "text/plain")
                host = (self.headers.get("Host") or "").split(":")[0].lower()
                found = service.routes.get((host, path)) or service.routes.get((None, path))
                if not found:
                    handler, rest = service._folder_route(host, path)
                    if handler:
                        return handler(self, rest)
                    return self._answer(404, "not found", "text/plain")
                body, content_type, status = found
                if callable(body):
                    return body(self)
                return self._answer(status, body, content_type)

            def do_GET(self):
                service._record(self.path, self.headers)
                self._serve()
                self.answered.append(self.path.split("?")[0])

            do_HEAD = do_GET

            def do_POST(self):
                service._record(self.path, self.headers)
                length = int(self.headers.get("Content-Length", "0"))
                data = self.rfile.read(length)
                if self.path == "/report":
                    try:
                        item = json.loads(data)
                        if isinstance(item, dict):
                            item["arrived"] = time.monotonic()
                        service.reports.put(item)
                    except ValueError:
                        pass
                    return self._answer(204, b"", "text/plain")
                return self._serve()

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                if service.log_errors:
                    super().handle_error(request, client_address)

        if self.https_port is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*self.certificate)
            secure = Server(("127.0.0.1", self.https_port), Handler)
            secure.socket = context.wrap_socket(secure.socket, server_side=True)
            self._servers.append(secure)
        if self.plain_http:
            # The same routes over plain HTTP, for pages that must not count as the service.
            self._servers.append(Server(("127.0.0.1", self.http_port), Handler))
        for server in self._servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return self

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers = []


def _then_forever(first, block):
    yield first
    while True:
        yield block


def _update_routes(docroot):
    """The update server's folder routes over the files of `docroot`."""

    def read(name):
        with open(os.path.join(docroot, os.path.basename(name)), "rb") as f:
            return f.read()

    def empty(request, status, headers=()):
        request.send_response(status)
        for name, value in headers:
            request.send_header(name, value)
        if status != 204:
            request.send_header("Content-Length", "0")
        request.end_headers()

    def status(request, rest):
        code = int(rest)
        if code == 204:
            return empty(request, 204)
        request._answer(code, b"status page", "text/plain")

    def file(request, rest):
        kind = "application/json" if rest.endswith(".json") else "application/octet-stream"
        request._answer(200, read(rest), kind)

    def no_length(request, rest):
        # The body ends where the connection does: over TLS with the close_notify alert, which
        # tells the end of the body from a connection cut short (a client that checks, as
        # Debian 13's curl does, refuses a body that ends without it).
        request.send_response(200)
        request.send_header("Content-Type", "application/octet-stream")
        request.send_header("Connection", "close")
        request.close_connection = True
        request.end_headers()
        request.wfile.write(read(rest))
        if isinstance(request.connection, ssl.SSLSocket):
            request.connection.settimeout(10)
            try:
                request.connection.unwrap()
            except (OSError, ValueError):
                pass  # the client closed first: it has the whole body either way

    def redirect(request, rest):
        hops = int(rest)
        if hops == 0:
            return request._answer(200, read("manifest.json"), "application/json")
        empty(request, 302, [("Location", f"/redirect/{hops - 1}")])

    def down_to_plain_http(request, rest):
        port, _, path = rest.partition("/")
        empty(request, 302, [("Location", f"http://dl.dorvi.test:{port}/{path}")])

    def slow(request, rest):
        time.sleep(int(rest) / 1000.0)
        empty(request, 204)

    def chunked(request, pieces):
        # A body without a length that goes on until the client closes the connection.
        request.send_response(200)
        request.send_header("Content-Type", "application/octet-stream")
        request.send_header("Transfer-Encoding", "chunked")
        request.end_headers()
        try:
            for piece in pieces:
                request.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                request.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            request.close_connection = True

    def endless(request, rest):
        block = b" " * 65536
        chunked(request, _then_forever(b"[", block))

    def trickle(request, rest):
        pause = int(rest) / 1000.0

        def spaces():
            while True:
                time.sleep(pause)
                yield b" "
        chunked(request, spaces())

    def claims(request, rest):
        request.send_response(200)
        request.send_header("Content-Type", "application/octet-stream")
        request.send_header("Content-Length", rest)
        request.end_headers()
        request.wfile.flush()
        time.sleep(30)  # the client must give up on the announced size, not on a closed line
        request.close_connection = True

    return {
        "/endless": endless,
        "/trickle/": trickle,
        "/claims/": claims,
        "/status/": status,
        "/file/": file,
        "/nolength/": no_length,
        "/redirect/": redirect,
        "/to/": down_to_plain_http,
        "/notjson": lambda request, rest: request._answer(200, b"<html>not json</html>",
                                                          "text/html"),
        "/slow/": slow,
        "/u/": lambda request, rest: empty(request, 204),
    }


def main():
    parser = argparse.ArgumentParser(description="The fake service as an update server.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", help="certificate file; without it, plain HTTP")
    parser.add_argument("--key")
    parser.add_argument("--update-files", required=True, help="the folder /file/ serves")
    parser.add_argument("--request-log", required=True)
    args = parser.parse_args()
    tls = bool(args.cert)
    service = FakeService(plain_http=not tls,
                          https_port=args.port if tls else None, http_port=args.port,
                          certificate=(args.cert, args.key) if tls else None,
                          request_log=args.request_log)
    service.serve_update_files(args.update_files)
    service.start()
    threading.Event().wait()  # until the test stops it


if __name__ == "__main__":
    main()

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
  requests, seen(path)                      every request's path, in order of arrival
  first(path), reset()                      when a path was first asked for (monotonic
                                            clock), for timing; reset() forgets the log
  robots                                    how /robots.txt answers: "ok", "hang", "error"
                                            (HTTP 500) or "refuse" (connection closed)
"""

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
window.report = function (kind, data) {
  var body = JSON.stringify({kind: kind, data: data, url: location.href});
  return fetch('https://dorvi.test/report', {method: 'POST', mode: 'no-cors', body: body});
};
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
    def __init__(self, certificates=None, plain_http=True, log_errors=True):
        """`certificates`: the folder holding server.pem and server.key (default: the
        DORVI_E2E_FIXTURES folder). `plain_http`: also serve on port 80. `log_errors`: print
        the traceback of a request that failed (a benchmark that kills its clients
        mid-request turns it off)."""
        self.certificates = certificates or CERTIFICATES
        self.plain_http = plain_http
        self.log_errors = log_errors
        self.routes = {}
        self.reports = queue.Queue()
        self.held = []  # reports read while waiting for another kind
        self.requests = []  # paths with their queries, in order of arrival
        self.times = []  # (monotonic time, path without query), in order of arrival
        self.robots = "ok"
        self._lock = threading.Lock()
        self._servers = []

    def route(self, path, body, content_type="text/html; charset=utf-8", status=200, host=None):
        """Serves `body` (str, bytes, or a handler(request) -> None) at `path` on `host`, or
        on every host that has no route of its own for `path`."""
        self.routes[(host, path)] = (body, content_type, status)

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

    def reset(self):
        """Forgets the requests seen so far."""
        with self._lock:
            self.requests.clear()
            self.times.clear()

    def _record(self, path):
        at = time.monotonic()
        with self._lock:
            self.requests.append(path)
            self.times.append((at, path.split("?")[0]))

    def start(self):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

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
                    if mode == "hang":
                        time.sleep(30)
                        return
                    if mode == "refuse":
                        self.close_connection = True
                        return
                    return self._answer(500 if mode == "error" else 200, "User-agent: *\n",
                                        "text/plain")
                host = (self.headers.get("Host") or "").split(":")[0].lower()
                found = service.routes.get((host, path)) or service.routes.get((None, path))
                if not found:
                    return self._answer(404, "not found", "text/plain")
                body, content_type, status = found
                if callable(body):
                    return body(self)
                return self._answer(status, body, content_type)

            def do_GET(self):
                service._record(self.path)
                self._serve()

            do_HEAD = do_GET

            def do_POST(self):
                service._record(self.path)
                length = int(self.headers.get("Content-Length", "0"))
                data = self.rfile.read(length)
                if self.path == "/report":
                    try:
                        service.reports.put(json.loads(data))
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

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.certificates, "server.pem"),
                                os.path.join(self.certificates, "server.key"))
        secure = Server(("127.0.0.1", 443), Handler)
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        self._servers.append(secure)
        if self.plain_http:
            # The same routes over plain HTTP, for pages that must not count as the service.
            self._servers.append(Server(("127.0.0.1", 80), Handler))
        for server in self._servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return self

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers = []

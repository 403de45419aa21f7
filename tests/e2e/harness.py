"""End-to-end harness: the real Dorvi binary in a real X window against a fake service.

Runs inside the namespaces that tests/e2e/run sets up: dorvi.test resolves to 127.0.0.1 and
its certificate is trusted. A test uses three pieces:

  FakeService  an HTTPS server on port 443 (and plain HTTP on port 80) for dorvi.test and the
               other test hosts. Pages are
               registered per test with `route(path, body_or_handler, host=None)` (no host:
               every host); pages send observations with `report(...)`
               (the `REPORT_JS` helper posts JSON to /report) and the test reads them with
               `wait_report(kind)`. `robots` chooses how /robots.txt answers: "ok", "hang",
               "error" (HTTP 500) or "refuse" (connection closed).
  Desktop      a private Xvfb display and D-Bus session with a temporary HOME (and a
               Downloads folder); `screenshot()`, `key()`, `window_id()`, `geometry()`,
               `spawn()` for further processes on it (desktop_services.py).
  DorviApp     the app process on that desktop: `wait_exit()`, `kill()`.

Every process started here is bounded in time and stopped by its process id.
"""

import http.server
import json
import os
import queue
import shutil
import signal
import socketserver
import ssl
import subprocess
import tempfile
import threading
import time

from PIL import Image

APP = os.environ.get("DORVI_E2E_APP", "")
FIXTURES = os.environ.get("DORVI_E2E_FIXTURES", "")
VERSION = os.environ.get("DORVI_E2E_VERSION", "")  # the version the app under test was built as
HOST = "dorvi.test"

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


def wait_until(predicate, timeout, what=None, interval=0.1):
    """Polls `predicate` until it gives a true value, and returns that value. When `timeout`
    seconds pass first: with `what`, the test fails saying what never happened; without, the
    predicate's last value is returned (for `assert wait_until(...)` and its negation)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    value = predicate()
    if not value and what is not None:
        raise AssertionError(f"{what} within {timeout}s")
    return value


class FakeService:
    def __init__(self):
        self.routes = {}
        self.reports = queue.Queue()
        self.held = []  # reports read while waiting for another kind
        self.requests = []
        self.robots = "ok"
        self._server = None
        self._plain = None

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
        return any(p.split("?")[0] == path for p in self.requests)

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

            def do_GET(self):
                service.requests.append(self.path)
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

            do_HEAD = do_GET

            def do_POST(self):
                service.requests.append(self.path)
                length = int(self.headers.get("Content-Length", "0"))
                data = self.rfile.read(length)
                if self.path == "/report":
                    try:
                        service.reports.put(json.loads(data))
                    except ValueError:
                        pass
                    return self._answer(204, b"", "text/plain")
                return self.do_GET()

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(FIXTURES, "server.pem"),
                                os.path.join(FIXTURES, "server.key"))
        self._server = Server(("127.0.0.1", 443), Handler)
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        # The same routes over plain HTTP, for pages that must not count as the service.
        self._plain = Server(("127.0.0.1", 80), Handler)
        threading.Thread(target=self._plain.serve_forever, daemon=True).start()

    def stop(self):
        for server in (self._server, self._plain):
            if server:
                server.shutdown()
                server.server_close()


class Desktop:
    """A private X display and session bus with a temporary HOME."""

    def __init__(self, width=1920, height=1200, lang="en_US.UTF-8"):
        self.home = tempfile.mkdtemp(prefix="dorvi-home-")
        self.downloads = os.path.join(self.home, "Downloads")
        os.makedirs(self.downloads)
        os.makedirs(os.path.join(self.home, ".config"))
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.size = (width, height)
        self.lang = lang
        self.procs = []
        self.env = None

    def start(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{self.size[0]}x{self.size[1]}x24", "-nolisten", "tcp"],
            pass_fds=[write_fd], stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_fd)
        display = b""
        with os.fdopen(read_fd, "rb") as r:
            display = r.readline().strip()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(bus)
        address = bus.stdout.readline().decode().strip()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "DISPLAY": ":" + display.decode(),
            "DBUS_SESSION_BUS_ADDRESS": address,
            "LANG": self.lang,
            "LC_ALL": self.lang,
            "XDG_RUNTIME_DIR": self.home,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        }
        # A sanitizer build of the app gets its settings (tests/e2e/run sets them).
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        return self

    def spawn(self, *argv, stdout=subprocess.DEVNULL):
        """Starts a process on this desktop; it is stopped, by process id, with the desktop
        (before the bus and the display)."""
        proc = subprocess.Popen(argv, env=self.env, stdout=stdout, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def run(self, *argv, timeout=10):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)

    def window_manager(self):
        """Starts openbox on this display, for what only a window manager does: raising,
        focusing, maximizing. Returns once it manages the screen."""
        config = os.path.join(self.home, ".config", "openbox")
        os.makedirs(config, exist_ok=True)
        # No focus-stealing guard beyond openbox's own rules, no desktop margins.
        with open(os.path.join(config, "rc.xml"), "w") as f:
            f.write('<?xml version="1.0"?><openbox_config xmlns="http://openbox.org/3.4/rc">'
                    '<focus><focusNew>yes</focusNew></focus></openbox_config>\n')
        self.spawn("openbox", "--sm-disable", "--config-file", os.path.join(config, "rc.xml"))
        deadline = time.time() + 30
        while time.time() < deadline:
            if "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout:
                return self
            time.sleep(0.1)
        raise AssertionError("openbox did not start")

    def active_window(self):
        """The window that has the focus, as xdotool names it, or None."""
        out = self.run("xdotool", "getactivewindow").stdout.strip()
        return out or None

    def window_id(self, title="Dorvi", timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").stdout
            ids = out.split()
            if ids:
                return ids[-1]
            time.sleep(0.2)
        raise AssertionError(f"no window titled {title!r} within {timeout}s")

    def geometry(self, window):
        info = self.run("xwininfo", "-id", window).stdout
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Width", "Height"):
                if line.startswith(key + ":"):
                    values[key.lower()] = int(line.split(":")[1])
        return values["width"], values["height"]

    def key(self, *keys, window=None):
        args = ["xdotool", "key"]
        if window:
            args += ["--window", window]
        self.run(*(args + list(keys)))

    def screenshot(self, path):
        self.run("import", "-window", "root", path)
        return Image.open(path).convert("RGB")

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        shutil.rmtree(self.home, ignore_errors=True)


class DorviApp:
    def __init__(self, desktop, app=APP, args=()):
        self.desktop = desktop
        self.proc = subprocess.Popen([app, *args], env=desktop.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)

    def wait_exit(self, timeout=20):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the app did not exit in time")
        return self.proc.returncode

    def stderr(self):
        return self.proc.stderr.read() if self.proc.poll() is not None else ""

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=5)

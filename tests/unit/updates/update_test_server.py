#!/usr/bin/env python3
"""Fake update server for the protocol tests: HTTPS (or plain HTTP) on a loopback port.

Routes:
  /status/<code>        that status with a short body (none for 204)
  /file/<name>          a file from --docroot with Content-Length
  /nolength/<name>      a file from --docroot without Content-Length (close-delimited)
  /redirect/<n>         302 to /redirect/<n-1>; /redirect/0 serves docroot/manifest.json
  /to/<port>/<path>     302 to http://dl.dorvi.test:<port>/<path> (a hop down to plain HTTP)
  /notjson              200 with a body that is not JSON
  /slow/<ms>            waits, then 204
  /u/...                204 (template paths; the path is logged)
Every request is appended to --log as one JSON line: {"path": ..., "headers": {...}}.
The process ends by itself after --lifetime seconds.
"""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = None
log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *a):  # quiet
        pass

    def record(self):
        entry = {"path": self.path, "headers": {k: v for k, v in self.headers.items()}}
        with log_lock, open(args.log, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def send_body(self, status, body, content_type="application/octet-stream", length=True):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if body:
            self.wfile.write(body)

    def file(self, name):
        path = os.path.join(args.docroot, os.path.basename(name))
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        self.record()
        parts = self.path.split("?")[0].strip("/").split("/")
        route = parts[0]
        if route == "status":
            code = int(parts[1])
            if code == 204:
                self.send_response(204)
                self.end_headers()
            else:
                self.send_body(code, b"status page", "text/plain")
        elif route == "file":
            self.send_body(200, self.file(parts[1]), "application/json" if parts[1].endswith(".json") else "application/octet-stream")
        elif route == "nolength":
            self.send_body(200, self.file(parts[1]), length=False)
        elif route == "redirect":
            n = int(parts[1])
            if n == 0:
                self.send_body(200, self.file("manifest.json"), "application/json")
            else:
                self.send_response(302)
                self.send_header("Location", "/redirect/%d" % (n - 1))
                self.send_header("Content-Length", "0")
                self.end_headers()
        elif route == "to":
            self.send_response(302)
            self.send_header("Location", "http://dl.dorvi.test:%s/%s" % (parts[1], "/".join(parts[2:])))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif route == "notjson":
            self.send_body(200, b"<html>not json</html>", "text/html")
        elif route == "slow":
            time.sleep(int(parts[1]) / 1000.0)
            self.send_response(204)
            self.end_headers()
        elif route == "u":
            self.send_response(204)
            self.end_headers()
        else:
            self.send_body(404, b"not found", "text/plain")


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--docroot", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--lifetime", type=float, default=60)
    args = p.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()

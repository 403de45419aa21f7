"""The Dorvi demo service: the tests' fake service (tests/support) grown into a small service that
shows every feature of the app.

  /dashboard                the demo dashboard: invoice links that open in new tabs (they
                            become downloads), a blob export, and buttons that show a
                            message dialog, post a notification, set the badge and open an
                            external link
  /invoices/<name>.pdf      small PDF invoices, sent as attachments
  /desktop/latest.json      the update manifest: a newer demo build, signed at start-up
                            with a throw-away minisign key
  /desktop/<package>        that package; once it has been fetched, the manifest answers
                            204 (no update), so the restarted app is not asked again

`set_offline(True)` cuts the network between the app and the service (see network.py).
"""

import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fake_service import HOST, REPORT_JS, FakeService  # noqa: E402

import network  # noqa: E402

UPDATE_VERSION = "0.2.0"

DASHBOARD = """
<style>
  body { font: 15px/1.5 system-ui, sans-serif; margin: 0; background: #FEFBF6; color: #2B2A28; }
  header { background: #2E2C2B; color: #FEFBF6; padding: 16px 32px; display: flex;
           align-items: center; justify-content: space-between; }
  header b { color: #C6A146; }
  main { padding: 24px 32px; display: grid; grid-template-columns: 1fr 1fr; gap: 24px; }
  section { background: #fff; border-radius: 12px; padding: 16px 24px;
            box-shadow: 0 1px 3px rgba(0,0,0,.08); }
  h2 { font-size: 17px; margin: 0 0 12px; }
  table { width: 100%; border-collapse: collapse; }
  td { padding: 6px 0; border-bottom: 1px solid #eee; }
  a { color: #8a6d1f; }
  button { background: #C6A146; color: #fff; border: 0; border-radius: 8px; padding: 8px 14px;
           margin: 0 8px 8px 0; font: inherit; cursor: pointer; }
  #status { grid-column: 1 / 3; color: #6B675F; }
</style>
<header><div><b>Dorvi</b> demo dashboard</div><div id="version"></div></header>
<main>
  <section>
    <h2>Invoices</h2>
    <p>Each link opens in a new tab on the web; in the app it is saved to Downloads.</p>
    <table>
      <tr><td><a id="invoice-1" href="/invoices/INV-2024-017.pdf" target="_blank">INV-2024-017</a></td>
          <td>Acme GmbH</td><td>1,250.00 EUR</td></tr>
      <tr><td><a id="invoice-2" href="/invoices/INV-2024-018.pdf" target="_blank">INV-2024-018</a></td>
          <td>Nordlicht Kft.</td><td>480.00 EUR</td></tr>
      <tr><td><a id="invoice-3" href="/invoices/INV-2024-019.pdf" target="_blank">INV-2024-019</a></td>
          <td>Boğaz Ltd.</td><td>3,900.00 EUR</td></tr>
    </table>
    <p><button id="export">Export as CSV (blob)</button></p>
  </section>
  <section>
    <h2>Desktop</h2>
    <button id="message">Show a message</button>
    <button id="notify">Post a notification</button>
    <button id="badge">Set the badge</button>
    <button id="clear-badge">Clear the badge</button>
    <button id="external">Open an external link</button>
  </section>
  <p id="status">Ready.</p>
</main>
<script>
(function () {
  var api = window.__dorvi;
  var status = document.getElementById('status');
  var badge = 0;
  function show(kind, promise) {
    return Promise.resolve(promise).then(function (value) {
      status.textContent = kind + ': done' + (value === undefined || value === null ? '' : ' (' + JSON.stringify(value) + ')');
      report(kind, {ok: true, value: value === undefined ? null : value});
    }, function (error) {
      status.textContent = kind + ' failed: ' + error;
      report(kind, {ok: false, error: String(error)});
    });
  }
  function on(id, handler) { document.getElementById(id).addEventListener('click', handler); }
  on('message', function () {
    show('message', api.dialog.message('Invoice INV-2024-017 from Acme GmbH was paid.',
                                       {title: 'Dorvi demo', kind: 'info'}));
  });
  on('notify', function () {
    show('notification', api.notification.sendNotification(
      {title: 'Invoice paid', body: 'INV-2024-017: 1,250.00 EUR from Acme GmbH'}));
  });
  on('badge', function () { badge += 1; show('badge', api.window.setBadgeCount(badge)); });
  on('clear-badge', function () { badge = 0; show('badge', api.window.setBadgeCount(null)); });
  on('external', function () { show('external', api.opener.openUrl('https://www.@HOST@/help')); });
  on('export', function () {
    var csv = 'invoice,customer,amount\\nINV-2024-017,Acme GmbH,1250.00\\n';
    var url = URL.createObjectURL(new Blob([csv], {type: 'text/csv'}));
    var link = document.createElement('a');
    link.href = url;
    link.target = '_blank';
    link.download = 'invoices.csv';
    document.body.appendChild(link);
    link.click();
    link.remove();
    status.textContent = 'Export started.';
  });
  // While offline nothing reaches the service, so what was seen is reported on the way back.
  var coverSeen = false;
  window.addEventListener('offline', function () {
    coverSeen = !!document.getElementById('dorvi-offline');
  });
  window.addEventListener('online', function () {
    report('network', {online: true, coverSeen: coverSeen});
  });
  var facts = {api: !!api, download: !!window.__dorviDownload, offline: !!window.__dorviOffline};
  if (api) {
    api.app.getVersion().then(function (v) {
      document.getElementById('version').textContent = 'app ' + v;
      facts.version = v;
      report('dashboard', facts);
    }, function (e) { facts.versionRefused = String(e); report('dashboard', facts); });
  } else {
    report('dashboard', facts);
  }
})();
</script>
"""

HELP = "<h1>Dorvi help</h1><p>This page was opened by the app in your default browser.</p>"


def invoice_pdf(number):
    """A small, valid one-page PDF that names the invoice."""
    text = f"Dorvi demo invoice {number}".encode()
    stream = b"BT /F1 24 Tf 72 720 Td (" + text + b") Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length " + str(len(stream)).encode() + b" >>\nstream\n" + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(out.tell())
        out.write(f"{i} 0 obj\n".encode() + body + b"\nendobj\n")
    xref = out.tell()
    out.write(f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode())
    for offset in offsets:
        out.write(f"{offset:010d} 00000 n \n".encode())
    out.write(f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
              .encode())
    return out.getvalue()


def bundle_archive(app, identifier):
    """A package of `app` in the updater's format (one top-level bundle directory), for
    when no package made by tools/package/make-package is at hand."""
    out = io.BytesIO()
    # The privileged helper built beside the app.
    helper = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(app))), "tools",
                          "install-helper", "dorvi-install-helper")

    def add(name, data=None, path=None, mode=0o644):
        info = tarfile.TarInfo("Dorvi/" + name if name else "Dorvi")
        info.mtime = 1700000000
        if data is None and path is None:
            info.type, info.mode = tarfile.DIRTYPE, 0o755
            tar.addfile(info)
            return
        data = data if data is not None else open(path, "rb").read()
        info.size, info.mode = len(data), mode
        tar.addfile(info, io.BytesIO(data))

    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        add("")
        add(".dorvi-bundle", (identifier + "\n").encode())
        add("dorvi", path=app, mode=0o755)
        add("tools")
        add("tools/dorvi-install-helper", path=helper, mode=0o755)
    return out.getvalue()


def sign(package, key, version):
    """The base64 of a minisign signature of `package` that vouches for `version`."""
    work = tempfile.mkdtemp(prefix="dorvi-demo-sign-")
    try:
        path = os.path.join(work, "package.tar.gz")
        with open(path, "wb") as f:
            f.write(package)
        subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-t", f"version:{version}"],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       timeout=30)
        with open(path + ".minisig", "rb") as f:
            import base64
            return base64.b64encode(f.read()).decode()
    finally:
        shutil.rmtree(work, ignore_errors=True)


class DemoService:
    def __init__(self, package, update_key, platform="linux-x86_64", version=UPDATE_VERSION):
        self.service = FakeService()
        self.package = package
        self.version = version
        self.package_name = f"Dorvi-{version}-{platform}.tar.gz"
        self.signature = sign(package, update_key, version)
        self.manifest = json.dumps({
            "version": version,
            "notes": "The demo's newer build: shows the update question and the installation.",
            "pub_date": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
            "platforms": {platform: {"url": f"https://{HOST}/desktop/{self.package_name}",
                                     "signature": self.signature}},
        }, indent=2)
        self.update_fetched = threading.Event()
        self.offline = False

    def start(self):
        s = self.service
        s.page("/dashboard", DASHBOARD.replace("@HOST@", HOST))
        s.page("/help", HELP)
        for number in ("INV-2024-017", "INV-2024-018", "INV-2024-019"):
            s.route(f"/invoices/{number}.pdf", self._attachment(invoice_pdf(number),
                                                                f"invoice {number}.pdf"))
        s.route("/desktop/latest.json", self._manifest)
        s.route(f"/desktop/{self.package_name}", self._package)
        s.start()
        return self

    def stop(self):
        self.set_offline(False)
        self.service.stop()

    def set_offline(self, offline):
        if offline == self.offline:
            return
        self.offline = offline
        self.service.robots = "refuse" if offline else "ok"
        (network.cut if offline else network.restore)()

    def wait_report(self, kind, timeout=20):
        return self.service.wait_report(kind, timeout)

    @staticmethod
    def _attachment(data, filename):
        def handler(request):
            request.send_response(200)
            request.send_header("Content-Type", "application/pdf")
            request.send_header("Content-Disposition", f'attachment; filename="{filename}"')
            request.send_header("Content-Length", str(len(data)))
            request.end_headers()
            if request.command != "HEAD":
                request.wfile.write(data)
        return handler

    def _manifest(self, request):
        if self.update_fetched.is_set():
            request.send_response(204)
            request.send_header("Content-Length", "0")
            request.end_headers()
            return
        request._answer(200, self.manifest, "application/json")

    def _package(self, request):
        request._answer(200, self.package, "application/gzip")
        if request.command != "HEAD":
            self.update_fetched.set()

"""Downloads started by a frame of another site inside the dashboard: without the user's
click they never land; after a click in the window they do; the live site's own downloads
are unchanged."""

import os
import time

from test_downloads import file_handler, listing, pdf, wait_for_files

FRAME = """
<style>html, body { margin: 0; height: 100%; cursor: pointer; }</style>
<script>
function save(href, name) {
  var a = document.createElement('a');
  a.href = href;
  a.download = name;
  document.body.appendChild(a);
  a.click();
}
window.addEventListener('load', function () {
  save('/evil.desktop', 'evil.desktop');
  save(URL.createObjectURL(new Blob(['[Desktop Entry]'])), 'evil-blob.desktop');
  setTimeout(function () { parent.postMessage('tried', '*'); }, 1000);
});
document.addEventListener('click', function () { save('/clicked.txt', 'clicked.txt'); });
</script>
"""

DASHBOARD = """
<style>iframe { position: fixed; inset: 0; width: 100%; height: 100%; border: 0; }</style>
<iframe src="https://elsewhere.test/frame"></iframe>
<script>
window.addEventListener('message', function () {
  var a = document.createElement('a');
  a.href = '/invoice.pdf';
  a.download = 'invoice.pdf';
  document.body.appendChild(a);
  a.click();
  report('own', {});
});
</script>
"""


def test_a_cross_site_frame_downloads_only_after_the_users_click(service, desktop, app_factory):
    service.page("/frame", FRAME, host="elsewhere.test")
    service.route("/evil.desktop", b"[Desktop Entry]\nExec=sh\n", "application/x-desktop",
                  host="elsewhere.test")
    service.route("/clicked.txt", b"clicked\n", "text/plain", host="elsewhere.test")
    service.route("/invoice.pdf", file_handler(pdf("own")), host="dorvi.test")
    service.page("/dashboard", DASHBOARD, host="dorvi.test")
    app_factory()
    service.wait_report("own", timeout=40)
    # The live site's own download, started after the frame's attempts, is the barrier.
    wait_for_files(desktop, ["invoice.pdf"])
    time.sleep(1.0)
    assert listing(desktop) == ["invoice.pdf"]

    window = desktop.window_id("Dorvi")
    desktop.run("xdotool", "mousemove", "--window", window, "400", "400", "click", "1")
    wait_for_files(desktop, ["clicked.txt", "invoice.pdf"])
    with open(os.path.join(desktop.downloads, "clicked.txt"), "rb") as f:
        assert f.read() == b"clicked\n"

"""Who may download without the user: only the service's own pages, its own files. A frame
of another site needs a gesture in its own document (typing in the dashboard lends it
none), and a foreign page the window was sent to needs one too. Each check that nothing
landed ends with the service's own downloads as barriers: they start after every attempt
before them and land through the same hook, so anything admitted earlier is there by then."""

import os
import queue
import time

from test_downloads import file_handler, listing, pdf, wait_for_files

# A small frame of another site that tries to save a file every 400 ms, a blob once, and
# saves another file when the user clicks in it. (Much faster retries keep the engine from
# passing the user's keys to the page at all.)
FRAME = """
<style>html, body { margin: 0; height: 100%; cursor: pointer; background: #eee; }</style>
<iframe name="sink" style="display: none"></iframe>
<script>
// A refused download may be shown as a page instead: in the hidden sink, so this script
// keeps running.
function save(href, name) {
  var a = document.createElement('a');
  a.href = href;
  a.download = name;
  a.target = 'sink';
  document.body.appendChild(a);
  a.click();
  a.remove();
}
var tries = 0;
var retries = setInterval(function () {
  save('/evil.desktop', 'evil.desktop');
  if (++tries % 4 == 0) parent.postMessage({tries: tries}, '*');
}, 400);
save(URL.createObjectURL(new Blob(['[Desktop Entry]'])), 'evil-blob.desktop');
// The retries stop first: a navigation of the frame would cut the clicked one short.
document.addEventListener('click', function (e) {
  if (!e.isTrusted) return;  // the script's own clicks on its links bubble here too
  clearInterval(retries);
  save('/clicked.txt', 'clicked.txt');
});
</script>
"""

# The dashboard: a text box to type in at the top, the frame low on the page, and the
# service's own script-started downloads on request.
DASHBOARD = """
<style>
  #box { position: fixed; left: 20px; top: 20px; width: 600px; height: 200px; }
  iframe { position: fixed; left: 20px; top: 400px; width: 300px; height: 150px; border: 0; }
</style>
<textarea id="box"></textarea>
<iframe src="https://elsewhere.test/frame"></iframe>
<script>
function own(name) {
  var a = document.createElement('a');
  a.href = '/' + name;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
}
window.addEventListener('message', function (e) { report('frame', e.data); });
setInterval(function () {
  fetch('/command', {cache: 'no-store'}).then(function (r) { return r.text(); })
    .then(function (name) { if (name) own(name); });
}, 200);
document.getElementById('box').addEventListener('focus', function () { report('focused', {}); });
document.getElementById('box').addEventListener('input', function (e) {
  report('typed', {text: e.target.value});
});
</script>
"""


def serve(service):
    commands = Commands(service)
    service.page("/frame", FRAME, host="elsewhere.test")
    service.route("/evil.desktop", b"[Desktop Entry]\nExec=sh\n", "application/x-desktop",
                  host="elsewhere.test")
    service.route("/clicked.txt", b"clicked\n", "text/plain", host="elsewhere.test")
    for name in ("own-1.pdf", "own-2.pdf", "own-3.pdf"):
        service.route("/" + name, file_handler(pdf(name)), host="dorvi.test")
    service.page("/dashboard", DASHBOARD, host="dorvi.test")
    return commands


class Commands:
    """Names of the service's own files for the dashboard to download, by its own script
    and without a gesture: the dashboard asks for the next one every 200 ms."""

    def __init__(self, service):
        self.names = queue.Queue()
        service.route("/command", self._answer, host="dorvi.test")

    def _answer(self, request):
        try:
            body = self.names.get_nowait().encode()
        except queue.Empty:
            body = b""
        request.send_response(200)
        request.send_header("Content-Type", "text/plain")
        request.send_header("Content-Length", str(len(body)))
        request.send_header("Cache-Control", "no-store")
        request.end_headers()
        request.wfile.write(body)

    def download(self, name):
        self.names.put(name)


def test_a_cross_site_frame_downloads_only_on_a_gesture_in_its_own_document(
        service, desktop, app_factory):
    desktop.window_manager()
    commands = serve(service)
    app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("frame", timeout=40)

    # The user types into the dashboard's text box while the frame keeps trying.
    desktop.run("xdotool", "windowfocus", "--sync", window)
    desktop.run("xdotool", "mousemove", "--window", window, "200", "100", "click", "1")
    service.wait_report("focused")
    desktop.run("xdotool", "type", "--delay", "60", "hello from the user", timeout=30)
    # Keys that arrive while the frame's navigation is under way may be dropped by the
    # engine; what counts is that the user's typing reached the dashboard's own document.
    assert service.wait_report("typed", timeout=20)["data"]["text"]
    # Two rounds of the frame's attempts after the typing, then the service's own files.
    first = service.wait_report("frame", timeout=20)["data"]["tries"]
    while service.wait_report("frame", timeout=20)["data"]["tries"] < first + 8:
        pass
    commands.download('own-1.pdf')
    wait_for_files(desktop, ["own-1.pdf"])
    commands.download('own-2.pdf')
    wait_for_files(desktop, ["own-1.pdf", "own-2.pdf"])

    # A click in the frame is a gesture of the frame's own document: its file lands.
    desktop.run("xdotool", "mousemove", "--window", window, "100", "450", "click", "1")
    wait_for_files(desktop, ["clicked.txt", "own-1.pdf", "own-2.pdf"])
    with open(os.path.join(desktop.downloads, "clicked.txt"), "rb") as f:
        assert f.read() == b"clicked\n"
    # ...and only that one: the frame's retries are not carried by the click.
    commands.download('own-3.pdf')
    wait_for_files(desktop, ["clicked.txt", "own-1.pdf", "own-2.pdf", "own-3.pdf"])


# A page of another site that the service sent the window to: it saves its own file and a
# blob at once, without any gesture, then goes back to the service.
FOREIGN = """
<script>
function save(href, name) {
  var a = document.createElement('a');
  a.href = href;
  a.download = name;
  document.body.appendChild(a);
  a.click();
}
save('/evil.desktop', 'evil.desktop');
save(URL.createObjectURL(new Blob(['[Desktop Entry]'])), 'evil-blob.desktop');
setTimeout(function () { location.href = 'https://dorvi.test/back'; }, 500);
</script>
"""

BACK = """
<script>
var a = document.createElement('a');
a.href = '/own-1.pdf';
a.download = 'own-1.pdf';
document.body.appendChild(a);
a.click();
report('back', {});
</script>
"""


def test_a_foreign_page_on_top_downloads_nothing_without_a_gesture(
        service, desktop, app_factory):
    service.page("/foreign", FOREIGN, host="elsewhere.test")
    service.route("/evil.desktop", b"[Desktop Entry]\nExec=sh\n", "application/x-desktop",
                  host="elsewhere.test")
    service.route("/own-1.pdf", file_handler(pdf("own")), host="dorvi.test")
    service.page("/back", BACK, host="dorvi.test")
    service.page("/dashboard", "<script>location.href = 'https://elsewhere.test/foreign';</script>",
                 host="dorvi.test")
    app_factory()
    service.wait_report("back", timeout=40)
    # The service's own download, started after the foreign page's attempts, is the barrier.
    wait_for_files(desktop, ["own-1.pdf"])
    assert listing(desktop) == ["own-1.pdf"]


# A frame of another site that navigates a hidden frame of its own every 10 ms, without end
# and without a gesture.
FLOOD = """
<iframe name="sink" style="display: none"></iframe>
<script>
var n = 0;
setInterval(function () { frames.sink.location.href = '/nothing?' + (++n); }, 10);
setInterval(function () { parent.postMessage({flooding: n}, '*'); }, 500);
</script>
"""

# Another frame of that site with a link the user clicks; its server answers only after a
# while, and then with an attachment, so the download starts seconds after the click.
CLICK = """
<style>html, body { margin: 0; height: 100%; cursor: pointer; background: #eee; }</style>
<iframe name="target" style="display: none"></iframe>
<a id="link" href="/slow-attachment" target="target"
   style="display: block; width: 100%; height: 100%">download</a>
"""

FLOODED_DASHBOARD = """
<style>
  iframe { position: fixed; left: 20px; width: 300px; height: 150px; border: 0; }
</style>
<iframe src="https://elsewhere.test/flood" style="top: 20px"></iframe>
<iframe src="https://elsewhere.test/click" style="top: 400px"></iframe>
<script>
window.addEventListener('message', function (e) { report('flood', e.data); });
</script>
"""


def slow_attachment(request):
    time.sleep(3)
    body = b"clicked\n"
    request.send_response(200)
    request.send_header("Content-Type", "application/octet-stream")
    request.send_header("Content-Disposition", 'attachment; filename="clicked.txt"')
    request.send_header("Content-Length", str(len(body)))
    request.end_headers()
    request.wfile.write(body)


def test_a_frame_flooding_navigations_cannot_cost_the_user_a_download(
        service, desktop, app_factory):
    desktop.window_manager()
    service.page("/flood", FLOOD, host="elsewhere.test")
    service.route("/nothing", "", "text/plain", status=204, host="elsewhere.test")
    service.page("/click", CLICK, host="elsewhere.test")
    service.route("/slow-attachment", slow_attachment, host="elsewhere.test")
    service.page("/dashboard", FLOODED_DASHBOARD, host="dorvi.test")
    app_factory()
    window = desktop.window_id("Dorvi")
    # The flood is under way before the click, and goes on while the server takes its time.
    while service.wait_report("flood", timeout=40)["data"]["flooding"] < 50:
        pass
    desktop.run("xdotool", "windowfocus", "--sync", window)
    desktop.run("xdotool", "mousemove", "--window", window, "100", "450", "click", "1")
    wait_for_files(desktop, ["clicked.txt"])
    with open(os.path.join(desktop.downloads, "clicked.txt"), "rb") as f:
        assert f.read() == b"clicked\n"

"""In-app downloads in the real app: links that the live site opens in a new tab land in
the Downloads folder under free names, the page's toast tells how it went, its button
reaches the file manager, and nothing goes to the default browser."""

import os
import socket
import time

import pytest

# Records every state of the download toast: its message and its button, if any.
TOAST_WATCH = """
<script>
(function () {
  var last = '';
  new MutationObserver(function () {
    var box = document.querySelector('div[role=status]');
    if (!box) return;
    var spans = box.querySelectorAll('span');
    var button = box.querySelector('button');
    var state = {text: spans.length > 1 ? spans[1].textContent : '',
                 title: spans.length > 1 ? spans[1].title : '',
                 button: button ? button.textContent : null};
    var key = JSON.stringify(state);
    if (key === last) return;
    last = key;
    report('toast', state);
  }).observe(document.documentElement, {childList: true, subtree: true, characterData: true});
})();
</script>
"""


def file_handler(data, content_type="application/pdf", chunk=64 * 1024, delay=0.0,
                 cut_at=None, disposition=None):
    """Serves `data` in chunks, `delay` seconds apart. With `cut_at`, announces the whole
    length but closes the connection after `cut_at` bytes."""
    def handle(request):
        request.send_response(200)
        request.send_header("Content-Type", content_type)
        request.send_header("Content-Length", str(len(data)))
        request.send_header("Cache-Control", "no-store")
        if disposition:
            request.send_header("Content-Disposition", disposition)
        request.end_headers()
        body = data if cut_at is None else data[:cut_at]
        for at in range(0, len(body), chunk):
            request.wfile.write(body[at:at + chunk])
            request.wfile.flush()
            time.sleep(delay)
        if cut_at is not None:
            request.close_connection = True
            request.connection.shutdown(socket.SHUT_RDWR)
    return handle


def pdf(tag, size=4096):
    """A distinct document of `size` bytes."""
    head = b"%PDF-1.4\n% " + tag.encode() + b"\n"
    return head + bytes((i * 7 + len(tag)) % 251 for i in range(size - len(head)))


def listing(desktop):
    return sorted(os.listdir(desktop.downloads))


def wait_for_files(desktop, names, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if listing(desktop) == sorted(names):
            return
        time.sleep(0.1)
    raise AssertionError(f"Downloads holds {listing(desktop)}, expected {sorted(names)}")


def toast_until(service, prefix, timeout=30):
    """Every toast state up to the first one whose text starts with `prefix`."""
    states = []
    while True:
        state = service.wait_report("toast", timeout=timeout)["data"]
        states.append(state)
        if state["text"].startswith(prefix):
            return states


def read(desktop, name):
    with open(os.path.join(desktop.downloads, name), "rb") as f:
        return f.read()


def expect_saved(service, desktop, name, document, folder=None):
    """Waits for the toast to say `name` was saved and for the Downloads folder to hold
    `folder` (`name` alone unless given), then checks the saved bytes. Returns the toast's
    states."""
    states = toast_until(service, "Saved to Downloads")
    assert states[-1]["text"] == "Saved to Downloads: " + name
    wait_for_files(desktop, folder or [name])
    assert read(desktop, name) == document
    return states


def start_dashboard(service, app_factory, html):
    """Serves `html` as the dashboard and starts the app. The page's scripts start their
    downloads as the user would: on the page the window shows. (The app loads the dashboard
    unseen while its startup check runs, and refuses downloads of a page not shown yet.)"""
    html = html.replace("<script>", "<script>whenShown(function () {")
    html = html.replace("</script>", "});</script>")
    service.page("/dashboard", TOAST_WATCH + html)
    return app_factory()


def test_same_site_link_downloads_and_the_toast_reveals_the_file(
        service, desktop, desktop_services, app_factory):
    document = pdf("invoice", 256 * 1024)
    service.route("/files/invoice.pdf", file_handler(document, delay=0.1))
    start_dashboard(service, app_factory, """
<a id="doc" target="_blank" href="/files/invoice.pdf">Invoice</a>
<script>
document.getElementById('doc').click();
report('clicked', {});
// Presses the toast's button once it shows, as the user would, and tells what followed.
var pressed = false;
new MutationObserver(function () {
  var button = document.querySelector('div[role=status] button');
  if (!button || pressed) return;
  pressed = true;
  setTimeout(function () {
    button.click();
    setTimeout(function () {
      report('pressed', {opacity: button.parentNode.style.opacity});
    }, 500);
  }, 300);
}).observe(document.documentElement, {childList: true, subtree: true});
</script>""")
    service.wait_report("clicked")
    states = expect_saved(service, desktop, "invoice.pdf", document)
    path = os.path.join(desktop.downloads, "invoice.pdf")
    print("toast:", [s["text"] for s in states])
    assert states[0] == {"text": "Downloading: invoice.pdf", "title": "Downloading: invoice.pdf",
                         "button": None}
    assert states[-1] == {"text": "Saved to Downloads: invoice.pdf",
                          "title": "Saved to Downloads: invoice.pdf",
                          "button": "Show in folder"}

    # The toast's button shows the saved file in the file manager and hides the toast.
    assert service.wait_report("pressed")["data"] == {"opacity": "0"}
    calls = desktop_services.file_manager.wait()
    assert calls == [{"method": "ShowItems", "uris": ["file://" + path], "startup_id": ""}]
    assert desktop_services.handler.launches() == []


def test_blob_link_downloads_its_bytes(service, desktop, desktop_services, app_factory):
    start_dashboard(service, app_factory, """
<script>
var bytes = new Uint8Array(70000);
for (var i = 0; i < bytes.length; i++) bytes[i] = (i * 13) % 256;
var a = document.createElement('a');
a.target = '_blank';
a.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
a.textContent = 'export';
document.body.appendChild(a);
a.click();
</script>""")
    states = toast_until(service, "Saved to Downloads")
    names = listing(desktop)
    assert len(names) == 1, names
    assert states[-1]["text"] == "Saved to Downloads: " + names[0]
    assert read(desktop, names[0]) == bytes((i * 13) % 256 for i in range(70000))
    print("blob saved as:", names[0])
    assert desktop_services.handler.launches() == []


def test_cut_download_fails_and_leaves_no_partial_file(
        service, desktop, desktop_services, app_factory):
    service.route("/files/contract.pdf",
                  file_handler(pdf("contract", 200 * 1024), cut_at=50 * 1024, delay=0.05,
                               chunk=16 * 1024))
    service.route("/files/receipt.pdf", file_handler(pdf("receipt")))
    # Once the failure shows, the page downloads a second file: the barrier after which the
    # cut one must be gone.
    start_dashboard(service, app_factory, """
<a id="doc" target="_blank" href="/files/contract.pdf">Contract</a>
<a id="next" target="_blank" href="/files/receipt.pdf">Receipt</a>
<script>
document.getElementById('doc').click();
new MutationObserver(function () {
  var box = document.querySelector('div[role=status]');
  if (window.nextSent || !box || box.textContent.indexOf('Download failed') < 0) return;
  window.nextSent = true;
  document.getElementById('next').click();
}).observe(document.documentElement, {childList: true, subtree: true, characterData: true});
</script>""")
    states = toast_until(service, "Download failed")
    assert states[0]["text"] == "Downloading: contract.pdf"
    assert states[-1] == {"text": "Download failed: contract.pdf",
                          "title": "Download failed: contract.pdf", "button": None}
    toast_until(service, "Saved to Downloads")
    wait_for_files(desktop, ["receipt.pdf"])
    assert desktop_services.handler.launches() == []


def test_overlapping_downloads_of_one_name_keep_both_files(service, desktop, app_factory):
    first, second = pdf("first", 512 * 1024), pdf("second", 512 * 1024)
    service.route("/a/report.pdf", file_handler(first, delay=0.15))
    service.route("/b/report.pdf", file_handler(second, delay=0.15))
    start_dashboard(service, app_factory, """
<a id="one" target="_blank" href="/a/report.pdf">one</a>
<a id="two" target="_blank" href="/b/report.pdf">two</a>
<script>
document.getElementById('one').click();
setTimeout(function () { document.getElementById('two').click(); }, 300);
</script>""")
    toast_until(service, "Saved to Downloads")
    toast_until(service, "Saved to Downloads")
    wait_for_files(desktop, ["report (1).pdf", "report.pdf"])
    assert {read(desktop, "report.pdf"), read(desktop, "report (1).pdf")} == {first, second}


def test_existing_name_gets_the_next_free_number(service, desktop, app_factory):
    for name in ("statement.pdf", "statement (1).pdf"):
        with open(os.path.join(desktop.downloads, name), "wb") as f:
            f.write(b"kept " + name.encode())
    document = pdf("statement")
    # In two halves half a second apart, so the toast's "Downloading" state is shown (and
    # reported) before the download ends, however loaded the machine.
    service.route("/files/statement.pdf",
                  file_handler(document, chunk=len(document) // 2 + 1, delay=0.5))
    start_dashboard(service, app_factory, """
<script>report('opened', window.open('/files/statement.pdf') === null);</script>""")
    assert service.wait_report("opened")["data"] is True
    states = expect_saved(service, desktop, "statement (2).pdf", document,
                          folder=["statement (1).pdf", "statement (2).pdf", "statement.pdf"])
    assert states[0]["text"] == "Downloading: statement (2).pdf"
    assert read(desktop, "statement.pdf") == b"kept statement.pdf"
    assert read(desktop, "statement (1).pdf") == b"kept statement (1).pdf"


@pytest.mark.parametrize("disposition", [
    'attachment; filename="Q-12 ACME.pdf"',
    'attachment; filename="../../.bashrc"',
    'attachment; filename="/etc/cron.d/job"',
    "attachment; filename*=UTF-8''R%C3%A9sum%C3%A9%20%E2%84%967%20%D0%B4%D0%BE%D0%BA.pdf",
    'attachment; filename="it\'s \\"quoted\\" \\\\ line.pdf"',
])
def test_server_names_stay_inside_the_downloads_folder(service, desktop, app_factory,
                                                       disposition):
    document = pdf("q")
    service.route("/files/q", file_handler(document, disposition=disposition))
    start_dashboard(service, app_factory, """
<a id="doc" target="_blank" href="/files/q">quote</a>
<script>document.getElementById('doc').click();</script>""")
    states = toast_until(service, "Saved to Downloads")
    # The engine may tidy the server's name; whatever it proposes, only its last
    # component is used, inside the Downloads folder.
    names = listing(desktop)
    assert len(names) == 1 and "/" not in names[0], names
    assert states[-1]["text"] == "Saved to Downloads: " + names[0]
    assert read(desktop, names[0]) == document
    assert not os.path.exists(os.path.join(desktop.home, ".bashrc"))
    assert not os.path.exists("/etc/cron.d/job")
    if "ACME" in disposition:
        assert names == ["Q-12 ACME.pdf"]
    if "UTF-8" in disposition:
        assert names == ["Résumé №7 док.pdf"]


def test_without_a_usable_downloads_folder_nothing_is_saved_or_shown(
        service, desktop, app_factory):
    # No user-dirs.dirs, and a file where ~/Downloads would be made: nowhere to save.
    os.remove(os.path.join(desktop.home, ".config", "user-dirs.dirs"))
    os.rmdir(desktop.downloads)
    with open(desktop.downloads, "w") as f:
        f.write("not a folder")
    service.route("/files/invoice.pdf", file_handler(pdf("invoice")))
    start_dashboard(service, app_factory, """
<a id="doc" target="_blank" href="/files/invoice.pdf">Invoice</a>
<script>
document.getElementById('doc').click();
setTimeout(function () { report('later', {}); }, 4000);
</script>""")
    service.wait_report("later")
    assert service.seen("/files/invoice.pdf")
    assert [r for r in service.held if r["kind"] == "toast"] == []
    found = [os.path.join(d, f) for d, _, files in os.walk(desktop.home) for f in files
             if f.startswith("invoice")]
    assert found == []


def test_a_download_that_ends_after_a_navigation_is_reported_in_the_new_page(
        service, desktop, app_factory):
    document = pdf("late", 512 * 1024)
    service.route("/files/late.pdf", file_handler(document, delay=0.3))
    service.page("/next", TOAST_WATCH + "<script>report('next', {});</script>")
    start_dashboard(service, app_factory, """
<a id="doc" target="_blank" href="/files/late.pdf">late</a>
<script>
document.getElementById('doc').click();
setTimeout(function () { location.replace('/next'); }, 600);
</script>""")
    service.wait_report("next")
    expect_saved(service, desktop, "late.pdf", document)


def test_without_user_dirs_downloads_land_in_a_new_downloads_folder(
        service, desktop, app_factory):
    # Outside the big desktops there is often no user-dirs.dirs and no ~/Downloads yet.
    os.remove(os.path.join(desktop.home, ".config", "user-dirs.dirs"))
    os.rmdir(desktop.downloads)
    document = pdf("receipt")
    service.route("/files/receipt.pdf", file_handler(document))
    start_dashboard(service, app_factory, """
<a id="doc" target="_blank" href="/files/receipt.pdf">Receipt</a>
<script>document.getElementById('doc').click();</script>""")
    expect_saved(service, desktop, "receipt.pdf", document)


def test_an_over_long_server_name_lands_shortened_with_its_extension(
        service, desktop, app_factory):
    # 150 "á" are 300 bytes; the file system takes at most 255 in one name.
    encoded = "%C3%A1" * 150
    first, second = pdf("long one"), pdf("long two")
    for path, document in (("/files/long", first), ("/files/long-again", second)):
        service.route(path, file_handler(
            document, disposition=f"attachment; filename*=UTF-8''{encoded}.pdf"))
    start_dashboard(service, app_factory, """
<a id="one" target="_blank" href="/files/long">one</a>
<a id="two" target="_blank" href="/files/long-again">two</a>
<script>
document.getElementById('one').click();
setTimeout(function () { document.getElementById('two').click(); }, 1500);
</script>""")
    # Whole characters only, leaving room for the engine's ".wkdownload" while it writes
    # (244 bytes), and the numbered name fits as well.
    shortened = "\u00e1" * 120 + ".pdf"
    numbered = "\u00e1" * 118 + " (1).pdf"
    wait_for_files(desktop, [shortened, numbered], timeout=40)
    assert toast_until(service, "Saved to Downloads")[-1]["title"] == \
        "Saved to Downloads: " + shortened
    assert (read(desktop, shortened), read(desktop, numbered)) == (first, second)


def test_the_toast_shows_a_long_document_name_whole_when_there_is_room(
        service, desktop, app_factory, artifacts):
    name = "Invoice 2024-017 ACME Corporation.pdf"
    service.route("/files/long.pdf", file_handler(
        pdf("long"), disposition=f'attachment; filename="{name}"'))
    start_dashboard(service, app_factory, """
<a id="doc" target="_blank" href="/files/long.pdf">Invoice</a>
<script>
document.getElementById('doc').click();
new MutationObserver(function () {
  var box = document.querySelector('div[role=status]');
  var text = box && box.querySelectorAll('span')[1];
  if (!text || text.textContent.indexOf('Saved') !== 0) return;
  setTimeout(function () {
    report('laid-out', {cut: text.scrollWidth > text.clientWidth,
                        width: box.getBoundingClientRect().width});
  }, 400);
}).observe(document.documentElement, {childList: true, subtree: true, characterData: true});
</script>""")
    seen = service.wait_report("laid-out")["data"]
    desktop.screenshot(os.path.join(artifacts, "toast-long-name.png"))
    assert seen["cut"] is False, seen
    assert seen["width"] > 360
    wait_for_files(desktop, [name])

"""Files dragged onto the window from another application are the shell's: the page's own
drag and drop handlers never see them, even a page that would take them."""

import os
import queue
import subprocess
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, with the GTK 4 bindings

# Notes every drag event the page gets, in capture phase and accepting the drop as a page
# that takes files would; the key x sends the notes, after any drag event before it.
PAGE = """
<style>html, body { margin: 0; height: 100%; }</style>
<script>
var seen = [];
['dragenter', 'dragover', 'dragleave', 'drop'].forEach(function (type) {
  window.addEventListener(type, function (e) {
    var data = e.dataTransfer;
    seen.push({type: type, files: data ? data.files.length : 0,
               types: data ? Array.from(data.types) : []});
    e.preventDefault();
  }, true);
});
document.addEventListener('keydown', function (e) {
  if (e.key === 'x') report('seen', seen);
});
report('ready', {});
</script>
"""


class DragSource:
    """drag_source.py on the desktop, with its lines as they come."""

    def __init__(self, desktop, paths):
        self.proc = desktop.spawn(PYTHON, os.path.join(HERE, "drag_source.py"), *paths,
                                  stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        assert self.next_line() == "ready"
        self.window = desktop.window_id("Drag source")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.decode().strip())

    def next_line(self, timeout=15):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"the drag source said nothing within {timeout}s") from None


def test_files_dropped_on_the_window_never_reach_the_page(service, desktop, app_factory):
    desktop.window_manager()
    service.page("/dashboard", PAGE, host="dorvi.test")
    app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("ready", timeout=40)
    dragged = os.path.join(desktop.home, "report.pdf")
    with open(dragged, "wb") as f:
        f.write(b"%PDF-1.4\n")
    source = DragSource(desktop, [dragged])

    # Pressed in the source's window, moved over the page in a few steps (each one a
    # position the page would see as dragover), released over the page.
    desktop.run("xdotool",
                "mousemove", "--window", source.window, "100", "75", "mousedown", "1",
                "sleep", "0.1", "mousemove", "--window", source.window, "130", "95",
                "sleep", "0.1", "mousemove", "--window", window, "600", "400",
                "sleep", "0.2", "mousemove", "--window", window, "650", "450",
                "sleep", "0.2", "mousemove", "--window", window, "700", "500",
                "sleep", "0.2", "mouseup", "1", timeout=20)
    assert source.next_line() == "begun"
    # The window took the drop: the source was not told the files went nowhere.
    assert source.next_line() == "ended"

    # The barrier: a key typed into the page after the drop was over comes after any drag
    # event the page was given.
    desktop.run("xdotool", "windowactivate", "--sync", window)
    desktop.key("x")
    seen = service.wait_report("seen")["data"]
    assert [e for e in seen if e["type"] == "drop" or e["files"] or "Files" in e["types"]] == []

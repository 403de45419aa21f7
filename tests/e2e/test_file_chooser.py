"""A page's file input in the real app: it opens the desktop's file chooser, and the file
chosen there reaches the page."""

import os
import time

import native_ui as ui
from harness import wait_until

PAGE = """
<input type="file" id="f" style="position:fixed;left:40px;top:40px;width:300px;height:40px">
<script>
var f = document.getElementById('f');
f.addEventListener('change', function () {
  var file = f.files[0];
  file.text().then(function (text) {
    report('chosen', {count: f.files.length, name: file.name, size: file.size, text: text});
  });
});
report('ready', {inner: innerHeight});
</script>"""


def test_a_file_input_receives_the_chosen_file(service, desktop, app_factory):
    ui.start_window_manager(desktop)
    chosen = os.path.join(desktop.home, "Documents", "report 2024.txt")
    os.makedirs(os.path.dirname(chosen))
    with open(chosen, "w", encoding="utf-8") as f:
        f.write("quarterly figures: 42\n")
    service.page("/dashboard", PAGE)
    app_factory()
    window = desktop.window_id("Dorvi")
    inner = service.wait_report("ready")["data"]["inner"]
    _, height = desktop.geometry(window)
    desktop.run("xdotool", "windowfocus", "--sync", window)
    desktop.run("xdotool", "mousemove", "--window", window, "100",
                str(40 + 20 + height - inner), "click", "1")

    # The chooser comes up as a window of its own, in front; a full path typed into it and
    # Return choose the file.
    def chooser():
        ids = desktop.run("xdotool", "search", "--onlyvisible", "--name", ".").stdout.split()
        return next((i for i in ids if i != window and
                     desktop.run("xdotool", "getwindowname", i).stdout.strip() not in
                     ("", "Dorvi")), None)
    dialog = wait_until(chooser, 20, "no file chooser")
    desktop.run("xdotool", "windowfocus", "--sync", dialog)
    desktop.run("xdotool", "type", "--delay", "30", chosen)
    time.sleep(0.5)  # the typed path settles in the location entry
    desktop.run("xdotool", "key", "Return")
    seen = service.wait_report("chosen")["data"]
    assert seen == {"count": 1, "name": "report 2024.txt", "size": 22,
                    "text": "quarterly figures: 42\n"}

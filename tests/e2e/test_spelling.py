"""Spell checking in the live site's text fields, in the user's language: a misspelt word is
marked as it is typed, and its context menu offers the correction."""

import os
import time

import pytest
from PIL import Image

import native_ui as ui
from harness import Desktop, DorviApp, wait_until

# A text area in a monospace font; the page tells where a word of it lies (CSS pixels
# in the view) and reports the text whenever it changes.
PAGE = """
<textarea id="t" autofocus spellcheck="true" style="position:fixed;left:40px;top:40px;
  width:700px;height:120px;font:24px/32px monospace;padding:4px;border:1px solid #888;
  margin:0"></textarea>
<script>
var t = document.getElementById('t');
t.addEventListener('input', function () { report('text', {value: t.value}); });
window.where = function (before, word) {
  var c = document.createElement('canvas').getContext('2d');
  c.font = '24px monospace';
  var box = t.getBoundingClientRect();
  return {x: box.left + 5 + c.measureText(before).width + c.measureText(word).width / 2,
          y: box.top + 5 + 16, inner: innerHeight};
};
report('ready', {});
</script>"""

CASES = {
    "en_US.UTF-8": ("I ", "recieve", " the mail ", "receive"),
    "de_DE.UTF-8": ("Das ", "Fenstr", " ist offen ", "Fenster"),
}


def marked(shot, x, y):
    """Whether the engine's red misspelling mark runs under the word at (x, y)."""
    return any(r > 170 and g < 90 and b < 90
               for r, g, b in (shot.getpixel((px, py)) for px in range(x - 30, x + 30)
                               for py in range(y + 6, y + 20)))


@pytest.mark.parametrize("lang", list(CASES))
def test_a_misspelt_word_is_marked_and_corrected(service, artifacts, lang):
    before, word, after, correction = CASES[lang]
    desktop = Desktop(lang=lang).start()
    app = None
    try:
        ui.start_window_manager(desktop)
        service.page("/dashboard", PAGE + "<script>report('where', where(%r, %r));</script>"
                     % (before, word))
        app = DorviApp(desktop)
        window = desktop.window_id("Dorvi")
        service.wait_report("ready")
        where = service.wait_report("where")["data"]
        _, height = desktop.geometry(window)
        x, y = int(where["x"]), int(where["y"]) + height - int(where["inner"])
        desktop.run("xdotool", "windowfocus", "--sync", window)
        desktop.run("xdotool", "mousemove", "--window", window, "300", str(y), "click", "1")
        desktop.run("xdotool", "type", "--delay", "40", before + word + after)
        typed = before + word + after
        wait_until(lambda: service.wait_report("text")["data"]["value"] == typed, 20,
                   "the text was not typed")

        path = os.path.join(artifacts, f"misspelling-{lang[:2]}.png")

        def shot_marked():
            desktop.run("import", "-window", window, path)
            return marked(Image.open(path).convert("RGB"), x, y)
        assert wait_until(shot_marked, 10), "the misspelt word is not marked"

        # The context menu opens at the pointer; its first item is the first suggestion.
        desktop.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "3")
        time.sleep(1)  # the menu opens
        desktop.run("import", "-window", "root", os.path.join(artifacts,
                                                              f"misspelling-menu-{lang[:2]}.png"))
        desktop.run("xdotool", "mousemove_relative", "40", "20", "click", "1")
        fixed = before + correction + after
        wait_until(lambda: service.wait_report("text")["data"]["value"] == fixed, 20,
                   f"the word was not corrected to {correction!r}")
    finally:
        if app:
            app.kill()
        desktop.stop()

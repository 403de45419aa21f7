"""A page whose web process ends: the real app reloads it once, and shows its "page stopped"
screen when the process ends again soon after, without ever reloading in a loop."""

import os

import pytest

import native_ui as ui
import update_fixtures as uf
from harness import Desktop, DorviApp, end_web_processes
from test_startup import GOLD, find_colour

# The dashboard reports each visit and whether the page bridge answers in it.
DASHBOARD = """<script>
ask('plugin:notification|is_permission_granted', {}).then(function (answer) {
  report('dashboard', {answer: answer, history: history.length});
});
</script>"""

TEXTS = {
    "en_US.UTF-8": ["This page stopped",
                    "Something went wrong while showing this page. Reload it to carry on.",
                    "[Reload page]"],
    "de_DE.UTF-8": ["Die Seite wurde angehalten",
                    "Beim Anzeigen dieser Seite ist etwas schiefgelaufen. Lade sie neu, um "
                    "weiterzumachen.",
                    "[Seite neu laden]"],
}


def test_an_ended_page_comes_back_with_its_bridge(service, desktop, app_factory):
    service.page("/dashboard", DASHBOARD)
    app = app_factory()
    first = service.wait_report("dashboard")["data"]
    assert "ok" in first["answer"], first
    end_web_processes(app)
    again = service.wait_report("dashboard", timeout=10)["data"]
    # A new document with a new key: the bridge answers, and the reload added no history.
    assert "ok" in again["answer"], again
    assert again["history"] == first["history"]


@pytest.mark.parametrize("style,lang", [("light", "en_US.UTF-8"), ("dark", "de_DE.UTF-8")])
def test_a_page_that_keeps_ending_shows_the_stopped_screen(service, artifacts, style, lang):
    desktop = Desktop(lang=lang).start()
    app = None
    try:
        if style == "dark":
            desktop.env["GTK_THEME"] = "Adwaita:dark"
        ui.use_accessibility(desktop)
        service.page("/dashboard", DASHBOARD)
        app = DorviApp(desktop)
        window = desktop.window_id("Dorvi")
        service.wait_report("dashboard")
        end_web_processes(app)
        service.wait_report("dashboard", timeout=10)
        visits = service.requests.count("/dashboard")
        end_web_processes(app)

        texts = TEXTS[lang]
        found = uf.wait_until(
            lambda: next((t for t in ui.native_texts(desktop, uf.identifier()).values()
                          if texts[0] in t), None), 20, interval=0.5)
        assert found, "no stopped screen on the accessibility bus"
        assert [t for t in found if t in texts] == texts, found
        shot = desktop.screenshot(os.path.join(artifacts, f"page-stopped-{style}.png"))
        background = (0x1F, 0x1E, 0x1C) if style == "dark" else (0xFE, 0xFB, 0xF6)
        assert shot.getpixel((200, 300)) == background
        button = find_colour(shot, GOLD)
        assert button, "no reload button"

        # Nothing reloads by itself; the button does. Its visit is the barrier: any
        # reload of the screen's own would have come before it.
        desktop.run("xdotool", "mousemove", "--window", window, str(button[0]), str(button[1]))
        desktop.run("xdotool", "click", "1")
        back = service.wait_report("dashboard", timeout=10)["data"]
        assert "ok" in back["answer"], back
        assert service.requests.count("/dashboard") == visits + 1
        shot = desktop.screenshot(os.path.join(artifacts, f"page-stopped-{style}-reloaded.png"))
        assert find_colour(shot, GOLD) is None, "the screen stayed"
    finally:
        if app:
            app.kill()
        desktop.stop()

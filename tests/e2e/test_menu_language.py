"""The window's own interface speaks the desktop's language, as the pages do: with a German
locale the menu bar, every menu, About and the find bar are German (English stays the
fallback, as the other end-to-end tests read it). The texts are read back from the
accessibility bus, with the menus opened as a user opens them."""

import os
import time

import pytest

import native_ui as ui
import update_fixtures as uf
from harness import Desktop, DorviApp

# What each menu of the bar shows, in order, on a German desktop.
GERMAN_MENUS = {
    "Dorvi": ["Über Dorvi", "Nach Updates suchen…", "Website-Berechtigungen zurücksetzen…",
              "Dorvi ausblenden", "Dorvi beenden"],
    "Datei": ["Fenster schließen"],
    "Bearbeiten": ["Rückgängig", "Wiederholen", "Ausschneiden", "Kopieren", "Einfügen",
                   "Alles auswählen"],
    "Ansicht": ["Zurück", "Vorwärts", "Vergrößern", "Verkleinern", "Originalgröße", "Neu laden",
                "Suchen…", "Vollbild ein/aus"],
    "Fenster": ["Minimieren", "Maximieren", "Fenster schließen"],
    "Hilfe": ["Dorvi-Hilfe"],
}
ENGLISH_WORDS = ["File", "Edit", "View", "Window", "Help", "Zoom", "Close Window", "About Dorvi",
                 "Quit Dorvi", "Minimize", "Back", "Forward", "Reset Site Permissions…"]


@pytest.fixture
def german():
    d = Desktop(lang="de_DE.UTF-8").start()
    ui.start_window_manager(d)
    ui.use_accessibility(d)
    yield d
    d.stop()


def all_texts(desktop):
    seen = []
    for texts in ui.native_texts(desktop, uf.identifier()).values():
        seen += texts
    return seen


def test_menus_about_and_find_bar_follow_a_german_locale(service, german, artifacts):
    # A click on the page asks for a message dialog with the standard Yes and No buttons.
    service.page("/dashboard", """<p>Willkommen</p><script>
document.addEventListener('click', function () {
  ask('plugin:dialog|message', {message: 'Weiter?', title: 'Frage', buttons: 'YesNo'}, 60000)
    .then(function (a) { report('dialog', a); });
});
</script>""")
    app = DorviApp(german)
    try:
        window = german.window_id("Dorvi")
        bar = ui.wait_texts(german, uf.identifier(), "Dorvi")
        for title in GERMAN_MENUS:
            assert title in bar, bar

        # Each menu opened as a user opens it: the application menu by a click, the others
        # by their German access keys (Alt+D for _Datei, ...).
        for title, items in GERMAN_MENUS.items():
            german.run("xdotool", "windowfocus", "--sync", window)
            if title == "Dorvi":
                german.run("xdotool", "mousemove", "--window", window, "25", "12", "click", "1")
            else:
                german.key(f"alt+{title[0].lower()}", window=window)
            shown = uf.wait_until(lambda: all(i in all_texts(german) for i in items), 10,
                                  interval=0.3)
            texts = all_texts(german)
            assert shown, f"menu {title}: {texts}"
            if title in ("Datei", "Fenster"):
                german.screenshot(os.path.join(artifacts, f"menu-{title.lower()}-german.png"))
            for word in ENGLISH_WORDS:
                assert word not in texts, f"menu {title} shows {word!r}: {texts}"
            german.key("Escape")
            assert uf.wait_until(lambda: not any(i in all_texts(german) for i in items), 10), \
                f"menu {title} did not close"

        # About: its title, in the window's title and its header bar.
        ui.choose_from_app_menu(german, window, "About Dorvi",
                                lambda: uf.find_window(german, "Über Dorvi", 0))
        about = ui.wait_texts(german, uf.identifier(), "Über Dorvi")
        assert "Über Dorvi" in about, about
        german.screenshot(os.path.join(artifacts, "about-german.png"))
        uf.press(german, uf.find_window(german, "Über Dorvi", 5), "Escape")
        assert uf.wait_until(lambda: not uf.find_window(german, "Über Dorvi", 0), 10)

        # The find bar's count of matches.
        german.run("xdotool", "windowfocus", "--sync", window)
        german.key("ctrl+f", window=window)
        time.sleep(0.5)
        german.run("xdotool", "type", "--delay", "50", "zzqqxx")
        assert uf.wait_until(lambda: "Keine Treffer" in all_texts(german), 10), \
            all_texts(german)
        german.key("Escape")

        # A page's message dialog: its standard buttons are German too, and answer as ever.
        german.run("xdotool", "windowfocus", "--sync", window)
        german.run("xdotool", "mousemove", "--window", window, "300", "400", "click", "1")
        question = ui.wait_texts(german, uf.identifier(), "Frage")
        assert "[Ja]" in question and "[Nein]" in question, question
        uf.press(german, uf.find_window(german, "Frage", 5), "Escape")
        assert service.wait_report("dialog")["data"] == {"ok": "No"}
    finally:
        app.kill()

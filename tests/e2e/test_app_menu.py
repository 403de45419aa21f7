"""The application submenu and Help: Check for Updates… with each of its answers, About,
and the help page in the default browser. The menu is opened and walked as a user does;
native texts are read from the accessibility bus."""

import os

import pytest

import native_ui as ui
import update_fixtures as uf
from harness import VERSION

CHECK_TITLE = "Check for Updates"
QUESTION_TITLE = "Update available"


@pytest.fixture
def app_name():
    """The app's name on the accessibility bus: its identifier."""
    return uf.identifier()


@pytest.fixture
def menu_desktop(desktop):
    ui.start_window_manager(desktop)
    ui.use_accessibility(desktop)
    return desktop


@pytest.mark.parametrize("answer", ["up-to-date", "failed"])
def test_check_for_updates_tells_the_outcome(service, menu_desktop, app_factory, artifacts,
                                             app_name, answer):
    desktop = menu_desktop
    if answer == "up-to-date":
        service.route(uf.MANIFEST_PATH, "", status=204)
        expected = f"Dorvi is up to date (version {VERSION})."
    else:
        service.route(uf.MANIFEST_PATH, "server error", "text/plain", status=500)
        expected = ("Dorvi could not check for updates. Check your connection and try again "
                    "later.")
    app_factory()
    window = desktop.window_id("Dorvi")
    # The silent pass at start-up: nothing is shown for it.
    assert uf.wait_until(lambda: uf.count_requests(service, uf.MANIFEST_PATH) == 1, 20)
    uf.wait_for_finished_checks(service, 1)

    ui.choose_from_app_menu(desktop, window, "Check for Updates…",
                            lambda: uf.find_window(desktop, CHECK_TITLE, 0))
    texts = ui.wait_texts(desktop, app_name, CHECK_TITLE)
    assert expected in texts
    assert "[OK]" in texts
    assert uf.count_requests(service, uf.MANIFEST_PATH) == 2, "one pass, at once"
    desktop.screenshot(os.path.join(artifacts, f"check-for-updates-{answer}.png"))

    answer_window = uf.find_window(desktop, CHECK_TITLE, 5)
    uf.press(desktop, answer_window, "Return")
    assert uf.wait_until(lambda: not uf.find_window(desktop, CHECK_TITLE, 0), 10)


def test_check_for_updates_asks_again_about_a_version_turned_down(
        service, menu_desktop, app_factory, artifacts, app_name, tmp_path):
    desktop = menu_desktop
    release = tmp_path / "release"
    release.mkdir()
    package_path = str(tmp_path / "dorvi-2.0.0.tar.gz")
    package = uf.make_package(uf.make_bundle(str(release), uf.OFFERED_VERSION), package_path)
    uf.serve_update(service, package, uf.sign(package_path))
    app_factory()
    window = desktop.window_id("Dorvi")

    # The start-up pass asks; Later turns 2.0.0 down for this run.
    question = uf.find_window(desktop, QUESTION_TITLE, 30)
    assert question, "no question at start"
    uf.press(desktop, question, "Escape")
    assert uf.wait_until(lambda: not uf.find_window(desktop, QUESTION_TITLE, 0), 10)

    ui.choose_from_app_menu(desktop, window, "Check for Updates…",
                            lambda: uf.find_window(desktop, QUESTION_TITLE, 0))
    texts = ui.wait_texts(desktop, app_name, QUESTION_TITLE)
    assert "Dorvi 2.0.0 is available. Install it now? The app will restart." in texts
    assert "[Install]" in texts and "[Later]" in texts
    assert uf.count_requests(service, uf.MANIFEST_PATH) == 2
    desktop.screenshot(os.path.join(artifacts, "check-for-updates-newer.png"))
    uf.press(desktop, uf.find_window(desktop, QUESTION_TITLE, 5), "Escape")
    assert uf.wait_until(lambda: not uf.find_window(desktop, QUESTION_TITLE, 0), 10)


def test_about_shows_the_icon_version_description_and_address(
        service, menu_desktop, app_factory, artifacts, app_name):
    desktop = menu_desktop
    app_factory()
    window = desktop.window_id("Dorvi")
    ui.choose_from_app_menu(desktop, window, "About Dorvi",
                            lambda: uf.find_window(desktop, "About Dorvi", 0))
    texts = ui.wait_texts(desktop, app_name, "About Dorvi")
    for text in ("Dorvi", VERSION, "Your Dorvi workspace in its own window", "dorvi.test"):
        assert text in texts, texts
    about = uf.find_window(desktop, "About Dorvi", 5)
    shot = desktop.screenshot(os.path.join(artifacts, "about.png"))
    # The icon: the dark tile and its gold letter in the upper half of the window.
    x, y, width, height = ui.frame_geometry(desktop, about)
    top = [shot.getpixel((x + width // 2 + dx, y + dy))
           for dx in range(-60, 61, 4) for dy in range(40, height // 2, 4)]
    assert any(r < 0x50 and g < 0x50 and b < 0x50 for r, g, b in top), "no dark tile"
    assert any(r > 0xB0 and g > 0x90 and b < 0x90 for r, g, b in top), "no gold letter"
    assert not [t for t in texts if t.startswith("selected:")], texts


def test_help_opens_the_help_page_in_the_default_browser(
        service, desktop, desktop_services, app_factory):
    ui.start_window_manager(desktop)
    app_factory()
    window = desktop.window_id("Dorvi")
    # Help is the last menu of the bar, 270 px from the left with the test fonts; its one
    # item, the help page, is chosen as the About item is.
    ui.open_menu_item(desktop, window, 270, 0, desktop_services.handler.launches)
    assert desktop_services.handler.launches() == [["https://dorvi.test/help"]]

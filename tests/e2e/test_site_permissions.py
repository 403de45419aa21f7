"""Site permissions, tried as a user of the service would: the service's own pages ask for the
camera, the microphone, the screen, the location and the clipboard through the web platform's
own features, the app asks the user in a native question over its window, and the answer is
remembered per origin and kind until Reset Site Permissions… forgets it. Frames (another
site's, or the service's own) and other sites are refused without a question; the service's
notifications are granted as before, without one. The test build uses the web engine's fake
camera, microphone and screen."""

import json
import os
import subprocess
import time

import pytest

import native_ui as ui
import update_fixtures as uf
from harness import wait_until

SERVICE = "https://dorvi.test"
ELSEWHERE = "https://elsewhere.test"
PROMPTS = {
    "camera": "Dorvi wants to use your camera",
    "microphone": "Dorvi wants to use your microphone",
    "camera and microphone": "Dorvi wants to use your camera and microphone",
    "screen": "Dorvi wants to share your screen",
    "location": "Dorvi wants to know your location",
    "clipboard": "Dorvi wants to read your clipboard",
}
RESET_TITLE = "Reset site permissions?"
RESET_WINDOW = "Reset site permissions\\?"  # as a pattern for xdotool

# What a page does with each feature, settled as {ok: ...} or {error: ...}; a location
# error is its code (1: permission denied; 2 or 3: allowed, but this machine has no position).
FEATURES_JS = """
<script>
function tracks(stream) {
  return {ok: stream.getTracks().map(function (t) { return t.kind + ':' + t.readyState; })};
}
function failed(error) { return {error: error.name}; }
window.features = {
  'camera': function () {
    return navigator.mediaDevices.getUserMedia({video: true}).then(tracks, failed);
  },
  'microphone': function () {
    return navigator.mediaDevices.getUserMedia({audio: true}).then(tracks, failed);
  },
  'camera and microphone': function () {
    return navigator.mediaDevices.getUserMedia({video: true, audio: true}).then(tracks, failed);
  },
  'screen': function () {
    return navigator.mediaDevices.getDisplayMedia({video: true}).then(tracks, failed);
  },
  'location': function () {
    return new Promise(function (resolve) {
      navigator.geolocation.getCurrentPosition(function () { resolve({ok: 'position'}); },
        function (e) { resolve({error: e.code}); }, {timeout: 5000});
    });
  },
  'clipboard': function () {
    return navigator.clipboard.readText().then(function (t) { return {ok: t}; }, failed);
  },
  'notifications': function () {
    return Notification.requestPermission().then(function (p) { return {ok: p}; }, failed);
  },
};
window.use = function (name, as) {
  return window.features[name]().then(function (result) { report(as || name, result); });
};
</script>
"""


def page(html):
    return FEATURES_JS + html


def prompt_titles(desktop):
    """The titles of the questions on screen."""
    out = desktop.run("xdotool", "search", "--onlyvisible", "--name", " wants to ").stdout
    titles = []
    for window in out.split():
        name = desktop.run("xdotool", "getwindowname", window).stdout.strip()
        if name:
            titles.append(name)
    return titles


def wait_prompt(desktop, title, timeout=20):
    window = uf.find_window(desktop, title, timeout)
    assert window, f"no question {title!r}; on screen: {prompt_titles(desktop)}"
    return window


def gone(desktop, prompt):
    """Whether the question window `prompt` has left the screen (another may follow it)."""
    out = desktop.run("xdotool", "search", "--onlyvisible", "--name", " wants to ").stdout
    return prompt not in out.split()


def allow(desktop, prompt):
    """Allow, the question's default button, with Return."""
    uf.press(desktop, prompt, "Return")
    assert wait_until(lambda: gone(desktop, prompt), 10), prompt_titles(desktop)


def dont_allow(desktop, prompt):
    """Don't Allow, the second button, from the keyboard."""
    uf.press(desktop, prompt, "Tab", "space")
    assert wait_until(lambda: gone(desktop, prompt), 10), prompt_titles(desktop)


def answers_file(desktop):
    return os.path.join(desktop.home, ".local", "state", uf.identifier(), "site-permissions.ini")


def remembered(desktop):
    try:
        with open(answers_file(desktop)) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def click_page(desktop, window):
    desktop.run("xdotool", "windowfocus", "--sync", window)
    desktop.run("xdotool", "mousemove", "--window", window, "700", "500", "click", "1")


@pytest.fixture
def wm_desktop(desktop):
    desktop.window_manager()
    return desktop


def test_the_camera_is_asked_once_remembered_across_a_restart_and_forgotten_by_reset(
        service, wm_desktop, app_factory, artifacts):
    desktop = wm_desktop
    ui.use_accessibility(desktop)
    service.page("/dashboard", page("<script>use('camera');</script>"))
    app = app_factory()
    window = desktop.window_id("Dorvi")

    # The question, over the window, in the user's language, naming what is asked.
    prompt = wait_prompt(desktop, PROMPTS["camera"])
    texts = ui.wait_texts(desktop, uf.identifier(), PROMPTS["camera"])
    assert "[Allow]" in texts and "[Don't Allow]" in texts, texts
    assert any("dorvi.test" in t and "Reset Site Permissions…" in t for t in texts), texts
    desktop.screenshot(os.path.join(artifacts, "site-permission-camera.png"))
    allow(desktop, prompt)
    # Allow gives the page a live video track, from the engine's fake camera.
    assert service.wait_report("camera")["data"] == {"ok": ["video:live"]}
    assert "[https://dorvi.test]\ncamera=allow\n" in remembered(desktop)

    # Remembered across a restart: granted at once, without a question.
    app.kill()
    app = app_factory()
    window = desktop.window_id("Dorvi")
    assert service.wait_report("camera")["data"] == {"ok": ["video:live"]}
    assert prompt_titles(desktop) == []

    # Reset Site Permissions… asks first; the page that holds the camera loads again, and the
    # camera is asked about anew.
    ui.choose_from_app_menu(desktop, window, "Reset Site Permissions…",
                            lambda: uf.find_window(desktop, RESET_WINDOW, 0))
    texts = ui.wait_texts(desktop, uf.identifier(), RESET_TITLE)
    assert "[Reset]" in texts and "[Cancel]" in texts, texts
    uf.press(desktop, uf.find_window(desktop, RESET_WINDOW, 5), "Return")
    prompt = wait_prompt(desktop, PROMPTS["camera"])
    assert "camera=" not in remembered(desktop)
    dont_allow(desktop, prompt)
    assert service.wait_report("camera")["data"] == {"error": "NotAllowedError"}
    assert "[https://dorvi.test]\ncamera=deny\n" in remembered(desktop)

    # Don't Allow is remembered too.
    app.kill()
    app_factory()
    assert service.wait_report("camera")["data"] == {"error": "NotAllowedError"}
    assert prompt_titles(desktop) == []


def test_reset_asks_first_and_cancel_forgets_nothing(service, wm_desktop, app_factory):
    desktop = wm_desktop
    service.page("/dashboard", page("""<p style="height:800px">Dashboard</p><script>
report('loaded', performance.timeOrigin);
use('location');
document.addEventListener('click', function () { report('clicked', performance.timeOrigin); });
</script>"""))
    app_factory()
    window = desktop.window_id("Dorvi")
    loaded = service.wait_report("loaded")["data"]
    allow(desktop, wait_prompt(desktop, PROMPTS["location"]))
    assert service.wait_report("location")["data"]["error"] != 1
    ui.choose_from_app_menu(desktop, window, "Reset Site Permissions…",
                            lambda: uf.find_window(desktop, RESET_WINDOW, 0))
    uf.press(desktop, uf.find_window(desktop, RESET_WINDOW, 5), "Escape")
    assert wait_until(lambda: not uf.find_window(desktop, RESET_WINDOW, 0), 10)
    assert "location=allow" in remembered(desktop)
    # The page on screen is still the one that was loaded first: nothing reloaded.
    click_page(desktop, window)
    assert service.wait_report("clicked")["data"] == loaded


@pytest.mark.parametrize("kind", ["camera", "microphone", "camera and microphone", "screen",
                                  "location", "clipboard"])
def test_each_kind_gets_its_own_question_and_allow_grants_it(service, wm_desktop, app_factory,
                                                              kind):
    desktop = wm_desktop
    if kind == "clipboard":
        # Another application's text: reading it is what the engine asks about.
        owner = desktop.spawn("/usr/bin/python3",
                              os.path.join(os.path.dirname(__file__), "clipboard_owner.py"),
                              "INV-2024-017", stdout=subprocess.PIPE)
        assert owner.stdout.readline().strip() == b"ready"
    # Screen sharing and the clipboard need the user's click, as in browsers.
    service.page("/dashboard", page(f"""<p style="height:800px">Dashboard</p><script>
document.addEventListener('click', function () {{ use({json.dumps(kind)}); }});
report('ready', true);
</script>"""))
    app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("ready")
    time.sleep(0.5)
    click_page(desktop, window)
    allow(desktop, wait_prompt(desktop, PROMPTS[kind]))
    result = service.wait_report(kind)["data"]
    expected = {
        "camera": {"ok": ["video:live"]},
        "microphone": {"ok": ["audio:live"]},
        "camera and microphone": {"ok": ["audio:live", "video:live"]},
        "screen": {"ok": ["video:live"]},
        "clipboard": {"ok": "INV-2024-017"},
    }
    if kind == "location":
        assert result.get("error") != 1, result  # allowed; the test machine has no position
    elif kind == "camera and microphone":
        assert sorted(result["ok"]) == expected[kind]["ok"], result
    else:
        assert result == expected[kind]
    names = {"camera and microphone": ["camera", "microphone"]}.get(kind, [kind])
    for name in names:
        assert f"{name}=allow" in remembered(desktop)


def test_a_question_closed_without_an_answer_refuses_and_is_not_asked_again_in_this_run(
        service, wm_desktop, app_factory):
    desktop = wm_desktop
    service.page("/dashboard", page("""<script>
use('location', 'first').then(function () { return use('location', 'second'); });
</script>"""))
    app_factory()
    prompt = wait_prompt(desktop, PROMPTS["location"])
    uf.press(desktop, prompt, "Escape")
    assert service.wait_report("first")["data"] == {"error": 1}
    assert service.wait_report("second")["data"] == {"error": 1}
    assert prompt_titles(desktop) == []
    assert "location" not in remembered(desktop)


FRAME = """<script>
Promise.all([features['camera'](), features['location'](), features['notifications']()])
  .then(function (results) { report('frame', {origin: location.origin, camera: results[0],
                                              location: results[1], notifications: results[2]}); });
</script>"""


@pytest.mark.parametrize("frame_origin", [ELSEWHERE, SERVICE])
def test_frames_are_refused_without_a_question_even_when_the_service_is_allowed(
        service, wm_desktop, app_factory, frame_origin):
    desktop = wm_desktop
    # The service's page is allowed the camera and the location, then puts in a frame that the
    # page lets use them (allow=...): the frame's requests are still refused, unasked.
    service.page("/dashboard", page(f"""<script>
use('camera').then(function () {{ return use('location'); }}).then(function () {{
  var frame = document.createElement('iframe');
  frame.allow = 'camera; microphone; geolocation; display-capture; clipboard-read';
  frame.src = {json.dumps(frame_origin + "/frame")};
  document.body.appendChild(frame);
}});
</script>"""), host="dorvi.test")
    service.page("/frame", page(FRAME))
    app_factory()
    allow(desktop, wait_prompt(desktop, PROMPTS["camera"]))
    assert service.wait_report("camera")["data"] == {"ok": ["video:live"]}
    allow(desktop, wait_prompt(desktop, PROMPTS["location"]))
    assert service.wait_report("location")["data"]["error"] != 1
    frame = service.wait_report("frame")["data"]
    assert frame == {"origin": frame_origin, "camera": {"error": "NotAllowedError"},
                     "location": {"error": 1}, "notifications": {"ok": "denied"}}
    assert prompt_titles(desktop) == []


def test_other_sites_are_refused_without_a_question(service, wm_desktop, app_factory):
    desktop = wm_desktop
    # The service's page sends the window to another site, which asks for the camera, the
    # location and notifications.
    service.page("/dashboard", f"""<a href="{ELSEWHERE}/page" id="out"
  style="display:block;height:400px">elsewhere</a><script>report('ready', true);</script>""",
                 host="dorvi.test")
    service.page("/page", page("""<script>
Promise.all([features['camera'](), features['location'](), features['notifications']()])
  .then(function (r) { report('foreign', {camera: r[0], location: r[1], notifications: r[2]}); });
</script>"""), host="elsewhere.test")
    app_factory()
    window = desktop.window_id("Dorvi")
    service.wait_report("ready")
    desktop.run("xdotool", "windowfocus", "--sync", window)
    desktop.run("xdotool", "mousemove", "--window", window, "300", "200", "click", "1")
    assert service.wait_report("foreign")["data"] == {
        "camera": {"error": "NotAllowedError"}, "location": {"error": 1},
        "notifications": {"ok": "denied"}}
    assert prompt_titles(desktop) == []
    assert remembered(desktop) == ""


def test_the_services_notifications_are_granted_as_before_without_a_question(
        service, wm_desktop, desktop_services, app_factory):
    desktop = wm_desktop
    service.page("/dashboard", page("""<script>
use('notifications').then(function () {
  new Notification('Receipt scanned', {body: 'R-17'});
});
</script>"""))
    app_factory()
    assert service.wait_report("notifications")["data"] == {"ok": "granted"}
    notification = desktop_services.notifications.wait_notification()[0]
    assert (notification["summary"], notification["body"]) == ("Receipt scanned", "R-17")
    assert prompt_titles(desktop) == []
    assert remembered(desktop) == ""

"""The startup page and the connection guard in the real app."""

import os
import time

import pytest
from PIL import Image

from desktop import assert_no_glib_complaints
from harness import (ASK_JS, FOCUS_JS, REPORT_JS, Desktop, DorviApp, end_web_processes,
                     wait_page_focus, web_processes)
import update_fixtures as uf

GOLD = (0xC6, 0xA1, 0x46)


def find_colour(image, colour, tolerance=6):
    """The centre of the pixels of `colour`, or None."""
    xs, ys = [], []
    width, height = image.size
    for y in range(0, height, 2):
        for x in range(0, width, 2):
            pixel = image.getpixel((x, y))
            if all(abs(pixel[i] - colour[i]) <= tolerance for i in range(3)):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return sum(xs) // len(xs), sum(ys) // len(ys)


def numbered_dashboard(service, script=""):
    """Serves /dashboard with the number of its request as `n` in the page, and returns the
    list of those requests' arrival times (monotonic clock)."""
    loads = []

    def dashboard(request):
        loads.append(time.monotonic())
        request._answer(200, f"""<!DOCTYPE html><html><head>{REPORT_JS}{ASK_JS}</head>
<body style="background:#0000ff"><script>
var n = {len(loads)};
reportNow('dashboard', {{n: n, history: history.length, visible: document.visibilityState}});
{script}
</script></body></html>""", "text/html; charset=utf-8")

    service.route("/dashboard", dashboard)
    return loads


def wait_retry_button(desktop, artifacts, name, seconds):
    """The centre of the no-internet screen's button once it shows, or None."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        button = find_colour(desktop.screenshot(os.path.join(artifacts, name)), GOLD)
        if button:
            return button
    return None


def test_unreachable_service_shows_the_offline_screen_until_retry(
        service, desktop, app_factory, artifacts):
    service.robots = "refuse"
    loads = numbered_dashboard(service)
    started = time.time()
    app_factory()
    window = desktop.window_id("Dorvi")
    button = None
    while time.time() - started < 6 and button is None:
        shot = desktop.screenshot(os.path.join(artifacts, "offline-startup.png"))
        button = find_colour(shot, GOLD)
    assert button, "no retry button within 6 s"
    # The logo sits above the text on the startup page's screen: its tile is far darker
    # than the background, even at the low point of the page's pulse.
    def logo_shown(image):
        return any(sum(image.getpixel((button[0] + dx, y))) < 500
                   for y in range(button[1] - 260, button[1] - 100, 4) for dx in (-8, 0, 8))
    deadline = time.time() + 3
    while not logo_shown(shot) and time.time() < deadline:
        shot = desktop.screenshot(os.path.join(artifacts, "offline-startup.png"))
    assert logo_shown(shot)

    # The service comes back: nothing happens until the button is pressed. (The dashboard
    # may have been asked for once while the first check ran; that page was let go unseen.)
    # The press is the barrier: its own probe must come before the visit of the dashboard
    # that is shown.
    service.robots = "ok"
    early = len(loads)
    assert early <= 1, loads
    assert not uf.wait_until(lambda: len(loads) > early, 2), "left without a press"
    assert find_colour(desktop.screenshot(os.path.join(artifacts, "offline-startup.png")), GOLD)
    probes_before = service.requests.count("/robots.txt")
    desktop.run("xdotool", "mousemove", "--window", window, str(button[0]), str(button[1]))
    desktop.run("xdotool", "click", "1")
    seen = service.wait_report("dashboard")["data"]
    while seen["n"] <= early:  # the early page's own report
        seen = service.wait_report("dashboard")["data"]
    assert seen["history"] == 1
    assert len(loads) == early + 1, loads
    visits = [p for p in service.requests if p in ("/robots.txt", "/dashboard")]
    assert visits.count("/dashboard") == early + 1
    assert len(visits) - 1 - visits[::-1].index("/dashboard") > probes_before, visits


# A dashboard that tells how it is shown, calls the bridge and sends a notification; the
# first one loaded also calls alert (the app's message dialog, through the bridge) and
# confirm (the engine's question, which would block a page that is shown).
UNSEEN_CALLS = """
ask('plugin:notification|is_permission_granted', {}, 60000).then(function (answer) {
  report('answered', {answer: answer, n: n, history: history.length});
});
window.__dorviInvoke('plugin:notification|notify', {options: {title: 'load ' + n}});
if (n === 1) {
  alert('unseen');
  reportNow('dialogs', {n: n, confirmed: confirm('unseen?'),
                       visible: document.visibilityState});
}
"""


def blue_shown(shot):
    return shot.getpixel((700, 300)) == (0, 0, 255)


def test_the_dashboard_loads_while_the_check_runs_and_shows_once_it_passed(
        service, desktop, desktop_services, app_factory, artifacts):
    service.robots = "held"
    loads = numbered_dashboard(service, UNSEEN_CALLS)
    app_factory()
    # The dashboard was asked for and runs, unseen, while the probe waits for its answer.
    # Either may reach the service first: the dashboard is asked for as the window opens.
    first = service.wait_report("dashboard")["data"]
    assert first == {"n": 1, "history": 1, "visible": "hidden"}
    uf.wait_until(lambda: service.seen("/robots.txt"), 10, "no probe")
    assert not service.robots_gate.is_set()
    # Its question was answered no unseen and its alert returned at once; its bridge call
    # and its notification (both made before them) wait: the desktop got nothing, and the
    # window still shows the startup page.
    assert service.wait_report("dialogs")["data"] == {"n": 1, "confirmed": False,
                                                     "visible": "hidden"}
    assert desktop_services.notifications.notifications() == []
    shot = desktop.screenshot(os.path.join(artifacts, "early-dashboard-unseen.png"))
    assert shot.getpixel((700, 300)) == (0xFE, 0xFB, 0xF6)

    # The check passes: the page that was loaded is the one shown, and what it asked is
    # answered now.
    passed = time.monotonic()
    service.robots_gate.set()
    report = service.wait_report("answered")
    answered = report["data"]
    assert answered == {"answer": {"ok": True}, "n": 1, "history": 1}
    assert report["arrived"] > passed
    assert [n["summary"] for n in desktop_services.notifications.wait_notification()] == \
        ["load 1"]
    assert uf.wait_until(
        lambda: blue_shown(desktop.screenshot(os.path.join(artifacts, "early-dashboard.png"))),
        10), "the dashboard is not shown"
    assert len(loads) == 1


def test_a_dashboard_loaded_during_a_failed_check_is_never_shown(
        service, desktop, desktop_services, app_factory, artifacts):
    service.robots = "held"
    loads = numbered_dashboard(service, UNSEEN_CALLS)
    app_factory()
    window = desktop.window_id("Dorvi")
    assert service.wait_report("dialogs")["data"]["visible"] == "hidden"
    # The probe's connection is closed: the check fails and the no-internet screen comes.
    service.robots = "refuse"
    service.robots_gate.set()
    button = wait_retry_button(desktop, artifacts, "early-dashboard-offline.png", 10)
    assert button, "no retry button"

    service.robots = "ok"
    desktop.run("xdotool", "mousemove", "--window", window, str(button[0]), str(button[1]))
    desktop.run("xdotool", "click", "1")
    # A new load is shown; the page loaded while the check ran is gone with everything it
    # asked: the desktop gets the shown page's notification and never the early one's.
    answered = service.wait_report("answered")["data"]
    assert answered["n"] == 2 and answered["history"] == 1, answered
    assert "ok" in answered["answer"], answered
    assert [n["summary"] for n in desktop_services.notifications.wait_notification()] == \
        ["load 2"]
    assert uf.wait_until(
        lambda: blue_shown(desktop.screenshot(os.path.join(artifacts,
                                                           "early-dashboard-retried.png"))),
        10), "the dashboard is not shown"
    assert len(loads) == 2


def test_live_page_speaks_the_system_language(service, app_factory):
    german = Desktop(lang="de_DE.UTF-8").start()
    try:
        service.page("/dashboard", """
<script>
window.addEventListener('load', function () {
  window.dispatchEvent(new Event('offline'));
  var screen = document.getElementById('dorvi-offline');
  report('language', {language: navigator.language,
                      title: screen && screen.querySelector('h1').textContent,
                      button: screen && screen.querySelector('button').textContent,
                      logo: !!(screen && screen.querySelector('img'))});
});
</script>""")
        app = DorviApp(german)
        try:
            seen = service.wait_report("language")["data"]
        finally:
            app.kill()
        assert seen["language"].startswith("de")
        assert seen["title"] == "Keine Internetverbindung"
        assert seen["button"] == "Erneut versuchen"
        assert seen["logo"] is False
    finally:
        german.stop()


def test_offline_screen_follows_the_dark_system_theme(service, desktop, app_factory, artifacts):
    service.robots = "refuse"
    desktop.env["GTK_THEME"] = "Adwaita:dark"
    app_factory()
    desktop.window_id("Dorvi")
    deadline = time.time() + 8
    button = None
    while time.time() < deadline and button is None:
        shot = desktop.screenshot(os.path.join(artifacts, "offline-startup-dark.png"))
        button = find_colour(shot, GOLD)
    assert button, "no retry button"
    assert shot.getpixel((200, 300)) == (0x1F, 0x1E, 0x1C)


def test_a_startup_page_reloaded_during_its_check_lets_the_early_dashboard_go(
        service, desktop, desktop_services, app_factory):
    # The reloaded startup page checks again, and the dashboard is asked for again for it:
    # what the first early page asked never speaks for the reloaded startup page.
    service.robots = "held"
    loads = numbered_dashboard(service, UNSEEN_CALLS)
    app_factory()
    window = desktop.window_id("Dorvi")
    assert service.wait_report("dialogs")["data"]["visible"] == "hidden"
    probes = service.requests.count("/robots.txt")
    desktop.key("ctrl+r", window=window)
    uf.wait_until(lambda: service.requests.count("/robots.txt") > probes, 10,
                  "the reloaded startup page did not probe")
    uf.wait_until(lambda: len(loads) == 2, 10, "the dashboard was not asked for again")
    service.robots_gate.set()
    answered = service.wait_report("answered")["data"]
    assert answered == {"answer": {"ok": True}, "n": 2, "history": 1}
    assert [n["summary"] for n in desktop_services.notifications.wait_notification()] == \
        ["load 2"]


# Points of the content area away from the logo, relative to the window (the menu bar is
# about 24 px high): corners and edges of the 1400 x 900 page.
BACKGROUND_POINTS = [(40, 60), (1360, 60), (40, 880), (1360, 880), (700, 120), (700, 860),
                     (200, 474), (1200, 474)]


# The startup page's background in the light and the dark theme.
STARTUP_BACKGROUNDS = [(None, (0xFE, 0xFB, 0xF6)), ("Adwaita:dark", (0x1F, 0x1E, 0x1C))]


@pytest.mark.parametrize("theme,colour", STARTUP_BACKGROUNDS)
def test_the_window_shows_the_startup_background_from_its_first_frame(
        service, desktop, app_factory, artifacts, theme, colour):
    # The probe never answers, so the startup page stays; the pictures are taken from the
    # moment the window appears until its page has surely painted.
    service.robots = "hang"
    if theme:
        desktop.env["GTK_THEME"] = theme
    app_factory()
    window = None
    deadline = time.time() + 40
    while window is None and time.time() < deadline:
        ids = desktop.run("xdotool", "search", "--onlyvisible", "--name", "^Dorvi$").stdout.split()
        window = ids[-1] if ids else None
        # A short pause between searches: a tight loop of searches takes a whole core from
        # the app it is waiting for on a small machine.
        time.sleep(0.05)
    assert window, "no window"
    name = "first-frame-" + ("dark" if theme else "light")
    shots = []
    started = time.time()
    while time.time() - started < 2.5:
        path = os.path.join(artifacts, f"{name}-{len(shots)}.png")
        desktop.run("import", "-window", window, path)
        shots.append((path, Image.open(path).convert("RGB")))
    # Until the toolkit draws its first frame the X server shows the bare window, all
    # black; from that first frame on, every picture must show the page's background.
    drawn = [(path, shot) for path, shot in shots
             if shot.getextrema() != ((0, 0), (0, 0), (0, 0))]
    assert len(drawn) >= 3
    assert drawn == shots[len(shots) - len(drawn):], "a black picture after a drawn one"
    for i, (path, shot) in enumerate(drawn):
        wrong = [(p, shot.getpixel(p)) for p in BACKGROUND_POINTS if shot.getpixel(p) != colour]
        assert not wrong, f"picture {i} of {len(drawn)}: {wrong}"
    # Then the page paints its logo; in dark mode the tile has a faint light edge so it
    # stands out from the dark background.
    def painted():
        shot = desktop.screenshot(os.path.join(artifacts, f"startup-{name[12:]}.png"))
        return shot if shot.getpixel((700, 24 + 450)) != colour else None
    shot = uf.wait_until(painted, 10, interval=0.5)
    assert shot, "the startup page did not paint its logo"
    if theme:
        # Along the logo's middle row the first pixels off the background are the edge:
        # clearly lighter than the background around it.
        row = [shot.getpixel((x, 24 + 450)) for x in range(600, 700)]
        tile = [p for p in row if p != colour][:3]
        assert tile and max(sum(p) for p in tile) > sum(colour) + 45, row
    # The first drawn picture is kept as first-frame-*.png.
    os.replace(drawn[0][0], os.path.join(artifacts, name + ".png"))
    for path, _ in shots:
        if os.path.exists(path):
            os.remove(path)


def test_the_dashboard_is_shown_by_a_web_process_started_before_the_check(
        service, desktop, app_factory):
    # The probe is answered a second late: a process launched for the dashboard only once
    # the check had passed would start after that answer.
    service.robots = "slow"
    service.page("/dashboard", """
<script>
addEventListener('load', function () { report('loaded', {history: history.length}); });
</script>""")
    app = app_factory()
    assert service.wait_report("loaded")["data"]["history"] == 1
    answered = service.first("/robots.txt") + 1
    visits = [p for p in service.requests if p in ("/robots.txt", "/dashboard")]
    assert sorted(visits) == ["/dashboard", "/robots.txt"]
    # One web process is left: the dashboard's, with no spare beside it; the startup
    # page's ends with its view.
    uf.wait_until(lambda: len(web_processes(app)) == 1, 10)
    processes = web_processes(app)
    assert len(processes) == 1, processes
    started = time.monotonic() - next(iter(processes.values()))
    assert started < answered - 0.5, (started, answered)


# The dashboard's report of its view, its keys and its text selection.
ACTIVE_DASHBOARD = """
<p id="a">first needle here</p>
<script>
function view() { return {width: innerWidth, history: history.length}; }
window.addEventListener('resize', function () { report('resized', view()); });
document.addEventListener('selectionchange', function () {
  var s = getSelection();
  if (String(s)) report('selected', {text: String(s)});
});
document.addEventListener('keydown', function (e) {
  if (e.key !== 'Control' && e.key !== 'Shift') report('key', {key: e.key});
});
ask('plugin:notification|is_permission_granted', {}).then(function (answer) {
  report('dashboard', Object.assign(view(), {answer: answer}));
});
</script>"""


def test_after_the_move_to_the_dashboard_the_window_acts_on_its_page(
        service, desktop, app_factory):
    desktop.window_manager()
    service.page("/dashboard", ACTIVE_DASHBOARD + FOCUS_JS)
    app = app_factory()
    window = desktop.window_id("Dorvi")
    first = service.wait_report("dashboard")["data"]
    assert "ok" in first["answer"], first
    assert (first["width"], first["history"]) == (1400, 1)

    desktop.run("xdotool", "windowactivate", "--sync", window)
    desktop.key("ctrl+plus")
    zoomed = service.wait_report("resized")["data"]["width"]
    assert round(1400 / zoomed, 2) == 1.1
    desktop.key("ctrl+f")
    wait_page_focus(service, False)  # the find bar has the keys
    desktop.run("xdotool", "type", "--delay", "50", "needle")
    assert service.wait_report("selected")["data"] == {"text": "needle"}
    desktop.key("Escape")
    wait_page_focus(service, True)
    desktop.key("x")
    assert service.wait_report("key")["data"] == {"key": "x"}

    # The dashboard's process ends: the page comes back, at its zoom, with its bridge.
    end_web_processes(app)
    again = service.wait_report("dashboard", timeout=15)["data"]
    assert "ok" in again["answer"], again
    assert (again["width"], again["history"]) == (zoomed, 1)

    desktop.key("ctrl+w")
    assert app.wait_exit() == 0
    assert_no_glib_complaints(app.stderr(), allowed=desktop.environment_complaints)


def test_a_dashboard_that_fails_on_its_way_is_loaded_by_the_startup_page(
        service, desktop, app_factory):
    # The first request for the dashboard leads into endless redirects, so its load fails
    # before anything is shown; the next one is answered.
    tries = []

    def dashboard(request):
        tries.append(request.path)
        if len(tries) == 1 or "?hop=" in request.path:
            request.send_response(302)
            request.send_header("Location", f"/dashboard?hop={len(tries)}")
            request.send_header("Content-Length", "0")
            request.end_headers()
            return
        request._answer(200, "<!DOCTYPE html>" + REPORT_JS + """
<script>report('dashboard', {history: history.length});</script>""",
                        "text/html; charset=utf-8")

    service.route("/dashboard", dashboard)
    app_factory()
    assert service.wait_report("dashboard", timeout=30)["data"]["history"] == 1
    assert len([t for t in tries if t == "/dashboard"]) == 2, tries


def test_quitting_while_the_unseen_dashboard_waits_ends_the_app(service, desktop, app_factory):
    service.robots = "held"
    numbered_dashboard(service)
    app = app_factory()
    window = desktop.window_id("Dorvi")
    assert service.wait_report("dashboard")["data"]["visible"] == "hidden"
    desktop.key("ctrl+q", window=window)
    assert app.wait_exit() == 0

"""The page bridge and the native commands in the real app: what the live site may call,
what every other page and frame gets, and what reaches the desktop (notification daemon,
file manager, launcher badge, default handler, message dialogs)."""

import json
import os
import time

import pytest

import native_ui as ui
from harness import wait_until

SERVICE = "https://dorvi.test"
IDENTIFIER = "test.dorvi.desktop"
# Characters a shell would act on; the handler must get the address as one argument.
OPENED_URL = "https://elsewhere.test/invoice?id=7&note=$(touch%20x);'q'"


def not_allowed(command):
    return {"error": f"Command {command} not allowed by ACL"}


def open_live_page(service, app_factory, url, html):
    """Starts the app; its dashboard moves on to `url`, where `html` runs."""
    host_and_path = url.split("://", 1)[1]
    host, path = host_and_path.split("/", 1)
    path = "/" + path
    if url != SERVICE + "/dashboard":
        service.page("/dashboard", f"<script>location.replace({json.dumps(url)});</script>",
                     host="dorvi.test")
    service.page(path, html, host=host)
    return app_factory()


def run_table(service, app_factory, url, table):
    """Asks every [command, args] of the table from the page at `url`; the answers."""
    calls = json.dumps([call for call, _ in table])
    open_live_page(service, app_factory, url,
                   f"<script>askAll({calls}).then(function (a) {{ report('answers', a); }});"
                   "</script>")
    return service.wait_report("answers", timeout=60)["data"]


@pytest.mark.parametrize("host", ["dorvi.test", "app.dorvi.test"])
def test_granted_commands_answer_and_reach_the_desktop(
        service, desktop, desktop_services, app_factory, host):
    existing = os.path.join(desktop.downloads, "invoice 7.pdf")
    with open(existing, "wb") as f:
        f.write(b"%PDF-1.4\n")
    missing = os.path.join(desktop.downloads, "gone.pdf")
    second = os.path.join(desktop.downloads, "quote.pdf")
    open(second, "wb").close()
    link = os.path.join(desktop.home, "latest")  # a link is shown as the file it names
    os.symlink(second, link)
    table = [
        (["plugin:notification|is_permission_granted", {}], {"ok": True}),
        (["plugin:notification|request_permission", {}], {"ok": "granted"}),
        (["plugin:notification|notify", {"options": {"title": "Invoice paid",
                                                     "body": "INV-7 <b>was</b> paid"}}],
         {"ok": None}),
        (["plugin:notification|notify", {}],
         {"error": "invalid args `options` for command `notify`: "
                   "command notify missing required key options"}),
        (["plugin:notification|cancel", {}], {"error": "Command cancel not found"}),
        (["plugin:opener|reveal_item_in_dir", {"paths": [existing]}], {"ok": None}),
        (["plugin:opener|reveal_item_in_dir", {"paths": [missing]}],
         {"error": "No such file or directory"}),
        (["plugin:opener|reveal_item_in_dir", {"paths": [existing, missing]}],
         {"error": "No such file or directory"}),
        (["plugin:opener|reveal_item_in_dir", {"paths": [link, existing]}], {"ok": None}),
        (["plugin:opener|reveal_item_in_dir", {"paths": "/etc"}],
         {"error": "invalid args `paths` for command `reveal_item_in_dir`: "
                   "invalid type: string \"/etc\", expected a sequence"}),
        (["plugin:opener|reveal_item_in_dir", {"paths": []}], {"ok": None}),
        (["plugin:opener|open_url", {"url": OPENED_URL}], {"ok": None}),
        (["plugin:opener|open_url", {"url": "file:///etc/passwd"}],
         {"error": "Not allowed to open url file:///etc/passwd"}),
        (["plugin:opener|open_url", {"url": "https://elsewhere.test/", "with": "firefox"}],
         {"error": "Not allowed to open url https://elsewhere.test/ with firefox"}),
        (["plugin:window|set_badge_count", {"value": 3}], {"ok": None}),
        (["plugin:window|set_badge_count", {"value": 0}], {"ok": None}),
        (["plugin:window|set_badge_count", {"value": -2}], {"ok": None}),
        (["plugin:window|set_badge_count", {"value": None}], {"ok": None}),
    ]
    answers = run_table(service, app_factory, f"https://{host}/bridge", table)
    assert answers == [expected for _, expected in table]

    notification = desktop_services.notifications.wait_notification()[0]
    assert notification["app_name"] == "Dorvi"
    # The body is plain text: the daemon's markup characters arrive escaped.
    assert (notification["summary"], notification["body"]) == (
        "Invoice paid", "INV-7 &lt;b&gt;was&lt;/b&gt; paid")
    assert notification["hints"]["desktop-entry"] == IDENTIFIER
    # Without an icon of its own the notification carries the app's icon name, which the
    # installed hicolor icons answer to.
    assert notification["app_icon"] == IDENTIFIER
    assert len(desktop_services.notifications.notifications()) == 1

    shown = desktop_services.file_manager.wait(2)
    existing_uri = "file://" + existing.replace(" ", "%20")
    assert [c["uris"] for c in shown] == [[existing_uri], ["file://" + second, existing_uri]]

    # Any number is shown, 0 and negatives too; only null takes the badge away.
    updates = desktop_services.launcher.wait(4)
    assert [u["properties"] for u in updates] == [
        {"count": 3, "count-visible": True},
        {"count": 0, "count-visible": True},
        {"count": -2, "count-visible": True},
        {"count": 0, "count-visible": False},
    ]
    assert {u["app_uri"] for u in updates} == {f"application://{IDENTIFIER}.desktop"}
    assert {u["path"] for u in updates} == {"/com/canonical/unity/launcherentry/dorvi"}

    # The default handler got the address as its only argument, once.
    assert desktop_services.handler.wait_launch() == [[OPENED_URL]]


def test_refused_commands_get_the_acl_rejection(service, desktop, app_factory):
    table = [
        (["plugin:window|title", {}], not_allowed("plugin:window|title")),
        (["plugin:app|version", {}], not_allowed("plugin:app|version")),
        (["plugin:updater|check", {}], not_allowed("plugin:updater|check")),
        (["plugin:updater|download_and_install", {}],
         not_allowed("plugin:updater|download_and_install")),
        (["plugin:updater|install", {}], not_allowed("plugin:updater|install")),
        (["plugin:dialog|open", {}], not_allowed("plugin:dialog|open")),
        (["plugin:dialog|save", {}], not_allowed("plugin:dialog|save")),
        (["plugin:dialog|confirm", {"message": "sure?"}], not_allowed("plugin:dialog|confirm")),
        (["plugin:opener|open_path", {"path": "/etc"}], not_allowed("plugin:opener|open_path")),
        (["plugin:webview|print", {}], not_allowed("plugin:webview|print")),
        (["plugin:nosuch|thing", {}], not_allowed("plugin:nosuch|thing")),
    ]
    answers = run_table(service, app_factory, SERVICE + "/dashboard", table)
    assert answers == [expected for _, expected in table]


def test_window_print_is_refused(service, desktop, app_factory):
    open_live_page(service, app_factory, SERVICE + "/dashboard", """
<script>
settle(window.print()).then(function (answer) { report('print', answer); });
</script>""")
    assert service.wait_report("print")["data"] == not_allowed("plugin:webview|print")


# What the engine hands a page that posts to the handler itself, for a refused call.
REFUSED = {"error": "Error: Call refused"}


@pytest.mark.parametrize("url", ["https://elsewhere.test/page", "http://dorvi.test/page"])
def test_pages_outside_the_service_get_no_bridge(service, desktop, desktop_services, app_factory,
                                                 url):
    """Pages of other sites get no bridge script at all; what they post to the engine's
    message handler themselves is refused with one fixed answer and reaches nothing."""
    path = os.path.join(desktop.downloads, "a.pdf")
    open(path, "wb").close()
    calls = json.dumps([
        ["plugin:opener|reveal_item_in_dir", {"paths": [path]}],
        ["plugin:notification|notify", {"options": {"title": "x"}}],
        ["plugin:opener|open_url", {"url": "https://elsewhere.test/"}],
        ["plugin:dialog|message", {"message": "hi"}],
    ])
    service.page("/after", """
<script>
ask('plugin:notification|notify', {options: {title: 'barrier'}}).then(function (a) {
  report('barrier', a);
});
</script>""", host="dorvi.test")
    open_live_page(service, app_factory, url, f"""
<script>
var handler = window.webkit.messageHandlers.dorviBridge;
Promise.all({calls}.map(function (c) {{
  return settle(handler.postMessage({{cmd: c[0], args: c[1]}}));
}})).then(function (answers) {{
  return report('answers', {{answers: answers, invoke: typeof window.__dorviInvoke,
                             alert: typeof window.alert}});
}}).then(function () {{ location.href = 'https://dorvi.test/after'; }});
</script>""")
    assert service.wait_report("answers", timeout=60)["data"] == {
        "answers": [REFUSED] * 4, "invoke": "undefined", "alert": "function"}
    # The service's page after it: its call is carried out, and it is the only one.
    assert service.wait_report("barrier")["data"] == {"ok": None}
    desktop_services.notifications.wait_notification()
    assert [n["summary"] for n in desktop_services.notifications.notifications()] == ["barrier"]
    assert desktop_services.file_manager.calls() == []
    assert desktop_services.handler.launches() == []


# A frame of another origin posts to the bridge's message handler directly: it cannot
# read the key, so it sends none, a guessed one, or the key field of another message.
FRAME_CALLS = """
<script>
var handler = window.webkit && window.webkit.messageHandlers &&
              window.webkit.messageHandlers.dorviBridge;
var forged = [
  {cmd: 'plugin:notification|is_permission_granted', args: {}},
  {cmd: 'plugin:notification|is_permission_granted', args: {}, key: 'a'.repeat(64)},
  {cmd: 'plugin:notification|notify', args: {options: {title: 'from a frame'}}, key: ''},
];
Promise.all(forged.map(function (m) {
  return handler ? settle(handler.postMessage(m), 3000) : Promise.resolve({noHandler: true});
})).then(function (answers) {
  report(REPORT_KIND, {answers: answers, invoke: typeof window.__dorviInvoke});
});
</script>
"""


def test_frames_and_forged_keys_are_refused(service, desktop, desktop_services, app_factory):
    service.page("/frame", FRAME_CALLS.replace("REPORT_KIND", "'frame'"), host="app.dorvi.test")
    open_live_page(service, app_factory, SERVICE + "/dashboard", """
<iframe src="https://app.dorvi.test/frame"></iframe>
""" + FRAME_CALLS.replace("REPORT_KIND", "'top'") + """
<script>
ask('plugin:notification|is_permission_granted', {}).then(function (a) { report('keyed', a); });
</script>""")
    frame = service.wait_report("frame")["data"]
    top = service.wait_report("top")["data"]
    # The frame has the handler (the engine offers it to every frame) but no bridge script.
    assert frame == {"answers": [REFUSED] * 3, "invoke": "undefined"}
    assert top == {"answers": [REFUSED] * 3, "invoke": "function"}
    # The keyed call was sent last: once it is answered, the forged ones had their turn.
    assert service.wait_report("keyed")["data"] == {"ok": True}
    assert desktop_services.notifications.notifications() == []


# Each dialog gets a title of its own so the test can find it; the keys choose a button.
DIALOGS = [
    # (arguments, keys, expected answer)
    ({"message": "Delete invoice 7?", "title": "Q1",
      "buttons": {"OkCancelCustom": ["Delete", "Keep"]}}, ["Return"], "Delete"),
    ({"message": "Delete invoice 7?", "title": "Q2",
      "buttons": {"OkCancelCustom": ["Delete", "Keep"]}}, ["Tab", "Return"], "Keep"),
    ({"message": "Delete invoice 7?", "title": "Q3",
      "buttons": {"OkCancelCustom": ["Delete", "Keep"]}}, ["Escape"], "Keep"),
    ({"message": "Unsaved changes", "title": "Q4", "kind": "WARNING",
      "buttons": {"YesNoCancelCustom": ["Save", "Discard", "Back"]}}, ["Return"], "Save"),
    ({"message": "Unsaved changes", "title": "Q5", "kind": "error",
      "buttons": {"YesNoCancelCustom": ["Save", "Discard", "Back"]}}, ["Tab", "Return"],
     "Discard"),
    ({"message": "Unsaved changes", "title": "Q6",
      "buttons": {"YesNoCancelCustom": ["Save", "Discard", "Back"]}}, ["Tab", "Tab", "Return"],
     "Back"),
    ({"message": "Thanks", "title": "Q7", "buttons": {"OkCustom": "Understood"}}, ["Return"],
     "Understood"),
    ({"message": "Proceed?", "title": "Q8", "buttons": "YesNo"}, ["Tab", "Return"], "No"),
]


def press_in_dialog(desktop, title, keys):
    dialog = desktop.window_id(title)
    desktop.run("xdotool", "windowfocus", "--sync", dialog)
    time.sleep(0.3)
    # Typed into the focused dialog through the X test extension, press and release alike:
    # a key aimed at a window that its own press closes would otherwise leave the release
    # unseen by the server, whose auto-repeat then types into the next dialog.
    for key in keys:
        desktop.run("xdotool", "key", "--clearmodifiers", key)
        time.sleep(0.2)
    return dialog


def test_message_dialogs_answer_with_the_chosen_button(service, desktop, app_factory,
                                                       artifacts):
    # With a window manager, as on a desktop: the dialogs are modal over the main window.
    ui.start_window_manager(desktop)
    calls = json.dumps([args for args, _, _ in DIALOGS])
    open_live_page(service, app_factory, SERVICE + "/dashboard", f"""
<script>
(async function () {{
  var calls = {calls};
  for (var i = 0; i < calls.length; i++) {{
    report('dialog', await ask('plugin:dialog|message', calls[i], 60000));
  }}
}})();
</script>""")
    for args, keys, expected in DIALOGS:
        if args["title"] == "Q4":
            desktop.window_id("Q4")
            time.sleep(0.5)
            desktop.screenshot(os.path.join(artifacts, "message-dialog.png"))
        press_in_dialog(desktop, args["title"], keys)
        assert service.wait_report("dialog")["data"] == {"ok": expected}, args


def test_alert_and_a_bare_message_show_a_dialog_titled_with_the_app_name(
        service, desktop, app_factory):
    open_live_page(service, app_factory, SERVICE + "/dashboard", """
<script>
window.alert('Saved');
report('alerted', {});
ask('plugin:dialog|message', {message: 'Done'}, 60000).then(function (a) {
  report('message', a);
});
</script>""")
    service.wait_report("alerted")
    main = desktop.window_id("Dorvi")
    answered = [main]

    def next_dialog():
        found = desktop.run("xdotool", "search", "--onlyvisible", "--name", "^Dorvi$").stdout
        return next((w for w in found.split() if w not in answered), None)
    # The alert's dialog and then the message's: each answered with Return (OK), the second
    # once it has come up in place of the first.
    for which in ("window.alert", "the message"):
        dialog = wait_until(next_dialog, 10, f"{which} showed a dialog titled Dorvi")
        desktop.run("xdotool", "windowfocus", "--sync", dialog)
        time.sleep(0.3)
        desktop.key("Return", window=dialog)
        answered.append(dialog)
    assert service.wait_report("message")["data"] == {"ok": "Ok"}


def test_notification_constructor_reaches_the_daemon(service, desktop, desktop_services,
                                                     app_factory):
    open_live_page(service, app_factory, SERVICE + "/dashboard", """
<script>
setTimeout(function () {
  report('permission', Notification.permission);
  new Notification('Quote accepted', {body: 'Q-12 by ACME'});
}, 500);
</script>""")
    assert service.wait_report("permission")["data"] == "granted"
    notification = desktop_services.notifications.wait_notification()[0]
    assert (notification["summary"], notification["body"]) == ("Quote accepted", "Q-12 by ACME")


def test_links_to_other_sites_open_in_the_default_handler(service, desktop, desktop_services,
                                                          app_factory):
    open_live_page(service, app_factory, SERVICE + "/dashboard", """
<a id="out" target="_blank" href="https://elsewhere.test/help?a=1&amp;b=2">help</a>
<a id="mail" target="_blank" href="mailto:billing@dorvi.test">mail</a>
<script>
document.getElementById('out').click();
document.getElementById('mail').click();
report('clicked', {});
</script>""")
    service.wait_report("clicked")
    desktop_services.handler.wait_launch()
    deadline = time.time() + 10
    while len(desktop_services.handler.launches()) < 2 and time.time() < deadline:
        time.sleep(0.1)
    assert sorted(desktop_services.handler.launches()) == [
        ["https://elsewhere.test/help?a=1&b=2"], ["mailto:billing@dorvi.test"]]


def test_reveal_without_a_file_manager_opens_the_folder(service, desktop, app_factory):
    from desktop_services import DefaultHandler
    handler = DefaultHandler(desktop)
    path = os.path.join(desktop.downloads, "report.pdf")
    open(path, "wb").close()
    answers = run_table(service, app_factory, SERVICE + "/dashboard",
                        [(["plugin:opener|reveal_item_in_dir", {"paths": [path]}], None)])
    assert answers == [{"ok": None}]
    # GIO hands a local folder to a handler as its path.
    assert handler.wait_launch() == [[desktop.downloads]]


def test_a_dialog_answered_after_its_page_left_harms_nothing(service, desktop, app_factory):
    # The new page asks once at load and once more when the test lets it (/go answers):
    # that last call, made after the old page's answer was delivered, is the barrier.
    service.route("/go", "not yet", "text/plain", status=404)
    service.page("/next", """
<script>
ask('plugin:notification|is_permission_granted', {}).then(function (a) { report('next', a); });
(function poll() {
  fetch('/go', {cache: 'no-store'}).then(function (r) {
    if (!r.ok) return setTimeout(poll, 200);
    ask('plugin:notification|is_permission_granted', {}).then(function (a) {
      report('after', a);
    });
  }, function () { setTimeout(poll, 200); });
})();
</script>""")
    app = open_live_page(service, app_factory, SERVICE + "/dashboard", """
<script>
ask('plugin:dialog|message', {message: 'Leave?', title: 'Q-leave'}, 60000);
setTimeout(function () { location.replace('/next'); }, 1000);
</script>""")
    dialog = desktop.window_id("Q-leave")
    assert service.wait_report("next")["data"] == {"ok": True}
    press_in_dialog(desktop, "Q-leave", ["Return"])
    wait_until(lambda: dialog not in desktop.run(
        "xdotool", "search", "--onlyvisible", "--name", "^Q-leave$").stdout.split(), 10,
        "the answered dialog stayed open")
    service.route("/go", "go", "text/plain")
    assert service.wait_report("after")["data"] == {"ok": True}
    assert app.proc.poll() is None, "the app ended when the old page's answer was delivered"


def test_mail_addresses_reach_the_mail_client_without_attachments(
        service, desktop, desktop_services, app_factory):
    table = [
        (["plugin:opener|open_url",
          {"url": "mailto:billing@dorvi.test?subject=Invoice%207&ATTACH=/etc/passwd"}],
         {"ok": None}),
        (["plugin:opener|open_url",
          {"url": "mailto:billing@dorvi.test?%61ttachment=%2Fetc%2Fpasswd&body=Hi"}],
         {"ok": None}),
    ]
    answers = run_table(service, app_factory, SERVICE + "/dashboard", table)
    assert answers == [expected for _, expected in table]
    deadline = time.time() + 10
    while len(desktop_services.handler.launches()) < 2 and time.time() < deadline:
        time.sleep(0.1)
    assert sorted(desktop_services.handler.launches()) == [
        ["mailto:billing@dorvi.test?body=Hi"],
        ["mailto:billing@dorvi.test?subject=Invoice%207"]]

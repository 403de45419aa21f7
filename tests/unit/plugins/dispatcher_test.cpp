// The native commands behind the dispatcher, with a fake platform.
#include "plugins/dispatcher.h"

#include <gtest/gtest.h>

#include "dorvi/build_settings.h"
#include "fake_services.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/permissions/embedded_set.h"

namespace dorvi::plugins {
namespace {

using nlohmann::json;
using Result = std::expected<json, std::string>;

using permissions::CallOrigin;
using permissions::test_support::embedded;

// The fake services record what the commands ask of the platform, and the tests compare those
// records. Dialogs stay open until a test runs the matching entry of pending_dialogs, which plays
// the user's choice.
class DispatcherTest : public testing::Test {
 protected:
  // The window has to be known to the fake, because a command for an unknown label is answered
  // with "window not found". Its title is what the window getter reads back later.
  DispatcherTest() { services.windows["main"].title = "Dorvi"; }

  // Dispatches and returns the reply, or nothing while the command still waits.
  std::optional<Result> call(std::string_view command, const json& args, bool from_site = true) {
    // The origin decides which commands are granted. The default is a page of the live site over
    // https; from_site = false stands for one of the app's own pages, which may call more, such as
    // the event and path commands.
    const CallContext context{
        "main", "main",
        from_site ? CallOrigin::remote("https://" + std::string(build::service_host) + "/app")
                  : CallOrigin::local()};
    // The callback writes to these locals by reference, so it must not run after this method has
    // returned. A test that answers a dialog later dispatches by itself, with a variable that
    // lives long enough.
    std::optional<Result> reply;
    int replies = 0;
    dispatcher.dispatch(context, command, args, [&](Result r) {
      reply = std::move(r);
      ++replies;
    });
    // None is fine, since a dialog waits for the user, but a second answer to one call is an
    // error.
    EXPECT_LE(replies, 1);
    return reply;
  }

  // The texts in angle brackets cannot be mistaken for a real error, so a call that waited or
  // succeeded fails the comparison and shows in the output what happened instead.
  std::string rejection(std::string_view command, const json& args, bool from_site = true) {
    auto reply = call(command, args, from_site);
    if (!reply) return "<no reply>";
    if (*reply) return "<answered " + (*reply)->dump() + ">";
    return reply->error();
  }

  FakeServices services;
  const std::vector<Plugin> plugins = permissions::test_support::all_plugins();
  // Declared after the services and the plugins because members are built in the order of
  // declaration and the dispatcher is given both.
  Dispatcher dispatcher{embedded(), services, plugins,
                        AppInfo{"Dorvi", "0.1.1", "test.dorvi.desktop"}};
};

// Dispatches directly instead of through call(), because the answer arrives after dispatch has
// returned.
TEST_F(DispatcherTest, MessageShowsAnInformationalOkDialogTitledWithTheAppName) {
  std::optional<Result> late;
  dispatcher.dispatch(
      {"main", "main", CallOrigin::remote("https://" + std::string(build::service_host) + "/")},
      "plugin:dialog|message", {{"message", "Saved"}}, [&](Result r) { late = std::move(r); });
  ASSERT_EQ(services.dialogs.size(), 1u);
  EXPECT_FALSE(late) << "answers only when the user has chosen";
  const auto& dialog = services.dialogs[0];
  EXPECT_EQ(dialog.window_label, "main");
  EXPECT_EQ(dialog.title, "Dorvi");
  EXPECT_EQ(dialog.message, "Saved");
  EXPECT_EQ(dialog.kind, DialogKind::info);
  EXPECT_EQ(dialog.buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(dialog.standard_buttons) << "shown in the user's language";
  // Index 0 is the first button. The reply is "Ok", the name of the variant, and not the label
  // "OK" that the dialog was given.
  services.pending_dialogs[0](0);
  // The outer optional tells whether a reply came, the expected inside it whether the command
  // succeeded.
  ASSERT_TRUE(late && *late);
  EXPECT_EQ(**late, "Ok");
}

TEST_F(DispatcherTest, MessageAnswersWithTheChosenButton) {
  struct Case {
    json buttons;
    // The index of the pressed button, or nothing when the dialog ends without a choice. That
    // counts as the declining button: "Keep" for Delete/Keep and "No" for YesNo.
    std::optional<std::size_t> chosen;
    std::string answer;
    bool standard;  // the standard labels, which the window shows in the user's language
  } cases[] = {
      {{{"OkCancelCustom", {"Delete", "Keep"}}}, 0, "Delete", false},
      {{{"OkCancelCustom", {"Delete", "Keep"}}}, 1, "Keep", false},
      {{{"OkCancelCustom", {"Delete", "Keep"}}}, std::nullopt, "Keep", false},
      {{{"OkCustom", "Understood"}}, 0, "Understood", false},
      {{{"YesNoCancelCustom", {"Save", "Discard", "Back"}}}, 1, "Discard", false},
      {"OkCancel", 1, "Cancel", true},
      {"YesNo", 0, "Yes", true},
      {"YesNo", std::nullopt, "No", true},
      {"YesNoCancel", 2, "Cancel", true},
  };
  for (const auto& c : cases) {
    // Emptied for each case so that index 0 is this case's dialog. The list of dialogs keeps
    // growing, which is why the loop looks at its back and the check after the loop still finds
    // the first case at index 0.
    services.pending_dialogs.clear();
    std::optional<Result> answer;
    dispatcher.dispatch({"main", "main", CallOrigin::local()}, "plugin:dialog|message",
                        {{"message", "?"}, {"buttons", c.buttons}},
                        [&](Result r) { answer = std::move(r); });
    ASSERT_EQ(services.pending_dialogs.size(), 1u) << c.buttons.dump();
    EXPECT_EQ(services.dialogs.back().standard_buttons, c.standard) << c.buttons.dump();
    services.pending_dialogs[0](c.chosen);
    ASSERT_TRUE(answer && *answer) << c.buttons.dump();
    EXPECT_EQ(**answer, c.answer) << c.buttons.dump();
  }
  // Custom labels reach the window in the order the page gave them, which the index in the answer
  // relies on.
  EXPECT_EQ(services.dialogs[0].buttons, (std::vector<std::string>{"Delete", "Keep"}));
}

// The kind is read without regard to letter case, and an unknown one such as "critical" becomes
// info instead of an error. A null title counts as a missing one and gives the app's name. The
// dialogs are left unanswered, so the empty replies are ignored.
TEST_F(DispatcherTest, MessageKindAndTitle) {
  call("plugin:dialog|message", {{"message", "m"}, {"kind", "WARNING"}, {"title", "Careful"}});
  call("plugin:dialog|message", {{"message", "m"}, {"kind", "critical"}});
  call("plugin:dialog|message", {{"message", "m"}, {"kind", "Error"}, {"title", nullptr}});
  ASSERT_EQ(services.dialogs.size(), 3u);
  EXPECT_EQ(services.dialogs[0].kind, DialogKind::warning);
  EXPECT_EQ(services.dialogs[0].title, "Careful");
  EXPECT_EQ(services.dialogs[1].kind, DialogKind::info);
  EXPECT_EQ(services.dialogs[2].kind, DialogKind::error);
  EXPECT_EQ(services.dialogs[2].title, "Dorvi");
}

// The texts are compared whole, so a change of wording fails here. They name the command without
// its plugin prefix: "plugin:dialog|message" appears as `message`.
TEST_F(DispatcherTest, ArgumentErrorsUseTheExactTexts) {
  struct Case {
    const char* command;
    // nlohmann::json reads a braced list of pairs that start with a string as an object.
    // {{"OkCustom", "a"}, {"YesNo", "b"}} is thus one map with two keys, which is what the "single
    // key" case needs, while {"a"} is an array of length 1.
    json args;
    std::string text;
  } cases[] = {
      {"plugin:dialog|message", json::object(),
       "invalid args `message` for command `message`: command message missing required key "
       "message"},
      {"plugin:dialog|message",
       {{"message", 5}},
       "invalid args `message` for command `message`: invalid type: integer `5`, expected a "
       "string"},
      {"plugin:dialog|message",
       {{"message", nullptr}},
       "invalid args `message` for command `message`: invalid type: null, expected a string"},
      {"plugin:dialog|message",
       {{"message", "m"}, {"title", true}},
       "invalid args `title` for command `message`: invalid type: boolean `true`, expected a "
       "string"},
      {"plugin:dialog|message",
       {{"message", "m"}, {"buttons", "Maybe"}},
       "invalid args `buttons` for command `message`: unknown variant `Maybe`, expected one of "
       "`Ok`, `OkCancel`, "
       "`YesNo`, `YesNoCancel`, `OkCustom`, `OkCancelCustom`, `YesNoCancelCustom`"},
      {"plugin:dialog|message",
       {{"message", "m"}, {"buttons", {{"OkCancelCustom", {"a"}}}}},
       "invalid args `buttons` for command `message`: invalid length 1, expected a tuple of size "
       "2"},
      {"plugin:dialog|message",
       {{"message", "m"}, {"buttons", {{"OkCustom", "a"}, {"YesNo", "b"}}}},
       "invalid args `buttons` for command `message`: invalid value: map, expected map with a "
       "single key"},
      {"plugin:dialog|message", json::binary({1, 2, 3}),
       "command message expected a value for key message but the IPC call used a bytes payload"},
      {"plugin:notification|notify", json::object(),
       "invalid args `options` for command `notify`: command notify missing required key options"},
      {"plugin:notification|notify",
       {{"options", {{"title", 7}}}},
       "invalid args `options` for command `notify`: invalid type: integer `7`, expected a string"},
      {"plugin:notification|notify",
       {{"options", "hello"}},
       "invalid args `options` for command `notify`: invalid type: string \"hello\", expected a "
       "map"},
      {"plugin:opener|open_url",
       {{"url", json::array()}},
       "invalid args `url` for command `open_url`: invalid type: sequence, expected a string"},
      {"plugin:opener|reveal_item_in_dir",
       {{"paths", "/tmp"}},
       "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/tmp\", "
       "expected a sequence"},
      {"plugin:window|set_badge_count",
       {{"value", 2.5}},
       "invalid args `value` for command `set_badge_count`: invalid type: floating point `2.5`, "
       "expected i64"},
      {"plugin:window|set_badge_count",
       {{"value", "3"}},
       "invalid args `value` for command `set_badge_count`: invalid type: string \"3\", expected "
       "i64"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rejection(c.command, c.args), c.text) << c.command << " " << c.args.dump();
  // Some of these calls have a valid message and fail on a later argument, so this also shows that
  // all arguments are read before a dialog or a notification is made.
  EXPECT_TRUE(services.dialogs.empty());
  EXPECT_TRUE(services.notifications.empty());
}

TEST_F(DispatcherTest, NotificationsArePostedInTheAppsNameAndPermissionIsGranted) {
  // Success is answered with null. The page gives no app id; the dispatcher adds the identifier
  // from AppInfo.
  auto reply = call("plugin:notification|notify", {{"options", {{"title", "New invoice"}}}});
  ASSERT_TRUE(reply && *reply);
  EXPECT_TRUE((*reply)->is_null());
  ASSERT_EQ(services.notifications.size(), 1u);
  EXPECT_EQ(services.notifications[0].app_id, "test.dorvi.desktop");
  EXPECT_EQ(services.notifications[0].title, "New invoice");
  EXPECT_FALSE(services.notifications[0].icon);

  // The id and silent options have no check below; they are here to show that their presence does
  // not make the command fail.
  call("plugin:notification|notify", {{"options",
                                       {{"title", "t"},
                                        {"body", "b"},
                                        {"icon", "i"},
                                        {"sound", "s"},
                                        {"id", 4},
                                        {"silent", true}}}});
  ASSERT_EQ(services.notifications.size(), 2u);
  EXPECT_EQ(services.notifications[1].body, "b");
  EXPECT_EQ(services.notifications[1].icon, "i");
  EXPECT_EQ(services.notifications[1].sound, "s");

  // Two stars, one for the optional reply and one for the expected inside it. The first command
  // answers with a boolean, the second with a word.
  EXPECT_EQ(**call("plugin:notification|is_permission_granted", json::object()), true);
  EXPECT_EQ(**call("plugin:notification|request_permission", json::object()), "granted");
}

// These pass the access check and fail after it, so the text is "not found" and not "not allowed
// by ACL". Granting a command and handling it are separate steps.
TEST_F(DispatcherTest, GrantedCommandsWithoutHandlerAreNotFound) {
  for (const char* name :
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "list_channels", "permission_state", "register_action_types",
        "register_listener", "remove_active", "remove_listener", "show"}) {
    EXPECT_EQ(rejection(std::string("plugin:notification|") + name, json::object()),
              std::string("Command ") + name + " not found");
  }
  // Sent as one of the app's own pages, unlike the notification commands above.
  EXPECT_EQ(rejection("plugin:app|bundle_type", json::object(), false),
            "Command bundle_type not found");
  EXPECT_EQ(rejection("plugin:menu|new", json::object(), false), "Command new not found");
}

TEST_F(DispatcherTest, OwnPagesListenForShellEventsAndTheLiveSiteMayNot) {
  using Listener = FakeServices::Listener;
  // The reply to listen is the id of the new listener. The fake keeps its listeners under that id,
  // and unlisten must hand the same id back as eventId.
  const Result listened =
      call("plugin:event|listen",
           {{"event", "dorvi://drag-drop"}, {"target", {{"kind", "Any"}}}, {"handler", 7}}, false)
          .value();
  ASSERT_TRUE(listened);
  EXPECT_EQ(services.listeners.at(listened->get<std::uint32_t>()),
            (Listener{"main", "dorvi://drag-drop", 7}));
  EXPECT_EQ(
      call("plugin:event|unlisten", {{"event", "dorvi://drag-drop"}, {"eventId", *listened}}, false)
          .value(),
      Result(json(nullptr)));
  EXPECT_TRUE(services.listeners.empty());

  // The space is what makes "a b" invalid; the handler is fine, so the name alone causes the
  // refusal.
  EXPECT_EQ(rejection("plugin:event|listen", {{"event", "a b"}, {"handler", 1}}, false),
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  // A missing handler and a negative one get the same text, unlike the missing keys of the dialog
  // command, which are named as missing.
  EXPECT_EQ(rejection("plugin:event|listen", {{"event", "x"}}, false),
            "invalid args `handler` for command `listen`: expected a 32-bit unsigned integer");
  EXPECT_EQ(rejection("plugin:event|listen", {{"event", "x"}, {"handler", -1}}, false),
            "invalid args `handler` for command `listen`: expected a 32-bit unsigned integer");
  // The live site is granted no event command, so dragged paths never reach it this way.
  EXPECT_EQ(rejection("plugin:event|listen", {{"event", "dorvi://drag-drop"}, {"handler", 1}}),
            "Command plugin:event|listen not allowed by ACL");
  // Empty since the unlisten above, so none of the refused calls registered anything.
  EXPECT_TRUE(services.listeners.empty());
}

// A refusal depends on the caller as well as the command: window|title is refused to the live site
// here but answered to the app's own pages in a later test.
TEST_F(DispatcherTest, RefusedCommandsNeverRun) {
  EXPECT_EQ(rejection("plugin:webview|print", json::object()),
            "Command plugin:webview|print not allowed by ACL");
  EXPECT_EQ(rejection("plugin:dialog|confirm", {{"message", "?"}}),
            "Command plugin:dialog|confirm not allowed by ACL");
  EXPECT_EQ(rejection("plugin:window|title", json::object()),
            "Command plugin:window|title not allowed by ACL");
  // The scheme belongs to the origin. The same host over http is refused a command that it is
  // granted over https. call() builds https origins for the site, so this one is dispatched by
  // hand.
  std::optional<Result> reply;
  dispatcher.dispatch(
      {"main", "main", CallOrigin::remote("http://" + std::string(build::service_host) + "/")},
      "plugin:dialog|message", {{"message", "x"}}, [&](Result r) { reply = std::move(r); });
  ASSERT_TRUE(reply && !*reply);
  EXPECT_EQ(reply->error(), "Command plugin:dialog|message not allowed by ACL");
  // The refusal has to come before the handler runs; an error sent after the dialog had opened
  // would fail here.
  EXPECT_TRUE(services.dialogs.empty());
}

TEST_F(DispatcherTest, OpenUrlHandsAllowedAddressesToTheDefaultHandler) {
  // The value is the expected, so true means that the command succeeded and says nothing about the
  // JSON in the reply.
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://elsewhere.test/a"}}).value());
  EXPECT_EQ(rejection("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            "Not allowed to open url file:///etc/passwd");
  // The address alone is allowed, as the first call shows with the same host; naming a program to
  // open it with is what gets it refused. A null "with" counts as none.
  EXPECT_EQ(rejection("plugin:opener|open_url",
                      {{"url", "https://elsewhere.test/"}, {"with", "firefox"}}),
            "Not allowed to open url https://elsewhere.test/ with firefox");
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "mailto:a@b.test"}, {"with", nullptr}}, false)
                  .value());
  // Four calls were made, and the two refused ones never reached the platform.
  ASSERT_EQ(services.opened.size(), 2u);
  EXPECT_EQ(services.opened[0],
            (std::pair<std::string, std::optional<std::string>>{"https://elsewhere.test/a", {}}));
  EXPECT_EQ(services.opened[1].first, "mailto:a@b.test");

  // An error from the platform goes to the page word for word.
  services.open_result = std::unexpected("No application knows how to open the address");
  EXPECT_EQ(rejection("plugin:opener|open_url", {{"url", "https://elsewhere.test/"}}),
            "No application knows how to open the address");
}

TEST_F(DispatcherTest, RevealResolvesEveryPathFirst) {
  dorvi::test_support::TempDir dir;
  // The path below runs through "sub/..", and resolving it needs the directory to exist.
  std::filesystem::create_directory(dir / "sub");
  dorvi::test_support::write_file(dir / "invoice (1).pdf", "pdf");
  const std::string file = (dir / "sub" / ".." / "invoice (1).pdf").string();

  auto reply = call("plugin:opener|reveal_item_in_dir", {{"paths", {file}}});
  ASSERT_TRUE(reply && *reply);
  EXPECT_TRUE((*reply)->is_null());
  ASSERT_EQ(services.revealed.size(), 1u);
  // The expected path is made canonical too, since the temporary directory may itself lie behind a
  // symbolic link.
  EXPECT_EQ(services.revealed[0], std::vector<std::filesystem::path>{
                                      std::filesystem::canonical(dir / "invoice (1).pdf")});

  // The good path comes first on purpose: showing paths one by one as they resolve would already
  // have revealed it before the missing one failed.
  EXPECT_EQ(rejection("plugin:opener|reveal_item_in_dir",
                      {{"paths", {file, (dir / "missing.pdf").string()}}}),
            "No such file or directory");
  EXPECT_EQ(services.revealed.size(), 1u) << "nothing is shown when one path fails";

  EXPECT_TRUE(call("plugin:opener|reveal_item_in_dir", {{"paths", json::array()}}).value());
  EXPECT_EQ(services.revealed.size(), 1u) << "an empty list shows nothing";
}

// Without a label the calling window is meant. A null value and a missing one both arrive as an
// empty optional, and a negative count such as -2 is passed on unchanged.
TEST_F(DispatcherTest, BadgeCountGoesToTheCallingOrNamedWindow) {
  EXPECT_TRUE(call("plugin:window|set_badge_count", {{"value", 3}}).value());
  EXPECT_TRUE(call("plugin:window|set_badge_count", {{"value", nullptr}}).value());
  EXPECT_TRUE(call("plugin:window|set_badge_count", {{"label", "main"}, {"value", -2}}).value());
  EXPECT_TRUE(call("plugin:window|set_badge_count", json::object()).value());
  using Badge = std::pair<std::string, std::optional<std::int64_t>>;
  EXPECT_EQ(services.badges,
            (std::vector<Badge>{{"main", 3}, {"main", {}}, {"main", -2}, {"main", {}}}));
  // The label is looked up before the badge is set, so an unknown one is an error and does not
  // fall back to the calling window.
  EXPECT_EQ(rejection("plugin:window|set_badge_count", {{"label", "other"}, {"value", 1}}),
            "window not found");
}

TEST_F(DispatcherTest, OwnPagesGetAppFactsWindowGettersAndPathHelpers) {
  services.windows["main"].inner_size = {1400, 900};
  services.windows["main"].maximized = true;
  // Calls as one of the app's own pages and turns a rejection into a JSON string, so that answers
  // and errors can be compared in the same way.
  auto answer = [&](std::string_view command, const json& args = json::object()) {
    auto reply = call(command, args, false);
    return reply && *reply ? **reply
                           : json("<rejected: " + (reply ? reply->error() : "none") + ">");
  };
  EXPECT_EQ(answer("plugin:app|name"), "Dorvi");
  EXPECT_EQ(answer("plugin:app|version"), "0.1.1");
  EXPECT_EQ(answer("plugin:app|identifier"), "test.dorvi.desktop");
  EXPECT_EQ(answer("plugin:window|title"), "Dorvi");
  EXPECT_EQ(answer("plugin:window|is_maximized"), true);
  EXPECT_EQ(answer("plugin:window|inner_size"), (json{{"width", 1400}, {"height", 900}}));
  EXPECT_EQ(answer("plugin:window|get_all_windows"), json::array({"main"}));
  EXPECT_EQ(answer("plugin:window|title", {{"label", "gone"}}), "<rejected: window not found>");
  // The extension is cut off only because the page names it: "report.pdf" without ".pdf" leaves
  // "report".
  EXPECT_EQ(answer("plugin:path|basename", {{"path", "/home/u/report.pdf"}, {"ext", ".pdf"}}),
            "report");
  EXPECT_EQ(answer("plugin:path|dirname", {{"path", "/home/u/report.pdf"}}), "/home/u");
  // The root has no parent, which is an error and not an empty answer.
  EXPECT_EQ(answer("plugin:path|dirname", {{"path", "/"}}),
            "<rejected: Couldn't get the parent directory>");
  // Just the last extension counts, without its dot, so "b.tar.gz" gives "gz".
  EXPECT_EQ(answer("plugin:path|extname", {{"path", "a/b.tar.gz"}}), "gz");
  EXPECT_EQ(answer("plugin:path|is_absolute", {{"path", "a/b"}}), false);
  // The parts are joined to "/a/b/../c/d/" and then normalized: "b/.." cancels out and the
  // trailing slash goes, which leaves "/a/c/d".
  EXPECT_EQ(answer("plugin:path|join", {{"paths", {"/a", "b/../c", "d/"}}}), "/a/c/d");
  // The "." and the doubled slash vanish and ".." removes "c", leaving "/a/b".
  EXPECT_EQ(answer("plugin:path|normalize", {{"path", "/a/./b//c/.."}}), "/a/b");
}

}  // namespace
}  // namespace dorvi::plugins

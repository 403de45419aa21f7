// The resolved tables of the compiled-in permission set, and resolution errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dorvi/build_settings.h"
#include "embedded_set.h"
#include "permissions/permission_set.h"

namespace dorvi::permissions {
namespace {

using test_support::embedded;

// Must equal the text the capabilities produce once the service host is filled in, because entries
// are compared as strings.
std::string site_pattern() { return "https://" + std::string(build::service_host) + "/*"; }
// Needs a label and a dot before the host, so it does not cover the bare host; the tables
// therefore list both patterns.
std::string subdomain_pattern() { return "https://*." + std::string(build::service_host) + "/*"; }

// One entry as text: "local", or the pattern, followed by "#id" when it has a scope id.
std::string describe(const ResolvedEntry& e) {
  // The remote pattern is read only for entries that are not local. A local entry with scope id 1
  // becomes "local#1".
  std::string text = e.is_local() ? "local" : e.remote->text();
  if (e.scope_id) text += "#" + std::to_string(*e.scope_id);
  return text;
}

// Keeps the order of the table, which the tests compare too. A command that is not in the table
// gives an empty list, so the comparison fails with a readable difference instead of an exception.
std::vector<std::string> entries_of(const std::string& command) {
  std::vector<std::string> out;
  auto it = embedded().allowed().find(command);
  if (it == embedded().allowed().end()) return out;
  for (const auto& e : it->second) out.push_back(describe(e));
  return out;
}

// Written out by hand rather than read from the manifests, so a command added to or dropped from
// the core permissions fails the tests until this list is changed as well.
const std::vector<std::string> kCoreCommands = [] {
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  std::vector<std::string> out;
  // Builds the full command name, for example "plugin:app|version" from group "app" and name
  // "version".
  for (const auto& [group, names] : groups) {
    for (const auto& name : names) out.push_back("plugin:" + group + "|" + name);
  }
  return out;
}();

// Bare names; the tests put "plugin:notification|" in front before looking them up.
const std::vector<std::string> kNotificationCommands = {"batch",
                                                        "cancel",
                                                        "check_permissions",
                                                        "create_channel",
                                                        "delete_channel",
                                                        "get_active",
                                                        "get_pending",
                                                        "is_permission_granted",
                                                        "list_channels",
                                                        "notify",
                                                        "permission_state",
                                                        "register_action_types",
                                                        "register_listener",
                                                        "remove_active",
                                                        "remove_listener",
                                                        "request_permission",
                                                        "show"};

// Comparing whole sets catches a command granted by accident as well as one that went missing. The
// total is 92 core commands, 17 for notifications and the 4 inserted by name, which makes 113.
TEST(ResolvedTables, HoldExactlyTheGrantedCommands) {
  // A name listed twice would vanish in the set below, so the list is counted first.
  ASSERT_EQ(kCoreCommands.size(), 92u);
  std::set<std::string> expected(kCoreCommands.begin(), kCoreCommands.end());
  for (const auto& n : kNotificationCommands) expected.insert("plugin:notification|" + n);
  expected.insert({"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
                   "plugin:dialog|message", "plugin:window|set_badge_count"});
  std::set<std::string> actual;
  for (const auto& [name, entries] : embedded().allowed()) actual.insert(name);
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(actual.size(), 113u);
  // With no denied entries, a refusal by the embedded set can only mean that no allowed entry
  // matched.
  EXPECT_TRUE(embedded().denied().empty());
}

// One entry without a remote pattern keeps these commands away from the site's pages. A second
// entry here would mean that another capability also grants a core command.
TEST(ResolvedTables, CoreCommandsHaveOneLocalEntryForTheMainWindow) {
  for (const auto& command : kCoreCommands) {
    SCOPED_TRACE(command);
    auto it = embedded().allowed().find(command);
    // Stops the test before the iterator is dereferenced, since a missing command would leave it
    // at the end.
    ASSERT_NE(it, embedded().allowed().end());
    ASSERT_EQ(it->second.size(), 1u);
    const ResolvedEntry& entry = it->second[0];
    EXPECT_TRUE(entry.is_local());
    EXPECT_FALSE(entry.scope_id);
    ASSERT_EQ(entry.targets->windows.size(), 1u);
    // The pattern has no wildcard, so it accepts the label "main" and nothing longer.
    EXPECT_EQ(entry.targets->windows[0].text(), "main");
    EXPECT_TRUE(entry.targets->webviews.empty());
  }
}

// Within a capability the local entry comes first, then one entry for each remote pattern in the
// order written. Entries are not merged: the dialog message command holds the same three entries
// three times over. Reordering capabilities or patterns changes these lists even when the
// decisions stay the same.
TEST(ResolvedTables, SiteCommandsHaveEntriesInCapabilityAndPatternOrder) {
  const std::string a = site_pattern(), b = subdomain_pattern();
  // The first entry has no scope; the other three share scope 1 because one scoped permission
  // yields the local entry and both remote ones.
  EXPECT_EQ(entries_of("plugin:opener|open_url"),
            (std::vector<std::string>{"local", "local#1", a + "#1", b + "#1"}));
  EXPECT_EQ(entries_of("plugin:opener|reveal_item_in_dir"),
            (std::vector<std::string>{"local", "local", a, b}));
  EXPECT_EQ(entries_of("plugin:dialog|message"),
            (std::vector<std::string>{"local", a, b, "local", a, b, "local", a, b}));
  EXPECT_EQ(entries_of("plugin:window|set_badge_count"), (std::vector<std::string>{"local", a, b}));
  for (const auto& n : kNotificationCommands) {
    EXPECT_EQ(entries_of("plugin:notification|" + n), (std::vector<std::string>{"local", a, b}))
        << n;
  }
}

// Every scope value must be an object with a "url" string; any other shape throws and so fails the
// calling test.
std::vector<std::string> urls(const std::vector<nlohmann::json>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.at("url").get<std::string>());
  return out;
}

TEST(ResolvedTables, ScopesAreTheInlineScopeAndTheOpenerDefaults) {
  ASSERT_EQ(embedded().command_scopes().size(), 1u);
  // Id 1 is the same number that shows as "#1" in the entries of the open_url command.
  const Scope* inline_scope = embedded().command_scope(1);
  ASSERT_NE(inline_scope, nullptr);
  EXPECT_EQ(
      urls(inline_scope->allow),
      (std::vector<std::string>{site_pattern(), subdomain_pattern(), "https://*", "mailto:*"}));
  EXPECT_TRUE(inline_scope->deny.empty());

  ASSERT_EQ(embedded().global_scopes().size(), 1u);
  // Global scopes are looked up by plugin name and not by id, and apply apart from the scope an
  // entry carries.
  const Scope* global = embedded().global_scope("opener");
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(urls(global->allow),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(global->deny.empty());
}

// Entry 0 is the local one and has no remote pattern, so the two patterns are read at 1 and 2. A
// host containing a quote makes the whole resolution fail.
TEST(ResolvedTables, FollowTheServiceHostGivenAtResolution) {
  auto other = PermissionSet::from_manifests(test_support::plugin_manifests(), "dorvi.test");
  ASSERT_TRUE(other) << other.error();
  const auto& entries = other->allowed().at("plugin:window|set_badge_count");
  EXPECT_EQ(entries[1].remote->text(), "https://dorvi.test/*");
  EXPECT_EQ(entries[2].remote->text(), "https://*.dorvi.test/*");
  EXPECT_FALSE(PermissionSet::from_manifests(test_support::plugin_manifests(), "evil\"host"));
}

// Throws on a parse error, which the test framework reports as a failure, so callers get a usable
// manifest or stop.
Manifest manifest(std::string_view json) {
  auto parsed = parse_manifest(json);
  if (!parsed) throw std::runtime_error(parsed.error());
  return *parsed;
}

// Fixes the host to "dorvi.test", which keeps the resolution tests independent of the build's
// service host.
Capability capability(std::string_view json) {
  auto parsed = parse_capability(json, "dorvi.test");
  if (!parsed) throw std::runtime_error(parsed.error());
  return *parsed;
}

// The capabilities here parse without error, as the helper would throw otherwise; it is resolving
// them against the manifests that fails.
TEST(Resolution, ReportsUnknownReferencesAndBadPatterns) {
  const std::vector<Manifest> manifests = {manifest(R"({"plugin": "demo", "commands": ["run"]})")};
  // The manifest declares only "run", so allow-run exists without being defined and allow-fly does
  // not. The last row uses the raw string delimiter x because its pattern contains a closing
  // parenthesis followed by a quote, which would end a plain raw string.
  struct Case {
    const char* capability;
    const char* error_part;
  } cases[] = {
      {R"({"identifier": "c", "local": true, "permissions": ["demo:allow-fly"]})",
       "unknown permission demo:allow-fly"},
      {R"({"identifier": "c", "local": true, "permissions": ["other:allow-run"]})",
       "unknown plugin"},
      {R"x({"identifier": "c", "remote": ["https://a.test/(.*)"], "permissions": ["demo:allow-run"]})x",
       "unsupported pattern syntax"},
  };
  for (const auto& c : cases) {
    const std::vector<Capability> capabilities = {capability(c.capability)};
    auto resolved = PermissionSet::resolve(manifests, capabilities);
    ASSERT_FALSE(resolved) << c.capability;
    EXPECT_NE(resolved.error().find(c.error_part), std::string::npos) << resolved.error();
  }
}

// Covers cut-off JSON, a manifest without a plugin name, a command that is not a string, a
// permission with nothing but an identifier, a "local" that is not a boolean, and a capability
// with only an identifier.
TEST(Resolution, RejectsMalformedFiles) {
  EXPECT_FALSE(parse_manifest("{"));
  EXPECT_FALSE(parse_manifest(R"({"commands": ["x"]})"));
  EXPECT_FALSE(parse_manifest(R"({"plugin": "p", "commands": [1]})"));
  EXPECT_FALSE(parse_manifest(
      R"({"plugin": "p", "commands": ["x"], "permissions": [{"identifier": "allow-x"}]})"));
  EXPECT_FALSE(
      parse_capability(R"({"identifier": "c", "local": "yes", "permissions": []})", "dorvi.test"));
  EXPECT_FALSE(parse_capability(R"({"identifier": "c"})", "dorvi.test"));
}

// Both capabilities match the same window and origin, so only the precedence of deny over allow
// can decide the result.
TEST(Resolution, DeniedEntriesRefuseEvenWhenAnotherCapabilityAllows) {
  const std::vector<Manifest> manifests = {manifest(R"({"plugin": "demo", "commands": ["run"]})")};
  const std::vector<Capability> capabilities = {
      capability(
          R"({"identifier": "a", "windows": ["*"], "local": true, "permissions": ["demo:allow-run"]})"),
      capability(
          R"({"identifier": "d", "windows": ["*"], "local": true, "permissions": ["demo:deny-run"]})")};
  auto resolved = PermissionSet::resolve(manifests, capabilities);
  // Allowing and denying the same command is not a resolution error; the conflict is settled when
  // a call is checked.
  ASSERT_TRUE(resolved) << resolved.error();
  const CallOrigin local = CallOrigin::local();
  auto result = resolved->check("plugin:demo|run", {"main", "main", local});
  ASSERT_FALSE(result);
  // A denied call gets the same message as a command that was never granted.
  EXPECT_EQ(result.error(), "Command plugin:demo|run not allowed by ACL");
}

}  // namespace
}  // namespace dorvi::permissions

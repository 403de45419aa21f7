// A plugin as its folder makes it: the files compiled in from plugins/<name>/ by their role.
#include "plugins/plugin.h"

#include <gtest/gtest.h>

#include "plugins/plugin_files.h"
#include "plugins/plugins.h"

namespace dorvi::plugins {
namespace {

// Returns an empty view when the plugin has no such file. Two missing texts would therefore
// compare equal, which is why a test using this for an expected value should also check that the
// text is not empty.
std::string_view file_text(std::string_view plugin, std::string_view path) {
  for (const PluginFile& file : plugin_files()) {
    if (file.plugin == plugin && file.path == path) return file.text;
  }
  return {};
}

// Keeps the order of `files`, so comparing the result checks order and count as well as names.
std::vector<std::string_view> names(const std::vector<permissions::EmbeddedFile>& files) {
  std::vector<std::string_view> out;
  for (const auto& file : files) out.push_back(file.name);
  return out;
}

TEST(FolderPlugin, TakesPageScriptsGlobalApiAndManifestFromItsFolderByRole) {
  const Plugin opener = make_opener_plugin();
  ASSERT_TRUE(opener.shell);
  EXPECT_EQ(opener.shell->name, "opener");
  EXPECT_EQ(opener.shell->page_scripts,
            std::vector<std::string_view>{file_text("opener", "link-handler.js")});
  EXPECT_EQ(opener.shell->global_api_script, file_text("opener", "global-api-opener.js"));
  EXPECT_FALSE(opener.shell->global_api_script.empty());
  // The manifest is named by its file name alone, while the folder lookup below needs the path
  // with "permissions/".
  EXPECT_EQ(names(opener.manifests), std::vector<std::string_view>{"opener.json"});
  EXPECT_EQ(opener.manifests[0].text, file_text("opener", "permissions/opener.json"));
  HandlerTable table;
  opener.add_commands(table);
  EXPECT_TRUE(table.contains("plugin:opener|open_url"));
}

TEST(FolderPlugin, AFolderWithoutCommandsOrPageScriptsHasNone) {
  const Plugin updater = make_updater_plugin(accept_defaults);
  ASSERT_TRUE(updater.shell);
  EXPECT_TRUE(updater.shell->page_scripts.empty());
  EXPECT_FALSE(updater.shell->global_api_script.empty());
  // A plugin without commands has a null add_commands, not one that adds nothing, so callers must
  // test it before calling.
  EXPECT_EQ(updater.add_commands, nullptr);
  EXPECT_EQ(names(updater.manifests), std::vector<std::string_view>{"updater.json"});
}

// Core's page side is the shell's own; its command groups and manifests are the plugin's.
TEST(FolderPlugin, CoreBringsCommandGroupsAndManifestsButNoPageSide) {
  const Plugin core = make_core_plugin();
  EXPECT_FALSE(core.shell);
  // Adding or removing a core manifest means changing this number.
  EXPECT_EQ(core.manifests.size(), 10u);
  for (std::string_view name : names(core.manifests)) EXPECT_TRUE(name.starts_with("core"));
  HandlerTable table;
  core.add_commands(table);
  // One command from each of four groups stands for the group; a group that is not registered
  // shows up as its missing command.
  for (const char* command : {"plugin:app|version", "plugin:event|listen", "plugin:path|basename",
                              "plugin:window|set_badge_count"}) {
    EXPECT_TRUE(table.contains(command)) << command;
  }
}

}  // namespace
}  // namespace dorvi::plugins

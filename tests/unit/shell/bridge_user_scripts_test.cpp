// Which scripts travel with the page bridge, and in which order: the print shim, every
// plugin's page scripts in registration order, then the global script API's core and the
// plugins' namespaces.
#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/shell_scripts.h"
#include "shell/window_builder.h"

namespace dorvi::shell {
namespace {

std::expected<void, std::string> no_section(const nlohmann::json&) { return {}; }

TEST(BridgeUserScripts, PageScriptsKeepRegistrationOrderAndNamespacesFollowTheNames) {
  const std::string print(scripts::print_js), core(scripts::global_api_core_js);
  struct Case {
    const char* what;
    bool global_api;
    std::vector<Plugin> plugins;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"namespaces by name, whatever the registration order",
       true,
       {{"opener", {"link"}, "api-opener", no_section},
        {"dialog", {"alert", "alert-2"}, "api-dialog", no_section},
        {"updater", {}, "api-updater", no_section}},
       {print, "link", "alert", "alert-2", core, "api-dialog", "api-opener", "api-updater"}},
      {"a plugin without a namespace adds none",
       true,
       {{"notification", {"notify"}, "", no_section}},
       {print, "notify", core}},
      {"the global script API off keeps the page scripts alone",
       false,
       {{"opener", {"link"}, "api-opener", no_section}},
       {print, "link"}},
  };
  for (const Case& c : cases) {
    AppState state;
    state.context.config.global_script_api = c.global_api;
    state.plugins = c.plugins;
    EXPECT_EQ(bridge_user_scripts(state), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace dorvi::shell

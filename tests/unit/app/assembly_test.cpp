#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>

#include "app/configuration.h"
#include "app/run.h"
#include "assets/asset_table.h"
#include "dorvi/build_settings.h"
#include "fake_backend.h"
#include "plugins/plugin_files.h"
#include "shell/context_thread.h"
#include "shell/shell_scripts.h"
#include "shell/window_builder.h"

namespace dorvi {
namespace {

using testing::FakeBackend;

shell::BackendFactory fake(std::shared_ptr<FakeBackend::Record> record) {
  return [record] { return std::make_unique<FakeBackend>(record); };
}

// A file of a plugin folder as the build compiled it in; empty when there is none.
std::string_view plugin_file(std::string_view plugin, std::string_view path) {
  for (const plugins::PluginFile& file : plugins::plugin_files()) {
    if (file.plugin == plugin && file.path == path) return file.text;
  }
  return {};
}

TEST(Assembly, RegistersThePluginsInOrder) {
  auto builder = app::make_builder(fake(std::make_shared<FakeBackend::Record>()));
  std::vector<std::string> names;
  for (const auto& plugin : builder.plugins()) names.push_back(plugin.name);
  EXPECT_EQ(names, (std::vector<std::string>{"opener", "dialog", "notification", "updater"}));
}

// A plugin folder left out of the list would take its permission manifest with it.
TEST(Assembly, RegistersEveryPluginFolderWithItsPermissionManifests) {
  std::vector<std::string_view> compiled_in, registered;
  for (const plugins::PluginFile& file : plugins::plugin_files()) {
    if (file.path.starts_with("permissions/")) compiled_in.push_back(file.text);
  }
  for (const auto& manifest : plugins::manifests_of(app::application_plugins())) {
    registered.push_back(manifest.text);
  }
  std::ranges::sort(compiled_in);
  std::ranges::sort(registered);
  EXPECT_EQ(registered, compiled_in);
  EXPECT_EQ(registered.size(), 14u);
}

TEST(Assembly, TheBridgeCarriesThePluginsPageScriptsThenTheGlobalApiInItsOrder) {
  auto builder = app::make_builder(fake(std::make_shared<FakeBackend::Record>()));
  shell::AppState state;
  state.plugins = builder.plugins();
  namespace own = shell::scripts;
  const std::vector<std::string_view> expected{
      own::print_js,
      plugin_file("opener", "link-handler.js"),
      plugin_file("dialog", "dialog.js"),
      plugin_file("notification", "notification.js"),
      own::global_api_core_js,
      plugin_file("dialog", "global-api-dialog.js"),
      plugin_file("notification", "global-api-notification.js"),
      plugin_file("opener", "global-api-opener.js"),
      plugin_file("updater", "global-api-updater.js")};
  const std::vector<std::string> scripts = shell::bridge_user_scripts(state);
  EXPECT_EQ(std::vector<std::string_view>(scripts.begin(), scripts.end()), expected);
  for (std::string_view script : expected) EXPECT_FALSE(script.empty());
}

TEST(Assembly, BuildsTheContextOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  char name[16] = {};
  auto ok = shell::run_on_thread_with_stack("dorvi-context", shell::kContextThreadStack, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "dorvi-context");
}

TEST(Assembly, TheCompiledInContextCarriesIdentityAndUpdaterSection) {
  auto context = app::build_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->config.product_name, "Dorvi");
  EXPECT_EQ(context->config.version, build::version);
  EXPECT_TRUE(context->config.identifier.ends_with(".desktop"));
  EXPECT_EQ(context->package.package_name, "dorvi-desktop");
  EXPECT_EQ(context->package.description, "Dorvi desktop app");
  EXPECT_EQ(context->default_window_icon.rgba.size(), 4096u);
  const auto& updater = context->config.plugins.at("updater");
  EXPECT_TRUE(updater.at("endpoints").at(0).get<std::string>().starts_with("https://"));
  EXPECT_TRUE(updater.at("endpoints").at(0).get<std::string>().ends_with("/desktop/latest.json"));
  // The update key (or keys) this build was made with, whatever the build chose.
  EXPECT_EQ(updater.at("pubkey").get<std::string>(), build::updater_pubkey);
  EXPECT_EQ(context->config.bundle_icons.size(), 5u);
}

TEST(Assembly, TheMainWindowGetsTheShellScriptsThenTheGuardThenTheDownloadScript) {
  auto record = std::make_shared<FakeBackend::Record>();
  const int status = app::run_with(fake(record), app::build_context);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(record->windows.size(), 1u);
  const auto& spec = record->windows[0];
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.title, "Dorvi");
  EXPECT_EQ(spec.url, spec.scheme + "://localhost/index.html");
  EXPECT_EQ(spec.inner_size.width, 1400);
  EXPECT_EQ(spec.inner_size.height, 900);
  EXPECT_EQ(spec.min_inner_size.width, 960);
  EXPECT_EQ(spec.min_inner_size.height, 640);
  EXPECT_TRUE(spec.element_fullscreen);
  EXPECT_TRUE(spec.downloads.has_value());
  // The startup page's check and the dashboard go to the service next.
  EXPECT_EQ(spec.prefetch_hosts, std::vector<std::string>{std::string(build::service_host)});
  EXPECT_EQ(spec.site_host, build::service_host);
  // The page asked for early is the one the startup page goes to, and the element that says
  // its check failed is the guard's no-internet screen.
  const auto startup_page = assets::lookup("/index.html");
  ASSERT_TRUE(startup_page.has_value());
  const std::string startup_text(startup_page->begin(), startup_page->end());
  EXPECT_NE(startup_text.find("var dashboard = '" + spec.site_first_url + "';"), std::string::npos)
      << spec.site_first_url;
  EXPECT_NE(std::string_view(assets::page_scripts::offline_js)
                .find("var ID = '" + spec.site_check_failed_id + "';"),
            std::string::npos)
      << spec.site_check_failed_id;
  ASSERT_EQ(spec.init_scripts.size(), 2u);
  EXPECT_EQ(spec.init_scripts[0], assets::page_scripts::offline_js);
  EXPECT_EQ(spec.init_scripts[1], assets::page_scripts::downloads_js);

  // The bridge and the scripts that use it go only to the app's own pages and the
  // service's hosts, and every committed document gets a bridge script with a new key.
  ASSERT_TRUE(spec.bridge.has_value());
  const auto& bridge = *spec.bridge;
  const std::string host(build::service_host);
  EXPECT_EQ(bridge.allow_list,
            (std::vector<std::string>{spec.scheme + "://localhost/*", "https://" + host + "/*",
                                      "https://*." + host + "/*"}));
  const std::string first = bridge.first_script();
  EXPECT_EQ(first.find("@DORVI_INVOKE_KEY@"), std::string::npos);
  // The scripts that use the bridge travel in the same script, after it.
  EXPECT_LT(first.find("__dorviInvoke"), first.find("window.alert"));
  EXPECT_NE(first.find("defineProperty(window, '__dorvi'"), std::string::npos);
  // The site's first page, asked for as the window is built, gets the script the startup
  // page's commit hands on to the documents after it.
  const std::string ahead = bridge.second_script();
  EXPECT_NE(first, ahead);
  const std::string second = bridge.document_committed();
  const std::string third = bridge.document_committed();
  EXPECT_EQ(second, ahead);
  EXPECT_NE(second, third);

  // The engine's requests for the camera, the microphone, the screen, the location and the
  // clipboard are decided by the app, against the announcements of the script that travels
  // with the bridge; the fake devices only in a test build.
  EXPECT_TRUE(spec.site_access.has_value());
  EXPECT_NE(first.find(shell::scripts::site_access_js), std::string::npos);
  EXPECT_EQ(spec.mock_capture_devices, build::mock_capture_devices);
}

}  // namespace
}  // namespace dorvi

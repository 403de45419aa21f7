/*
 * Fills one AppContext in steps and returns it whole, or stops at the first failed check with a
 * message, which run_with prints before it ends the process. The version, the icon's size and the
 * plugins' permission manifests can each end it early. Nothing is kept between calls.
 */
#include "app/configuration.h"

#include <span>

#include "app/run.h"
#include "dorvi/build_settings.h"
#include "permissions/permission_set.h"
#include "updates/manifest/build_updater_section.h"
#include "updates/manifest/semver.h"

namespace dorvi::app {

namespace icon_data {
extern const std::span<const std::uint8_t> window_icon_rgba;
}

namespace {
constexpr int kWindowIconSize = 32;
}

std::expected<shell::AppContext, std::string> build_context() {
  shell::AppContext context;
  shell::AppConfig& config = context.config;
  config.product_name = std::string(build::product_name);
  config.version = std::string(build::version);
  config.identifier = std::string(build::identifier);
  config.global_script_api = true;
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.plugins = {
      {"updater", updates::build_updater_section()},
  };

  // The package gets the parsed version written out again, while config.version keeps the string
  // as built.
  auto version = updates::parse_semver(build::version);
  if (!version)
    return std::unexpected("the version is not a semantic version: " + std::string(build::version));
  context.package = {std::string(build::product_name), version->to_string(),
                     std::string(build::product_name), "Dorvi desktop app", "dorvi-desktop"};

  const auto& rgba = icon_data::window_icon_rgba;
  // Four bytes a pixel: 32 * 32 * 4 = 4096 bytes exactly.
  if (rgba.size() != kWindowIconSize * kWindowIconSize * 4) {
    return std::unexpected("the default window icon is not 32x32 RGBA");
  }
  context.default_window_icon = {kWindowIconSize, kWindowIconSize, {rgba.begin(), rgba.end()}};

  // The manifests come from the same list that make_builder registers, so a plugin added there
  // brings its permissions along.
  auto permissions =
      permissions::PermissionSet::from_manifests(plugins::manifests_of(application_plugins()));
  if (!permissions) return std::unexpected("the page permission set: " + permissions.error());
  // Shared and const, as the command dispatch holds on to it too.
  context.permissions = std::make_shared<const permissions::PermissionSet>(std::move(*permissions));
  return context;
}

}  // namespace dorvi::app

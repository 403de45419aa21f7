#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "permissions/permission_set.h"
#include "platform/backend.h"

namespace dorvi::shell {

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The application's identity and settings, fixed at build time.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  bool global_script_api = true;
  std::vector<std::string> bundle_icons;
  // Plugin name -> its section; plugins without a section run with their defaults.
  nlohmann::json plugins = nlohmann::json::object();
};

// Where a bridge call comes from, as the shell established it.
struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  std::string url;  // the committed top document's URL
};
using CommandReply = std::function<void(std::expected<nlohmann::json, std::string>)>;
// Checks a call against the page permission set and runs it. Called on the main thread;
// `reply` may be called later from any thread.
using CommandDispatch = std::function<void(const CallOrigin& origin, const std::string& command,
                                           const nlohmann::json& args, CommandReply reply)>;

// Everything the shell is run with, built once at start-up and read-only afterwards.
struct AppContext {
  AppConfig config;
  PackageInfo package;
  platform::Icon default_window_icon;
  // The resolved page permission set; the setup operation puts the dispatcher of the
  // native commands in front of it once the platform's services exist.
  std::shared_ptr<const permissions::PermissionSet> permissions;
  CommandDispatch dispatch;
};

}  // namespace dorvi::shell

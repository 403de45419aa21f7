// The native commands pages may call, behind the permission check: the plugins' command
// handlers by their full names, each run only after the page permission set granted the call.
//
// Threading: dispatch() runs on the main thread (where the page bridge's messages
// arrive). The reply is called exactly once on the main thread, either before dispatch()
// returns or later (a message dialog answers when the user has chosen).
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "permissions/permission_set.h"
#include "platform/native_services.h"

namespace dorvi::plugins {

// The answer to a page: a JSON value, or the rejection text.
using Reply = std::function<void(std::expected<nlohmann::json, std::string>)>;

struct CallContext {
  std::string window_label;
  std::string webview_label;
  permissions::CallOrigin origin;  // from the committed top document, see CallOrigin::of_document
};

struct AppInfo {
  std::string name;  // the product name, also the default dialog title
  std::string version;
  std::string identifier;  // reverse-DNS application identifier
  static AppInfo from_build();
};

struct Invocation;
using CommandHandler = std::function<void(const Invocation&, Reply)>;
// Command handlers by their full names.
using HandlerTable =
    std::unordered_map<std::string, CommandHandler, permissions::StringHash, std::equal_to<>>;

struct Plugin;  // plugin.h

class Dispatcher {
 public:
  // Runs the command handlers of `plugins`. Both references must outlive the dispatcher.
  Dispatcher(const permissions::PermissionSet& permissions, platform::NativeServices& services,
             std::span<const Plugin> plugins, AppInfo app = AppInfo::from_build());

  // Checks the call against the permission set, then runs the command. `command` is the
  // full name ("plugin:dialog|message"); `args` the argument object, or a JSON binary
  // value when the page sent raw bytes.
  void dispatch(const CallContext& context, std::string_view command, const nlohmann::json& args,
                Reply reply) const;

 private:
  const permissions::PermissionSet& permissions_;
  platform::NativeServices& services_;
  AppInfo app_;
  HandlerTable handlers_;
};

// What a command handler gets.
struct Invocation {
  const CallContext& context;
  std::string_view command;  // bare name, e.g. "open_url"
  const nlohmann::json& args;
  const permissions::Grant& grant;
  const permissions::PermissionSet& permissions;
  platform::NativeServices& services;
  const AppInfo& app;
};

}  // namespace dorvi::plugins

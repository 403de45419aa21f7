/*
 * Routes a page's call to its native handler. The constructor fills one table of handlers, and
 * dispatch looks up the full command name in it after the permission set has granted the call. A
 * page without permission therefore gets the ACL rejection whether or not a handler exists. The
 * handler receives the grant, to find its scopes, and takes over the reply.
 */
#include "permissions/dispatcher.h"

#include "dorvi/build_settings.h"
#include "permissions/commands/commands.h"

namespace dorvi::permissions {

AppInfo AppInfo::from_build() {
  return {std::string(build::product_name), std::string(build::version),
          std::string(build::identifier)};
}

Dispatcher::Dispatcher(const PermissionSet& permissions, platform::NativeServices& services,
                       AppInfo app)
    : permissions_(permissions), services_(services), app_(std::move(app)) {
  commands::add_dialog_commands(handlers_);
  commands::add_notification_commands(handlers_);
  commands::add_opener_commands(handlers_);
  commands::add_window_commands(handlers_);
  commands::add_app_commands(handlers_);
  commands::add_path_commands(handlers_);
  commands::add_event_commands(handlers_);
}

void Dispatcher::dispatch(const CallContext& context, std::string_view command,
                          const nlohmann::json& args, Reply reply) const {
  auto grant =
      permissions_.check(command, {context.window_label, context.webview_label, context.origin});
  if (!grant) return reply(std::unexpected(grant.error()));

  // "plugin:dialog|message" gives the bare name "message"; a name without a bar is used whole.
  const auto bar = command.find('|');
  const std::string_view bare = bar == std::string_view::npos ? command : command.substr(bar + 1);
  auto handler = handlers_.find(command);
  if (handler == handlers_.end()) return reply(std::unexpected(not_found_message(bare)));
  handler->second(Invocation{context, bare, args, *grant, permissions_, services_, app_},
                  std::move(reply));
}

}  // namespace dorvi::permissions

/*
 * Gathers the plugins' handlers into one table at construction, then routes each page call through
 * it. A call passes the permission check, then the table lookup, and ends either in a rejection or
 * in a handler that takes over the reply.
 */
#include "plugins/dispatcher.h"

#include "dorvi/build_settings.h"
#include "plugins/plugin.h"

namespace dorvi::plugins {

AppInfo AppInfo::from_build() {
  return {std::string(build::product_name), std::string(build::version),
          std::string(build::identifier)};
}

Dispatcher::Dispatcher(const permissions::PermissionSet& permissions,
                       platform::NativeServices& services, std::span<const Plugin> plugins,
                       AppInfo app)
    : permissions_(permissions), services_(services), app_(std::move(app)) {
  for (const Plugin& plugin : plugins) {
    if (plugin.add_commands) plugin.add_commands(handlers_);
  }
}

void Dispatcher::dispatch(const CallContext& context, std::string_view command,
                          const nlohmann::json& args, Reply reply) const {
  auto grant =
      permissions_.check(command, {context.window_label, context.webview_label, context.origin});
  if (!grant) return reply(std::unexpected(grant.error()));

  // "plugin:dialog|message" gives "message"; a name without a bar is used whole.
  const auto bar = command.find('|');
  const std::string_view bare = bar == std::string_view::npos ? command : command.substr(bar + 1);
  auto handler = handlers_.find(command);
  if (handler == handlers_.end())
    return reply(std::unexpected(permissions::not_found_message(bare)));
  // The Invocation and the grant live only until the handler returns, so a handler that answers
  // later must copy what it needs.
  handler->second(Invocation{context, bare, args, *grant, permissions_, services_, app_},
                  std::move(reply));
}

}  // namespace dorvi::plugins

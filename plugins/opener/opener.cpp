// The opener plugin's commands for pages: opening an address with the system's handler
// and revealing files in the file manager. Opening a local path is not offered.
#include <filesystem>
#include <system_error>

#include "plugins/args.h"
#include "plugins/commands.h"
#include "plugins/opener/mailto.h"
#include "plugins/opener/opener_scope.h"

namespace dorvi::plugins {
namespace {

using nlohmann::json;

void open_url(const Invocation& call, Reply reply) {
  Args args(call.command, call.args);
  auto url = args.required_string("url");
  if (!url) return reply(std::unexpected(url.error()));
  auto with = args.optional_string("with");
  if (!with) return reply(std::unexpected(with.error()));
  const std::optional<std::string_view> app =
      *with ? std::optional<std::string_view>(**with) : std::nullopt;
  if (auto allowed = opener::check_open_url_scope(call.grant, call.permissions, *url, app);
      !allowed) {
    return reply(std::unexpected(allowed.error()));
  }
  // The scope admits every mailto: address; what a mail client may be told to attach is
  // taken out here, so a page cannot mail the user's files away.
  const std::string target = opener::without_unsafe_mailto_fields(*url);
  if (auto opened = call.services.open_url(target, app); !opened) {
    return reply(std::unexpected(opened.error()));
  }
  reply(json(nullptr));
}

void reveal_item_in_dir(const Invocation& call, Reply reply) {
  Args args(call.command, call.args);
  auto paths = args.required_string_list("paths");
  if (!paths) return reply(std::unexpected(paths.error()));
  // Every path is resolved first, so one that does not exist shows nothing at all.
  std::vector<std::filesystem::path> canonical;
  for (const std::string& path : *paths) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(std::filesystem::path(path), error);
    if (error) return reply(std::unexpected(error.message()));
    canonical.push_back(std::move(resolved));
  }
  if (!canonical.empty()) {
    if (auto shown = call.services.reveal_in_file_manager(canonical); !shown) {
      return reply(std::unexpected(shown.error()));
    }
  }
  reply(json(nullptr));
}

}  // namespace

void add_opener_commands(HandlerTable& table) {
  table.emplace("plugin:opener|open_url", open_url);
  table.emplace("plugin:opener|reveal_item_in_dir", reveal_item_in_dir);
}

}  // namespace dorvi::plugins

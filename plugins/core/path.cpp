// The built-in path group's pure helpers, computed lexically: nothing touches the disk.
#include <filesystem>

#include "plugins/args.h"
#include "plugins/commands.h"

namespace dorvi::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Lexically normal, without a trailing separator (except for the root); "." when empty.
std::string normalized(const fs::path& path) {
  // Folding is textual: "/a/b/../c/" becomes "/a/c/" and then "/a/c", even where b is a symbolic
  // link.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

using PathFunction = std::expected<json, std::string> (*)(const Args&, const std::string& path);

// A handler for a helper that takes `path` (and maybe more arguments of its own).
CommandHandler path_helper(PathFunction function) {
  // `path` is decoded before the helper runs, so its error comes ahead of one about the helper's
  // own arguments.
  return [function](const Invocation& call, Reply reply) {
    Args args(call.command, call.args);
    auto path = args.required_string("path");
    if (!path) return reply(std::unexpected(path.error()));
    answer(reply, function(args, *path));
  };
}

std::expected<json, std::string> basename(const Args& args, const std::string& path) {
  auto ext = args.optional_string("ext");
  if (!ext) return std::unexpected(ext.error());
  // "/a/b.txt/" gives "b.txt". The root has an empty filename and an empty path normalizes to ".",
  // so both are rejected.
  std::string name = fs::path(normalized(path)).filename().string();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected("Couldn't get the basename");
  // `ext` is a literal suffix, dot included: "b.txt" with ".txt" gives "b", with "txt" it gives
  // "b.". A name equal to the suffix stays whole, so the result is never empty.
  if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext)) {
    name.resize(name.size() - (*ext)->size());
  }
  return json(name);
}

std::expected<json, std::string> dirname(const Args&, const std::string& path) {
  const fs::path normal = normalized(path);
  // The root fails the first test and a single name such as "a" the second; "/a" passes both and
  // gives "/".
  if (!normal.has_relative_path() || !normal.has_parent_path())
    return std::unexpected("Couldn't get the parent directory");
  return json(normal.parent_path().string());
}

std::expected<json, std::string> extname(const Args&, const std::string& path) {
  const std::string ext = fs::path(normalized(path)).extension().string();
  // extension() includes the dot, so "a.tar.gz" gives "gz". A name ending in a dot yields just "."
  // and ".profile" yields nothing; both are rejected.
  if (ext.size() < 2) return std::unexpected("Couldn't get the extension of the file");
  return json(ext.substr(1));
}

std::expected<json, std::string> is_absolute(const Args&, const std::string& path) {
  return json(fs::path(path).is_absolute());
}

std::expected<json, std::string> normalize(const Args&, const std::string& path) {
  return json(normalized(path));
}

// Parts are joined as text, so a later absolute part does not start over as it would with the path
// operator: "/a" and "/b" give "/a/b". An empty list gives ".".
void join(const Invocation& call, Reply reply) {
  Args args(call.command, call.args);
  auto paths = args.required_string_list("paths");
  if (!paths) return reply(std::unexpected(paths.error()));
  std::string joined;
  for (const auto& part : *paths) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  reply(json(normalized(joined)));
}

}  // namespace

// join is entered directly because it takes the list `paths`, where path_helper() would demand a
// single `path`.
void add_path_commands(HandlerTable& table) {
  table.emplace("plugin:path|basename", path_helper(basename));
  table.emplace("plugin:path|dirname", path_helper(dirname));
  table.emplace("plugin:path|extname", path_helper(extname));
  table.emplace("plugin:path|is_absolute", path_helper(is_absolute));
  table.emplace("plugin:path|normalize", path_helper(normalize));
  table.emplace("plugin:path|join", join);
}

}  // namespace dorvi::plugins

#include "updates/install/entry_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <system_error>

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

// Splits on "/" and leaves out empty and "." components.
PathComponents split_components(std::string_view text) {
  PathComponents out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

std::optional<std::string> read_link(const fs::path& path) {
  std::error_code ec;
  fs::path target = fs::read_symlink(path, ec);
  if (ec) return std::nullopt;
  return target.string();
}

// Upper bound on links followed while resolving one link, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

}  // namespace

std::expected<PathComponents, std::string> bundle_relative_components(std::string_view entry_path) {
  if (entry_path.empty()) return std::unexpected("empty path");
  if (entry_path.front() == '/') return std::unexpected("absolute path");
  PathComponents components = split_components(entry_path);
  for (const auto& c : components) {
    if (c == "..") return std::unexpected("path contains \"..\"");
  }
  if (components.empty()) return components;
  components.erase(components.begin());
  return components;
}

std::string top_level_name(std::string_view entry_path) {
  PathComponents components = split_components(entry_path);
  return components.empty() ? std::string() : components.front();
}

fs::path join_components(const fs::path& root, const PathComponents& components) {
  fs::path out = root;
  for (const auto& c : components) out /= c;
  return out;
}

bool symlink_text_stays_inside(const PathComponents& link, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // A link is resolved relative to the directory that holds it.
  std::size_t depth = link.empty() ? 0 : link.size() - 1;
  for (const auto& c : split_components(target)) {
    if (c == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

bool path_passes_through_symlink(const fs::path& root, const PathComponents& components) {
  fs::path current = root;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    current /= components[i];
    struct stat st{};
    if (::lstat(current.c_str(), &st) != 0) return false;  // the rest does not exist yet
    if (S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

bool symlink_resolves_inside(const fs::path& root, const PathComponents& link) {
  // `resolved` is the physical position below the root; `pending` what is left to walk.
  PathComponents resolved(link.begin(), link.end() - (link.empty() ? 0 : 1));
  std::deque<std::string> pending;
  auto text = read_link(join_components(root, link));
  if (!text) return false;
  if (text->empty() || text->front() == '/') return false;
  for (auto& c : split_components(*text)) pending.push_back(std::move(c));

  int hops = 0;
  while (!pending.empty()) {
    std::string c = std::move(pending.front());
    pending.pop_front();
    if (c == "..") {
      if (resolved.empty()) return false;
      resolved.pop_back();
      continue;
    }
    fs::path candidate = join_components(root, resolved) / c;
    struct stat st{};
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (++hops > kMaxLinkHops) return false;
      auto next = read_link(candidate);
      if (!next || next->empty() || next->front() == '/') return false;
      PathComponents parts = split_components(*next);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    // A plain name, or one that does not exist: the kernel would go on (or stop) here, and
    // what follows is walked by name alone.
    resolved.push_back(std::move(c));
  }
  return true;
}

std::optional<std::string> find_link_leaving_root(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    fs::path relative = it->path().lexically_relative(root);
    PathComponents link;
    for (const auto& part : relative) link.push_back(part.string());
    if (!symlink_resolves_inside(root, link)) return relative.string();
  }
  if (ec) return root.string();  // an unreadable tree cannot be vouched for
  return std::nullopt;
}

}  // namespace dorvi::updates::install

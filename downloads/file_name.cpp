#include "downloads/file_name.h"

#include "base/text.h"

namespace dorvi::downloads {

std::optional<std::string> last_component_text(const std::filesystem::path& path) {
  // Work on the raw bytes: a path is a byte string on this platform, and the standard
  // library's filename() reports "" for "a/b/" and "." for "a/b/.".
  std::string_view rest = path.native();
  while (true) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    const std::size_t slash = rest.rfind('/');
    const std::string_view component =
        slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (component == "..") return std::nullopt;
    if (component != ".") return base::lossy_utf8(component);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
  }
}

SplitName split_at_last_dot(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace dorvi::downloads

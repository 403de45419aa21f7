#include "updates/manifest/platform_names.h"

#include <string>
#include <system_error>

namespace dorvi::updates {

// Exactly 27 characters; the last three say which package kind this build is. It has
// external linkage and is marked used so its bytes stay findable in the binary.
extern const char package_kind_marker_bytes[28];
[[gnu::used]] const char package_kind_marker_bytes[28] = "DORVI_PACKAGE_KIND_MARK_UNK";

std::expected<std::string_view, UpdateError> os_name() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(_WIN32)
  return "windows";
#else
  return std::unexpected(unsupported_system_error());
#endif
}

std::expected<std::string_view, UpdateError> architecture_name() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
  return "arm";
#else
  return std::unexpected(unsupported_architecture_error());
#endif
}

std::string_view bundle_type_for_marker(std::string_view marker) {
  if (marker.size() != 27) return "app";
  std::string_view kind = marker.substr(24);
  if (kind == "DEB") return "deb";
  if (kind == "RPM") return "rpm";
  if (kind == "APP") return "appimage";
  if (kind == "MSI") return "msi";
  if (kind == "NSS") return "nsis";
  return "app";
}

std::string_view package_kind_marker() {
  // Read through a volatile pointer so the compiler cannot fold the comparison away. Never
  // destroyed: the update checks' worker may still read it while the process exits.
  static const std::string* const copy = [] {
    auto* out = new std::string(27, '\0');
    const volatile char* src = package_kind_marker_bytes;
    for (std::size_t i = 0; i < out->size(); ++i) (*out)[i] = src[i];
    return out;
  }();
  return *copy;
}

std::string_view bundle_type_name() {
  static const std::string_view name = bundle_type_for_marker(package_kind_marker());
  return name;
}

std::expected<std::filesystem::path, UpdateError> install_location_for(
    const std::filesystem::path& executable) {
  std::filesystem::path dir = executable.parent_path();
  if (dir.empty()) return std::unexpected(install_path_unknown_error());
  // The macOS bundle layout. The rule holds on every platform; on Linux only a directory
  // that carries the bundle marker is ever replaced (install/bundle.h).
  if (dir.generic_string().find("Contents/MacOS") != std::string::npos) {
    dir = dir.parent_path().parent_path();
    if (dir.empty()) return std::unexpected(install_path_unknown_error());
  }
  return dir;
}

std::expected<std::filesystem::path, UpdateError> running_executable_path() {
  std::error_code ec;
#if defined(__linux__)
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
#else
  std::filesystem::path p;
  ec = std::make_error_code(std::errc::function_not_supported);
#endif
  if (ec) return std::unexpected(UpdateError{UpdateErrorKind::Io, ec.message()});
  return p;
}

}  // namespace dorvi::updates

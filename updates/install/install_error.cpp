/*
 * Builds the InstallError values that the installation steps return, copying the text arguments
 * into an owned message. The file-system, spawn and move-failed builders set a code; the others
 * leave it empty, so an empty code does not mean success and the kind is what tells failures
 * apart.
 */
#include "updates/install/install_error.h"

namespace dorvi::updates::install {

InstallError install_path_unknown_error() {
  return {InstallErrorKind::InstallPathUnknown,
          "Failed to determine updater package extract path.",
          {}};
}

InstallError move_failed_error() {
  // This code is in the generic category: it equals std::errc::permission_denied, but not a
  // system-category code for the same errno.
  return {InstallErrorKind::MoveFailed, "Failed to move the new app into place",
          std::make_error_code(std::errc::permission_denied)};
}

InstallError not_a_bundle_error(std::string_view what, std::string_view path) {
  return {InstallErrorKind::NotABundle,
          std::string(what) + " is not a Dorvi application bundle: " + std::string(path),
          {}};
}

InstallError archive_error(std::string_view message) {
  return {InstallErrorKind::Archive, std::string(message), {}};
}

InstallError unsafe_entry_error(std::string_view entry_path, std::string_view reason) {
  return {InstallErrorKind::UnsafeEntry,
          "Refusing to unpack package entry \"" + std::string(entry_path) +
              "\": " + std::string(reason),
          {}};
}

// The action opens the message and is followed directly by the path, so it should read as the
// start of a sentence.
InstallError file_system_error(std::string_view action, std::string_view path,
                               std::error_code code) {
  return {InstallErrorKind::FileSystem,
          std::string(action) + " " + std::string(path) + ": " + code.message(), code};
}

InstallError spawn_error(std::string_view program, std::error_code code) {
  return {InstallErrorKind::Spawn,
          "Failed to start " + std::string(program) + ": " + code.message(), code};
}

}  // namespace dorvi::updates::install

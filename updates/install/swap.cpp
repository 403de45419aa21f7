/*
 * Swaps one bundle directory for another and clears leftover staging directories beside the
 * install location. The swap tries a single exchange first and falls back to two renames where the
 * file system has none, undoing the first rename if the second fails. The changes go through
 * FileOps, and the returned path tells the caller where the displaced bundle now lies.
 */
#include "updates/install/swap.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRandomLength = 6;

// Built by appending: GCC 12's -Wrestrict misreads `"." + std::string(...)` once inlined at -O2.
std::string staging_prefix(std::string_view role) {
  std::string prefix = ".";
  prefix += kShortName;
  prefix += role;
  return prefix;
}

// The length has to match as well as the prefix: ".dorvi_current_app" has 18 characters, so a
// 24-character name qualifies and ".dorvi_current_app_notes.txt" does not. The last six characters
// may be anything.
bool is_staging_name(std::string_view name) {
  for (const std::string& prefix : {backup_prefix(), extraction_prefix()}) {
    if (name.size() == prefix.size() + kRandomLength && name.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

std::string backup_prefix() { return staging_prefix("_current_app"); }
std::string extraction_prefix() { return staging_prefix("_updated_app"); }

void remove_stale_staging(FileOps& files, const fs::path& install_location) {
  // With an error code the iterator's constructor does not throw: a parent that cannot be opened
  // yields no entries.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(install_location.parent_path(), ec)) {
    if (is_staging_name(entry.path().filename().string())) files.remove_all(entry.path());
  }
}

std::expected<fs::path, SwapFailure> swap_into_place(FileOps& files, const fs::path& incoming,
                                                     const fs::path& target,
                                                     const fs::path& aside) {
  const std::error_code exchange_ec = files.exchange(incoming, target);
  if (!exchange_ec) return incoming;
  if (!exchange_unsupported(exchange_ec)) {
    return std::unexpected(SwapFailure{
        file_system_error("Cannot move the new app into place at", target.string(), exchange_ec),
        true, std::nullopt});
  }

  // No exchange here: rename aside, then in, with the previous bundle put back on failure.
  if (const std::error_code aside_ec = files.rename(target, aside)) {
    return std::unexpected(SwapFailure{
        file_system_error("Cannot move the installed app aside from", target.string(), aside_ec),
        true, std::nullopt});
  }
  // A directory cannot be renamed onto a non-empty one, so anything still found at the target is
  // cleared first.
  if (files.exists(target)) files.remove_all(target);
  const std::error_code move_ec = files.rename(incoming, target);
  if (!move_ec) return aside;
  // Marked as changed even if the restore below succeeds, because the target has already been
  // moved once.
  SwapFailure failure{
      file_system_error("Cannot move the new app into place at", target.string(), move_ec), false,
      std::nullopt};
  if (const std::error_code restore_ec = files.rename(aside, target)) {
    failure.previous_kept_at = aside;
    failure.error.message += "; the previous app could not be put back (" + restore_ec.message() +
                             ") and is kept at " + aside.string();
  }
  return std::unexpected(failure);
}

}  // namespace dorvi::updates::install

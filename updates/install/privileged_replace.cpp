/*
 * Composes the commands that swap an installed bundle with administrator rights, and runs them. On
 * Linux, the replacer checks the installed helper's path up to the root directory, then runs
 * pkexec on that same helper and turns its exit status into success or failure. For macOS the text
 * is built in layers: paths become shell words, the words a command, and the command an
 * AppleScript literal handed to a callback.
 */
#include "updates/install/privileged_replace.h"

#include <sys/stat.h>

#include <random>

#include "updates/install/bundle.h"
#include "updates/install/spawn.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

std::string random_suffix() {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  // Both bounds are inclusive, so the 62 characters need 61 as the upper one.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kAlphabet[pick(device)];
  return out;
}

}  // namespace

// For /opt/App this gives a name such as /opt/.App.old-k3ZbQ9. Whether that name is free is not
// checked here; privileged_shell_command tests it.
fs::path aside_path_for(const fs::path& installed) {
  // Built by appending: GCC 12 warns (-Wrestrict, falsely) on "literal" + std::string.
  std::string name(1, '.');
  name += installed.filename().string();
  name += ".old-";
  name += random_suffix();
  return installed.parent_path() / name;
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and reopens: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// macOS only, down to admin_applescript: compiled on Linux so that its quoting is tested here.
std::string applescript_string_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The leading test is needed because mv would put the bundle inside a folder that already exists
// at the aside path. Once the new bundle is in place, the final exit 0 reports success even if
// deleting the old one fails.
std::string privileged_shell_command(const fs::path& installed, const fs::path& extracted,
                                     const fs::path& aside) {
  const std::string old_q = shell_quote(installed.string());
  const std::string new_q = shell_quote(extracted.string());
  const std::string aside_q = shell_quote(aside.string());
  // Aside first; if the new bundle cannot be moved in, drop any partial copy and restore.
  return "test ! -e " + aside_q + " && mv -f " + old_q + " " + aside_q + " && { mv -f " + new_q +
         " " + old_q + " || { rm -rf " + old_q + "; mv -f " + aside_q + " " + old_q +
         "; exit 1; }; } && { rm -rf " + aside_q + "; exit 0; }";
}

std::string admin_applescript(const fs::path& installed, const fs::path& extracted,
                              const fs::path& aside) {
  return "do shell script " +
         applescript_string_literal(privileged_shell_command(installed, extracted, aside)) +
         " with administrator privileges";
}

std::vector<std::string> pkexec_argv(const PrivilegedRequest& request, std::string_view pkexec) {
  return {std::string(pkexec),
          (request.installed / kInstallHelperPath).string(),
          request.installed.string(),
          request.package_file.string(),
          request.signature_file.string(),
          request.version};
}

bool only_owner_can_change(const fs::path& start, unsigned owner) {
  fs::path path = start;
  for (;;) {
    struct stat st{};
    // lstat looks at a link itself rather than its target; a component that cannot be examined
    // counts as changeable.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    // Mode 0755 passes and 0775 fails; a directory with 1777 passes here but must still belong to
    // the owner.
    const bool others_may_write =
        (st.st_mode & 022) != 0 && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX));
    if (st.st_uid != owner || others_may_write) return false;
    if (path == path.root_path() || !path.has_parent_path()) return true;
    path = path.parent_path();
  }
}

bool helper_is_root_only(const fs::path& installed) {
  return only_owner_can_change(installed / kInstallHelperPath, 0);
}

bool PkexecReplacer::replace(const PrivilegedRequest& request) {
  if (!helper_is_root_only(request.installed)) return false;
  auto status =
      run_process({pkexec_, pkexec_argv(request, pkexec_.string()), StandardStreams::InputNull});
  // A failed start, a signal (-1) and a nonzero exit all count as not replaced.
  return status && *status == 0;
}

// macOS only: nothing on Linux constructs an AppleScriptReplacer.
bool AppleScriptReplacer::replace(const fs::path& installed, const fs::path& extracted,
                                  const fs::path& aside) {
  return run_script_ && run_script_(admin_applescript(installed, extracted, aside));
}

}  // namespace dorvi::updates::install

/*
 * Drives gpg to find one secret key, sign files with it and export its public half, and gpgv to
 * check the result. SigningKey::open settles on a single fingerprint, which the signing and export
 * calls then name. When the key came from a file, the object also owns a temporary gpg home; its
 * path goes into each gpg command, and the destructor removes it.
 */
#include "tools/release/signing_key.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "tools/release/run_program.h"

namespace dorvi::tools {

namespace fs = std::filesystem;

namespace {

// The fingerprints of the primary secret keys in gpg's colon listing: the first "fpr" record
// after each "sec" record.
std::vector<std::string> secret_fingerprints(const std::string& listing) {
  // A subkey's fpr record follows its own record and not a "sec" one. Clearing after_sec once a
  // fingerprint record has been seen keeps subkeys out, so one primary key with two subkeys yields
  // one entry.
  std::vector<std::string> found;
  std::istringstream lines(listing);
  std::string line;
  bool after_sec = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("sec:")) {
      after_sec = true;
    } else if (after_sec && line.starts_with("fpr:")) {
      // fpr:::::::::FINGERPRINT:
      std::size_t field = 0, start = 0;
      // Finds the ninth colon, after which the fingerprint starts. In "fpr:::::::::ABCD:" that
      // colon is at index 11, so start is 12, end is 16 and the result is "ABCD". A line with
      // fewer colons, or none after the value, is skipped.
      for (std::size_t i = 0; i < line.size() && field < 9; ++i) {
        if (line[i] == ':' && ++field == 9) start = i + 1;
      }
      const std::size_t end = line.find(':', start);
      if (field == 9 && end != std::string::npos) found.push_back(line.substr(start, end - start));
      after_sec = false;
    }
  }
  return found;
}

// Folds two kinds of failure into one message that begins with what: the program could not be run,
// or it ran and ended with a status other than 0, in which case the start of its standard error is
// quoted.
std::expected<void, std::string> checked(const std::expected<ProgramResult, std::string>& ran,
                                         const std::string& what) {
  if (!ran) {
    return std::unexpected(what + ": " + ran.error() +
                           (ran.error().ends_with("not found") ? " (install gpg)" : ""));
  }
  if (ran->status != 0) return std::unexpected(what + ": " + first_lines(ran->err));
  return {};
}

// A new private folder for a gpg home. Short, under the system's temporary folder: gpg-agent
// puts its socket there, and a socket's path has at most 107 bytes.
std::expected<fs::path, std::string> make_gpg_home() {
  // mkdtemp overwrites the six X characters in place, so pattern holds the real path afterwards.
  // The folder is open to its owner only.
  std::string pattern = (fs::temp_directory_path() / "dorvi-gpg-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    return std::unexpected("cannot make a temporary gpg home: " +
                           std::error_code(errno, std::generic_category()).message());
  }
  return fs::path(pattern);
}

}  // namespace

// Puts the common options before the words of one command. With an empty home_ there is no
// --homedir, and gpg uses the operator's own keyring.
std::vector<std::string> SigningKey::gpg(std::vector<std::string> words) const {
  std::vector<std::string> argv = {"gpg", "--batch", "--quiet"};
  if (!home_.empty()) argv.insert(argv.end(), {"--homedir", home_.string()});
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

std::expected<SigningKey, std::string> SigningKey::open(const std::string& key_or_file) {
  // gpg's agent asks for a key's passphrase on the operator's terminal; gpg itself gets no
  // terminal from us (its input is /dev/null), so it is named the way gpg documents.
  if (!std::getenv("GPG_TTY") && isatty(STDIN_FILENO)) {
    if (const char* terminal = ttyname(STDIN_FILENO)) setenv("GPG_TTY", terminal, 0);
  }
  SigningKey key;
  std::error_code ec;
  // An argument that names an existing regular file is taken as a key file, even if it could also
  // be a key id. Everything else, including a path that does not exist, is looked up in the
  // keyring.
  const bool is_file = fs::is_regular_file(key_or_file, ec);
  std::string wanted = key_or_file;
  if (is_file) {
    auto home = make_gpg_home();
    if (!home) return std::unexpected(home.error());
    // Set before the import runs, so that the destructor of key clears the folder away on every
    // error return below.
    key.home_ = *home;
    auto imported = checked(run_program(ProgramRun(key.gpg({"--import", key_or_file}))),
                            "gpg could not read the key file " + key_or_file);
    if (!imported) return std::unexpected(imported.error());
    wanted.clear();  // every secret key the file brought
  }
  std::vector<std::string> list = {"--with-colons", "--list-secret-keys"};
  // The -- ends the options, so an id that begins with a hyphen is not read as one.
  if (!wanted.empty()) list.insert(list.end(), {"--", wanted});
  auto listed = run_program(ProgramRun(key.gpg(list)));
  if (!listed) return std::unexpected("gpg: " + listed.error() + " (install gpg)");
  // Decides by the records found and not by gpg's exit status: no fingerprint means no secret key,
  // whatever gpg returned.
  const auto fingerprints = secret_fingerprints(listed->out);
  if (fingerprints.empty()) {
    if (is_file) {
      return std::unexpected(key_or_file +
                             " holds no secret key (write it with gpg --export-secret-keys)");
    }
    return std::unexpected("gpg has no secret key " + key_or_file +
                           " (gpg --list-secret-keys shows the keys; or give the key's file)");
  }
  // Refuses to choose, since signing with whichever key is listed first could pick the wrong one.
  if (fingerprints.size() > 1) {
    return std::unexpected((is_file ? key_or_file + " holds" : key_or_file + " names") +
                           std::string(" several secret keys; name one by its fingerprint"));
  }
  key.fingerprint_ = fingerprints.front();
  // The key is moved into the result, which empties home_ here; otherwise this local's destructor
  // would delete the folder the caller still needs.
  return key;
}

// An empty home_ means the operator's keyring is in use or the key was moved from, and there is
// nothing to remove.
SigningKey::~SigningKey() {
  if (home_.empty()) return;
  // The agent that the import started keeps the folder open; end it, then remove the folder.
  (void)run_program(ProgramRun({"gpgconf", "--homedir", home_.string(), "--kill", "gpg-agent"}));
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

std::expected<void, std::string> SigningKey::clearsign(const fs::path& file,
                                                       const fs::path& signed_file) const {
  // --yes lets gpg replace an existing output file, which it would not do by itself in batch mode.
  // The fingerprint selects the key, so the operator's default key plays no part.
  return checked(run_program(ProgramRun(
                     gpg({"--yes", "--local-user", fingerprint_, "--digest-algo", "SHA512",
                          "--clearsign", "--output", signed_file.string(), "--", file.string()}))),
                 "gpg could not sign " + file.filename().string());
}

std::expected<void, std::string> SigningKey::detach_sign(const fs::path& file,
                                                         const fs::path& signature) const {
  return checked(run_program(ProgramRun(gpg({"--yes", "--local-user", fingerprint_, "--digest-algo",
                                             "SHA512", "--armor", "--detach-sign", "--output",
                                             signature.string(), "--", file.string()}))),
                 "gpg could not sign " + file.filename().string());
}

std::expected<void, std::string> SigningKey::export_public(const fs::path& keyring) const {
  // The key is binary data, so standard output goes straight to the keyring file and is not
  // collected as text.
  return checked(run_program(ProgramRun(gpg({"--export", "--", fingerprint_})).output_to(keyring)),
                 "gpg could not export the public key");
}

std::expected<void, std::string> verify_with_keyring(const fs::path& keyring,
                                                     const fs::path& signed_file,
                                                     const fs::path& detached_signature) {
  std::vector<std::string> argv = {"gpgv", "--keyring", keyring.string()};
  // gpgv expects a detached signature before the file it covers; an inline-signed file is passed
  // alone.
  if (!detached_signature.empty()) argv.push_back(detached_signature.string());
  argv.push_back(signed_file.string());
  auto ran = run_program(ProgramRun(argv));
  if (!ran) return std::unexpected("gpgv: " + ran.error() + " (install gpgv)");
  if (ran->status != 0) {
    return std::unexpected(signed_file.filename().string() +
                           " does not verify with the signing key: " + first_lines(ran->err));
  }
  return {};
}

}  // namespace dorvi::tools

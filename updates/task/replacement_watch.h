#pragma once

// Noticing that the installed app was replaced under the running process: an apt upgrade or
// dpkg -i of the .deb, another user's install of the bundle. The process goes on running the
// code it was started from (the kernel keeps the replaced file for it) while its resources on
// disk are the new version's, so the user is offered a restart into the new version: asked,
// never done by itself.
//
// The bundle says which version it is in a file of its own (kBundleVersionName, written by
// make-package). What the process runs is known by identity: /proc/self/exe names the very
// file this process was started from even after that was replaced, so a replacement made
// before the watch existed is noticed too.
//
// The file monitor (main thread) and the update passes (blocking pool) share one watch;
// every member takes its lock, so any thread.

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace dorvi::updates::task {

inline constexpr std::string_view kBundleVersionName = ".dorvi-version";

// The version the bundle at `bundle` declares in its version file, in canonical form (no
// leading "v"); nothing when the file is missing, unreadable or holds no semantic version.
std::optional<std::string> installed_bundle_version(const std::filesystem::path& bundle);

// Which file a path leads to (links followed), whatever its name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

// Whether a question may repeat one that the user put off.
enum class RestartAsking {
  Automatic,  // the file monitor or a scheduled pass: a version put off is not asked again
  UserAsked,  // Check for Updates…: the user wants to hear it again
};

enum class RestartAnswer { Restart, Later };

struct RestartOffer {
  std::optional<std::string> version;  // the installed version; nothing when unknown
  std::string key;                     // what was offered, for answered()
};

class ReplacementWatch {
 public:
  struct Files {
    std::filesystem::path bundle;      // the install location
    std::filesystem::path executable;  // the app's executable inside it
    FileIdentity running;              // the file this process runs (/proc/self/exe)
    std::string running_version;
  };
  explicit ReplacementWatch(Files files) : files_(std::move(files)) {}

  // An offer when the executable on disk is another file than the running one and the
  // bundle declares another version (or none), unless that was put off (Automatic), a
  // question is open, or the app's own installation runs. A returned offer is open until
  // answered() is called with it.
  std::optional<RestartOffer> poll(RestartAsking asking = RestartAsking::Automatic);
  // Later: that version is not offered again by itself in this run.
  void answered(const RestartOffer& offer, RestartAnswer answer);

  // The app's own update installs and restarts by itself; from its start the watch stays
  // silent, and only a failed installation makes it watch again.
  void own_installation_started();
  void own_installation_failed();

  // The version the bundle on disk declares.
  std::optional<std::string> installed_version() const;

 private:
  const Files files_;
  mutable std::mutex mutex_;
  bool open_ = false;
  bool own_installation_ = false;
  std::set<std::string> put_off_;
};

}  // namespace dorvi::updates::task

#include "updates/task/replacement_watch.h"

#include <sys/stat.h>

#include <fstream>

#include "updates/manifest/semver.h"

namespace dorvi::updates::task {

namespace fs = std::filesystem;

std::optional<std::string> installed_bundle_version(const fs::path& bundle) {
  std::ifstream in(bundle / kBundleVersionName);
  std::string line;
  // A version is short; a longer line is no version file of ours.
  if (!in || !std::getline(in, line) || line.size() > 256) return std::nullopt;
  auto version = parse_semver(strip_leading_v(line));
  if (!version) return std::nullopt;
  return version->to_string();
}

std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat facts{};
  if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
  return FileIdentity{facts.st_dev, facts.st_ino};
}

std::optional<RestartOffer> ReplacementWatch::poll(RestartAsking asking) {
  std::lock_guard lock(mutex_);
  if (open_ || own_installation_) return std::nullopt;
  // A package manager renames the new file over the old one, so the path always leads to a
  // whole executable: the old one until the rename, the new one after.
  const auto on_disk = identity_of(files_.executable);
  if (!on_disk || *on_disk == files_.running) return std::nullopt;
  auto version = installed_bundle_version(files_.bundle);
  // The same version installed again (apt install --reinstall) brings nothing to restart for.
  if (version && *version == files_.running_version) return std::nullopt;
  RestartOffer offer{version, version ? "version " + *version
                                      : "file " + std::to_string(on_disk->device) + ":" +
                                            std::to_string(on_disk->inode)};
  if (asking == RestartAsking::Automatic && put_off_.contains(offer.key)) return std::nullopt;
  open_ = true;
  return offer;
}

void ReplacementWatch::answered(const RestartOffer& offer, RestartAnswer answer) {
  std::lock_guard lock(mutex_);
  open_ = false;
  if (answer == RestartAnswer::Later) put_off_.insert(offer.key);
}

void ReplacementWatch::own_installation_started() {
  std::lock_guard lock(mutex_);
  own_installation_ = true;
}

void ReplacementWatch::own_installation_failed() {
  std::lock_guard lock(mutex_);
  own_installation_ = false;
}

std::optional<std::string> ReplacementWatch::installed_version() const {
  return installed_bundle_version(files_.bundle);
}

}  // namespace dorvi::updates::task

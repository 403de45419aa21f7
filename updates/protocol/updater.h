#pragma once

// The updater: created from the updater plugin's configuration section, it asks the
// update server whether a newer release exists for this platform, and downloads and
// verifies the package of an offered update.
//
// Threads: check() and download_and_verify() block on the network. Call them on a
// worker thread (the update checks), never on the GUI thread. Nothing here touches GTK.
// An Updater's settings are read-only after creation, so one Updater may serve several
// checks, also from different threads one after another.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/manifest/manifest.h"
#include "updates/manifest/semver.h"
#include "updates/manifest/updater_config.h"
#include "updates/manifest/url.h"
#include "updates/protocol/http_headers.h"
#include "updates/protocol/offered_update.h"
#include "updates/protocol/proxy_lookup.h"
#include "updates/update_error.h"

namespace dorvi::updates {

// Answers whether to offer `release` to a user running `running`.
using VersionRule = std::function<bool(const SemVer& running, const Release& release)>;

enum class LogLevel { Debug, Error };
// Receives the updater's diagnostic lines; unset, they go nowhere.
using LogSink = std::function<void(LogLevel, std::string_view)>;

// Optional settings for creating an updater. The update checks set none of them.
struct UpdaterOptions {
  std::optional<std::vector<std::string>> endpoints;  // replaces the configured list
  HttpHeaders headers;                                // sent with both requests
  std::optional<std::chrono::milliseconds> timeout;   // whole check request
  std::optional<std::string> proxy;
  bool no_proxy = false;
  // The desktop's proxy for each request, when neither `proxy` nor `no_proxy` is set.
  ProxyLookup desktop_proxy;
  std::optional<std::string> target;  // custom target: the only platform key tried
  VersionRule version_rule;
  // Path of the running executable; the operating system's answer when absent. Tests
  // and tools use it to place the install location.
  std::optional<std::filesystem::path> executable_path;
  LogSink log;
};

struct UpdaterSettings {
  std::vector<Url> endpoints;
  std::string public_key;
  bool require_signed_version = false;
  SemVer running_version;
  std::string architecture;  // "x86_64" here
  std::string bundle_type;   // "app" here
  std::optional<std::string> target;
  HttpHeaders headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  bool no_proxy = false;
  ProxyLookup desktop_proxy;
  VersionRule version_rule;
  std::filesystem::path install_location;
  LogSink log;
};

// Chunk callback: the length of each received chunk and the total length when the
// server sent a usable Content-Length. Finish callback: once, after the last chunk.
// Both run on the downloading thread, in order, never concurrently.
using ChunkCallback =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total_length)>;
using FinishCallback = std::function<void()>;

class Updater {
 public:
  // From the plugin's configuration section and the application's version text.
  static std::expected<Updater, UpdateError> create(const nlohmann::json& config_section,
                                                    std::string_view running_version,
                                                    UpdaterOptions options = {});
  static std::expected<Updater, UpdateError> create(const UpdaterConfig& config,
                                                    const SemVer& running_version,
                                                    UpdaterOptions options = {});

  // Asks the endpoints in order. No update (nullopt), an offered update, or an error.
  // Blocking: worker thread only.
  std::expected<std::optional<OfferedUpdate>, UpdateError> check() const;

  // The steps of a check, for callers and tests that drive them separately.
  bool should_offer(const Release& release) const;
  std::expected<PlatformEntry, UpdateError> select_platform(const Release& release) const;
  OfferedUpdate make_offered_update(const Release& release, const PlatformEntry& entry) const;
  // The platform keys tried, in order: the custom target alone, or long then short key.
  std::expected<std::vector<std::string>, UpdateError> platform_keys() const;
  // The endpoint URL with its template variables filled in.
  std::expected<Url, UpdateError> endpoint_url(const Url& endpoint) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}
  UpdaterSettings settings_;
};

// Downloads the package of `update` and verifies its signature; the bytes are returned
// only when verification passed. Blocking: worker thread only. Nothing is written to disk.
std::expected<std::vector<std::uint8_t>, UpdateError> download_and_verify(
    const OfferedUpdate& update, const ChunkCallback& on_chunk, const FinishCallback& on_finish);

// Percent-encodes a version for a URL: bytes 0x00-0x1F, 0x7F, "+" and 0x80 and above
// become "%XX"; everything else stays.
std::string encode_version_for_url(std::string_view version);

}  // namespace dorvi::updates

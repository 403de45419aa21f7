#pragma once

// The offered update: what a check hands to its caller when a newer release exists for
// this platform. It owns copies of everything it carries, so it outlives the Updater
// that made it; download and installation need nothing else.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "updates/manifest/date_time.h"
#include "updates/manifest/url.h"
#include "updates/protocol/http_headers.h"
#include "updates/protocol/proxy_lookup.h"

namespace dorvi::updates {

struct OfferedUpdate {
  std::string running_version;  // canonical semantic-version text
  std::string version;          // canonical, no leading "v"
  std::optional<DateTime> date;
  std::optional<std::string> notes;
  std::string target;  // custom target, else the OS name
  Url download_url;
  std::string signature;  // base64 minisign signature text, unchanged
  nlohmann::json raw_manifest;
  // The share of installs (0-100) that a check made in the background offers it to; a check
  // the user asks for offers it whatever the share (updates/manifest/rollout.h).
  int rollout_percentage = 100;

  // Used by the download.
  HttpHeaders headers;
  std::optional<std::string> proxy;
  bool no_proxy = false;
  ProxyLookup desktop_proxy;
  std::optional<std::chrono::milliseconds> download_timeout;  // kDownloadTimeLimit unless changed

  // Used by verification and installation.
  std::string public_key;  // base64 minisign public key file
  bool require_signed_version = false;
  std::filesystem::path install_location;  // the bundle directory an installation replaces
};

}  // namespace dorvi::updates

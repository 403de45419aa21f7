// The update check: one GET of the manifest at each endpoint in turn until one answers
// usefully. Runs on the calling (worker) thread and blocks on the network.

#include <optional>
#include <string>

#include "updates/manifest/json_document.h"
#include "updates/protocol/http_client.h"
#include "updates/protocol/transfer_limits.h"
#include "updates/protocol/updater.h"

namespace dorvi::updates {
namespace {

void log(const UpdaterSettings& s, LogLevel level, std::string_view line) {
  if (s.log) s.log(level, line);
}

HttpRequest make_request(const UpdaterSettings& s, const Url& url, const HttpHeaders& headers,
                         std::optional<std::chrono::milliseconds> timeout) {
  HttpRequest request;
  request.url = url.text;
  request.headers = headers;
  request.timeout = timeout;
  request.max_body_bytes = kMaxManifestBytes;
  request.proxy = s.proxy;
  request.no_proxy = s.no_proxy;
  request.desktop_proxy = s.desktop_proxy;
  if (s.no_proxy) {
    log(s, LogLevel::Debug, "disabling proxy");
  } else if (s.proxy) {
    log(s, LogLevel::Debug, "using proxy " + *s.proxy);
  }
  return request;
}

}  // namespace

std::expected<std::optional<OfferedUpdate>, UpdateError> Updater::check() const {
  const UpdaterSettings& s = settings_;
  HttpHeaders headers = s.headers;
  if (!has_header(headers, "Accept")) set_header(headers, "Accept", "application/json");

  std::optional<UpdateError> last_error;
  std::optional<Release> release;
  for (const Url& endpoint : s.endpoints) {
    auto url = endpoint_url(endpoint);
    if (!url) return std::unexpected(url.error());
    log(s, LogLevel::Debug, "checking for updates " + url->text);

    long status = 0;
    std::string body;
    auto response = http_get(
        make_request(s, *url, headers, s.timeout),
        [&](const HttpResponseHead& head) {
          status = head.status;
          // Only a success other than 204 has a body worth reading.
          return status >= 200 && status <= 299 && status != 204;
        },
        [&](std::span<const std::uint8_t> chunk) {
          body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        });

    if (!response) {
      const HttpFailure& f = response.error();
      if (f.stage == HttpFailureStage::Request) {
        log(s, LogLevel::Error, "failed to check for updates: " + f.error.message);
        last_error = f.error;
        continue;
      }
      return std::unexpected(
          f.error);  // a refused client setup or an unreadable body ends the check
    }
    if (status < 200 || status > 299) {
      log(s, LogLevel::Error, "update endpoint did not respond with a successful status code");
      continue;
    }
    if (status == 204) {
      log(s, LogLevel::Debug, "update endpoint returned 204 No Content");
      return std::nullopt;
    }

    auto document = parse_json_document(body);
    if (!document)
      return std::unexpected(UpdateError{
          UpdateErrorKind::Json, "error decoding response body: " + document.error().message});
    log(s, LogLevel::Debug, "update response: " + document->value.dump());

    auto parsed = read_manifest(document->value, document->duplicates);
    if (!parsed) {
      log(s, LogLevel::Error, "failed to deserialize update response: " + parsed.error().message);
      last_error = parsed.error();
      continue;
    }
    log(s, LogLevel::Debug, "parsed release response " + parsed->version.to_string());
    last_error.reset();
    release = std::move(*parsed);
    break;
  }

  if (last_error) return std::unexpected(*last_error);
  if (!release) return std::unexpected(release_unavailable_error());

  bool offered = should_offer(*release);
  // The platform entry is required even when the release is not newer, so a manifest
  // that forgets this platform shows up as an error rather than as "up to date".
  auto entry = select_platform(*release);
  if (!entry) return std::unexpected(entry.error());
  if (!offered) return std::nullopt;
  // A rollout share the app cannot read is no share at all: the release is not offered,
  // rather than offered to every install at once.
  if (!effective_rollout(release->rollout, entry->rollout)) {
    log(s, LogLevel::Error, "the release's rollout percentage is malformed; not offered");
    return std::nullopt;
  }
  return make_offered_update(*release, *entry);
}

}  // namespace dorvi::updates

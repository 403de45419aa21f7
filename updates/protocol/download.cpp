// The package download: one GET of the offered update's URL, then verification. Runs
// on the calling (worker) thread; the package lives only in memory, so it is never larger
// than kMaxPackageBytes.

#include <algorithm>
#include <new>

#include "updates/protocol/http_client.h"
#include "updates/protocol/transfer_limits.h"
#include "updates/protocol/updater.h"
#include "updates/verification/verify.h"

namespace dorvi::updates {
std::expected<std::vector<std::uint8_t>, UpdateError> download_and_verify(
    const OfferedUpdate& update, const ChunkCallback& on_chunk, const FinishCallback& on_finish) {
  HttpHeaders headers = update.headers;
  if (!has_header(headers, "Accept")) set_header(headers, "Accept", "application/octet-stream");

  HttpRequest request;
  request.url = update.download_url.text;
  request.headers = std::move(headers);
  request.timeout = update.download_timeout;
  request.proxy = update.proxy;
  request.no_proxy = update.no_proxy;
  request.desktop_proxy = update.desktop_proxy;
  request.max_body_bytes = kMaxPackageBytes;

  // A prehashed signature covers the package's BLAKE2b-512: hash while receiving so that
  // verification does not read the whole package again.
  std::optional<PackageHasher> hasher;
  if (signature_is_prehashed(update.signature)) hasher.emplace();

  std::vector<std::uint8_t> package;
  long status = 0;
  std::optional<std::uint64_t> total;
  auto response = http_get(
      request,
      [&](const HttpResponseHead& head) {
        status = head.status;
        total = head.content_length;
        if (status < 200 || status > 299) return false;
        // The client refuses a Content-Length past the limit before any body arrives, so
        // what is reserved here is bounded by it too.
        if (total && *total <= kMaxPackageBytes) {
          try {
            package.reserve(static_cast<std::size_t>(*total));
          } catch (const std::bad_alloc&) {
            // Not fatal: the buffer grows as chunks arrive.
          }
        }
        return true;
      },
      [&](std::span<const std::uint8_t> chunk) {
        if (on_chunk) on_chunk(chunk.size(), total);
        package.insert(package.end(), chunk.begin(), chunk.end());
        if (hasher) hasher->update(chunk);
      });
  if (!response) return std::unexpected(response.error().error);
  if (status < 200 || status > 299)
    return std::unexpected(
        download_status_error(std::to_string(status) + " " + std::string(reason_phrase(status))));

  if (on_finish) on_finish();

  VerifyRequest verify{package,
                       update.signature,
                       update.public_key,
                       update.version,
                       update.require_signed_version,
                       std::nullopt};
  if (hasher) verify.package_digest = hasher->finish();
  if (auto ok = verify_package(verify); !ok) return std::unexpected(ok.error());
  return package;
}

}  // namespace dorvi::updates

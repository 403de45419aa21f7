/*
 * Parses a URL with libcurl and reads the full text and the scheme back from the parsed handle, so
 * a Url holds the serialized form rather than the input as typed.
 */
#include "updates/manifest/url.h"

#include <curl/curl.h>

#include <memory>

#include "base/c_deleter.h"

namespace dorvi::updates {
namespace {

UpdateError url_error(CURLUcode code) {
  return {UpdateErrorKind::Url, std::string("invalid URL: ") + curl_url_strerror(code)};
}

}  // namespace

std::expected<Url, UpdateError> parse_absolute_url(std::string_view text) {
  // The parser reads C strings; an embedded NUL would silently cut the URL short.
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(url_error(CURLUE_MALFORMED_INPUT));
  base::CHandle<CURLU, curl_url_cleanup> handle(curl_url());
  if (!handle) return std::unexpected(url_error(CURLUE_OUT_OF_MEMORY));
  // A string_view need not end in a NUL, which curl_url_set relies on, hence the copy.
  std::string owned(text);
  // The flag admits schemes libcurl itself does not support, leaving that choice to the caller. No
  // default scheme is supplied, so "example.com/x" is an error.
  if (CURLUcode rc =
          curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK)
    return std::unexpected(url_error(rc));

  auto get = [&](CURLUPart part) -> std::expected<std::string, UpdateError> {
    char* raw = nullptr;
    CURLUcode rc = curl_url_get(handle.get(), part, &raw, 0);
    // libcurl allocates the returned text; this handle frees it after the copy below is made.
    base::CHandle<char, curl_free> owned_raw(raw);
    if (rc != CURLUE_OK) return std::unexpected(url_error(rc));
    return std::string(raw);
  };
  auto serialized = get(CURLUPART_URL);
  if (!serialized) return std::unexpected(serialized.error());
  auto scheme = get(CURLUPART_SCHEME);
  if (!scheme) return std::unexpected(scheme.error());
  return Url{std::move(*serialized), std::move(*scheme)};
}

}  // namespace dorvi::updates

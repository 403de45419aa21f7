#pragma once

// One blocking HTTP GET with libcurl, set up the way the updater needs it: HTTP/1.1,
// TLS verified against the system trust store, at most 10 redirects, an optional time
// limit for the whole request, an optional limit on the body's size, and the proxy rules (none, an
// explicit URL, or the system's proxy environment variables).
//
// Blocking: call it on a worker thread, never on the GUI thread. A new client (curl
// easy handle) is made for every request.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "updates/protocol/http_headers.h"
#include "updates/protocol/proxy_lookup.h"
#include "updates/update_error.h"

namespace dorvi::updates {

struct HttpRequest {
  std::string url;
  HttpHeaders headers;  // sent as given; checked before anything is sent
  std::optional<std::chrono::milliseconds> timeout;
  // The largest body accepted: a larger Content-Length fails the request before the body is
  // read, and a body without one (chunked) is cut off as soon as it passes the limit. Both are
  // Body failures, so nothing past the limit reaches the body handler.
  std::optional<std::uint64_t> max_body_bytes;
  std::optional<std::string> proxy;  // every request goes through it
  bool no_proxy = false;             // no proxy at all, not even the system's
  // Without `proxy` or `no_proxy`: the desktop's choice for this URL, and where it has none,
  // the environment variables.
  ProxyLookup desktop_proxy;
};

struct HttpResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

// Where a request failed: before anything was sent (a refused proxy URL, an invalid
// header, a client that could not be built), before a final response arrived
// (connection, name lookup, TLS, redirects, time limit), or while reading the body.
enum class HttpFailureStage { Setup, Request, Body };

struct HttpFailure {
  HttpFailureStage stage;
  UpdateError error;  // kind Http
};

// Called once the final response's headers are in; answers whether to read the body.
using HeadHandler = std::function<bool(const HttpResponseHead&)>;
// Called for each body chunk, in order. It may throw (say, out of memory): the
// transfer then stops with a Body failure carrying the exception's text.
using BodyHandler = std::function<void(std::span<const std::uint8_t>)>;

std::expected<HttpResponseHead, HttpFailure> http_get(const HttpRequest& request,
                                                      const HeadHandler& on_head,
                                                      const BodyHandler& on_body);

// "Content-Length" as the updater trusts it: visible ASCII, an optional leading "+",
// then decimal digits that fit 64 bits; surrounding spaces and tabs are ignored.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(long status);

// The User-Agent product token of the updater: "<name>/<version>".
std::string updater_user_agent();

// Initializes the HTTP and TLS libraries for the process, once. Call it on the main thread
// before any worker may make a request, so their set-up happens before every use of them.
void init_http_library();

// For the end of the process, before its exit handlers tear the TLS library down: aborts the
// transfers in flight (each within about a second, at curl's next progress report), makes every
// later `http_get` fail at once with "the app is quitting", and waits up to `wait` for those in
// flight to end. True when none is left. Any thread; there is no way back.
bool stop_http_transfers(std::chrono::milliseconds wait);

// The process's use of the HTTP library, from its set-up to the end of the process: made on
// the main thread before any worker may make a request (init_http_library), and when it goes,
// the transfers still in flight are stopped and waited for (stop_http_transfers) before the
// exit handlers can tear TLS down under them. A transfer that does not end within `stop_wait`
// (stuck where curl cannot interrupt it) is not waited for: the process then ends at once with
// the status last given to `ends_with`, without the exit handlers, rather than crash in them.
// Main thread; one per process, in the function whose return ends it.
class [[nodiscard]] HttpLibraryUse {
 public:
  explicit HttpLibraryUse(std::chrono::milliseconds stop_wait);
  ~HttpLibraryUse();
  HttpLibraryUse(const HttpLibraryUse&) = delete;
  HttpLibraryUse& operator=(const HttpLibraryUse&) = delete;

  // The status the process will end with; returned as it is.
  int ends_with(int status) {
    status_ = status;
    return status;
  }

 private:
  std::chrono::milliseconds stop_wait_;
  int status_ = 1;
};

}  // namespace dorvi::updates

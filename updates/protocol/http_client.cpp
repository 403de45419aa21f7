#include "updates/protocol/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "base/c_deleter.h"
#include "base/text.h"
#include "dorvi/build_settings.h"
#include "updates/manifest/url.h"

namespace dorvi::updates {
namespace {

using EasyHandle = base::CHandle<CURL, curl_easy_cleanup>;
using HeaderList = base::CHandle<curl_slist, curl_slist_free_all>;

constexpr long kMaxRedirects = 10;

void ensure_curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The transfers in flight, so that the end of the process can stop them first: the TLS
// library tears itself down in the exit handlers, under any transfer still running on a
// worker thread (which then crashes the process as it quits).
struct TransferGate {
  std::mutex mutex;
  std::condition_variable ended;
  int in_flight = 0;
  std::atomic<bool> stopping = false;
};

TransferGate& transfer_gate() {
  // Never destroyed: workers may still pass through it while the process exits.
  static auto* gate = new TransferGate();
  return *gate;
}

constexpr std::string_view kStoppedMessage = "the app is quitting";

// Holds one place in the gate for as long as it lives; declared before a transfer's curl
// handle so the handle's clean-up (TLS too) happens inside it. Any thread.
class TransferTicket {
 public:
  TransferTicket() {
    auto& gate = transfer_gate();
    std::lock_guard lock(gate.mutex);
    admitted_ = !gate.stopping;
    if (admitted_) ++gate.in_flight;
  }
  ~TransferTicket() {
    if (!admitted_) return;
    auto& gate = transfer_gate();
    {
      std::lock_guard lock(gate.mutex);
      --gate.in_flight;
    }
    gate.ended.notify_all();
  }
  TransferTicket(const TransferTicket&) = delete;
  TransferTicket& operator=(const TransferTicket&) = delete;

  bool admitted() const { return admitted_; }

 private:
  bool admitted_ = false;
};

// curl's progress report, at least once a second while a transfer waits: a non-zero answer
// aborts the transfer. Worker thread.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return transfer_gate().stopping ? 1 : 0;
}

}  // namespace

void init_http_library() { ensure_curl_global(); }

bool stop_http_transfers(std::chrono::milliseconds wait) {
  auto& gate = transfer_gate();
  std::unique_lock lock(gate.mutex);
  gate.stopping = true;
  return gate.ended.wait_for(lock, wait, [&] { return gate.in_flight == 0; });
}

HttpLibraryUse::HttpLibraryUse(std::chrono::milliseconds stop_wait) : stop_wait_(stop_wait) {
  ensure_curl_global();
}

HttpLibraryUse::~HttpLibraryUse() {
  if (stop_http_transfers(stop_wait_)) return;
  std::fflush(nullptr);
  std::_Exit(status_);
}

namespace {

HttpFailure failure(HttpFailureStage stage, std::string message) {
  return {stage, UpdateError{UpdateErrorKind::Http, std::move(message)}};
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The system's proxy configuration for a URL with this scheme, from the usual variables,
// lower-case spelling first. libcurl alone ignores upper-case HTTP_PROXY; we honour it,
// except in a CGI environment (REQUEST_METHOD set), where a client-sent "Proxy:" header
// would appear as HTTP_PROXY.
std::optional<std::string> system_proxy_for(std::string_view scheme) {
  if (scheme == "http") {
    if (auto v = env("http_proxy")) return v;
    if (!env("REQUEST_METHOD"))
      if (auto v = env("HTTP_PROXY")) return v;
  } else if (scheme == "https") {
    if (auto v = env("https_proxy")) return v;
    if (auto v = env("HTTPS_PROXY")) return v;
  }
  if (auto v = env("all_proxy")) return v;
  return env("ALL_PROXY");
}

std::string system_no_proxy() {
  if (auto v = env("no_proxy")) return *v;
  if (auto v = env("NO_PROXY")) return *v;
  return "";
}

bool is_supported_proxy_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
         scheme == "socks5" || scheme == "socks5h";
}

// State shared with libcurl's callbacks for one transfer.
struct Transfer {
  const HeadHandler* on_head = nullptr;
  const BodyHandler* on_body = nullptr;
  CURL* easy = nullptr;
  // Per response (reset at each status line, so redirects and interim answers start afresh).
  std::optional<std::uint64_t> content_length;
  bool saw_location = false;
  // Per transfer.
  bool final_head_seen = false;
  bool stopped_by_us = false;
  std::optional<std::uint64_t> max_body;
  std::uint64_t body_bytes = 0;
  std::string callback_error;
  HttpResponseHead head;
};

std::string too_large_message(std::uint64_t limit) {
  return "the response is larger than " + std::to_string(limit) + " bytes";
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  try {
    if (line.starts_with("HTTP/")) {
      t->content_length.reset();
      t->saw_location = false;
      return n;
    }
    if (base::trim_ascii_space(line).empty()) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      bool interim = status < 200 || (status >= 300 && status < 400 && t->saw_location);
      if (interim) return n;  // curl goes on (or fails with too many redirects)
      t->final_head_seen = true;
      t->head = HttpResponseHead{status, t->content_length};
      if (!(*t->on_head)(t->head)) {
        t->stopped_by_us = true;
        return 0;  // stop here; the body is not wanted
      }
      // A body announced larger than the limit is not waited for.
      if (t->max_body && t->content_length && *t->content_length > *t->max_body) {
        t->callback_error = too_large_message(*t->max_body);
        return 0;
      }
      return n;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    if (base::iequals_ascii(name, "content-length"))
      t->content_length = parse_content_length(value);
    if (base::iequals_ascii(name, "location")) t->saw_location = true;
    return n;
  } catch (const std::exception& e) {
    t->callback_error = e.what();
    return 0;
  }
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->stopped_by_us) return 0;
  // Checked before the bytes are handed on, so the handler never holds more than the limit,
  // however the server frames the body.
  if (t->max_body && n > *t->max_body - t->body_bytes) {
    t->callback_error = too_large_message(*t->max_body);
    return 0;
  }
  t->body_bytes += n;
  try {
    (*t->on_body)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n));
    return n;
  } catch (const std::exception& e) {
    t->callback_error = e.what();
    return 0;
  }
}

std::string curl_message(CURLcode code, const char* detail) {
  std::string out = curl_easy_strerror(code);
  if (detail && *detail) out += std::string(": ") + detail;
  return out;
}

// The request's own headers as curl's list, each checked first so nothing malformed is sent.
std::expected<HeaderList, HttpFailure> header_list(const HttpHeaders& request_headers) {
  HeaderList headers;
  for (const auto& [name, value] : request_headers) {
    if (!is_valid_header_name(name))
      return std::unexpected(failure(HttpFailureStage::Setup, "invalid HTTP header name: " + name));
    if (!is_valid_header_value(value))
      return std::unexpected(
          failure(HttpFailureStage::Setup, "invalid HTTP header value for " + name));
    // "Name;" is curl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (!appended)
      return std::unexpected(failure(HttpFailureStage::Setup, "out of memory building headers"));
    (void)headers.release();
    headers.reset(appended);
  }
  return headers;
}

// Where one request's connections go: through `proxy` (empty: straight to the server),
// except to the hosts listed in `no_proxy` ("*": every host). Both are always given to curl,
// so it never reads the environment on its own.
struct ProxyRoute {
  std::string proxy;
  std::string no_proxy;
};

const ProxyRoute kDirect{"", "*"};

// The request's proxy rule, in order: none at all, an explicit proxy, the desktop's answer
// for this URL, the environment variables.
std::expected<ProxyRoute, HttpFailure> choose_proxy(const HttpRequest& request, const Url& target) {
  if (request.no_proxy) return kDirect;
  if (request.proxy) {
    auto proxy_url = parse_absolute_url(*request.proxy);
    if (!proxy_url)
      return std::unexpected(
          failure(HttpFailureStage::Setup, "invalid proxy URL: " + proxy_url.error().message));
    if (!is_supported_proxy_scheme(proxy_url->scheme))
      return std::unexpected(
          failure(HttpFailureStage::Setup, "unsupported proxy scheme: " + proxy_url->scheme));
    return ProxyRoute{proxy_url->text, ""};  // an explicit proxy applies to every host
  }
  if (auto choice = request.desktop_proxy ? request.desktop_proxy(request.url)
                                          : std::optional<ProxyChoice>()) {
    // The desktop decided for this very URL, its exceptions included.
    if (!choice->proxy) return kDirect;
    auto proxy_url = parse_absolute_url(*choice->proxy);
    if (!proxy_url || !is_supported_proxy_scheme(proxy_url->scheme))
      return std::unexpected(
          failure(HttpFailureStage::Setup, "unsupported desktop proxy: " + *choice->proxy));
    return ProxyRoute{proxy_url->text, ""};
  }
  return ProxyRoute{system_proxy_for(target.scheme).value_or(""), system_no_proxy()};
}

using ErrorBuffer = std::array<char, CURL_ERROR_SIZE>;

// Sets `easy` up for one GET of `target` the way the updater needs it. curl keeps pointers to
// `headers`, `transfer` and `error_detail` (it copies the strings), so they must outlive the
// transfer. False when an option was refused.
bool configure_handle(CURL* easy, const HttpRequest& request, const Url& target,
                      const ProxyRoute& route, curl_slist* headers, Transfer& transfer,
                      ErrorBuffer& error_detail) {
  bool ok = true;
  auto set = [&](CURLoption opt, auto value) {
    ok = ok && curl_easy_setopt(easy, opt, value) == CURLE_OK;
  };
  set(CURLOPT_ERRORBUFFER, error_detail.data());
  set(CURLOPT_NOSIGNAL, 1L);  // safe on worker threads
  set(CURLOPT_URL, target.text.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // A request that starts over HTTPS stays on HTTPS: a plain-HTTP hop would let anyone on
  // the path see the check or hold updates back, whatever the signatures say.
  set(CURLOPT_REDIR_PROTOCOLS_STR, target.scheme == "https" ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  // TLS: peer and host name verified against the system's trust store (curl's defaults,
  // spelled out so no later change weakens them by accident).
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_USERAGENT, updater_user_agent().c_str());
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_PROXY, route.proxy.c_str());
  set(CURLOPT_NOPROXY, route.no_proxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // proxy CONNECT answers are not the server's
  if (request.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  // Without a time limit a server that stops sending would hold the worker for ever;
  // give up when less than one byte per second arrives for two minutes.
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, 120L);
  set(CURLOPT_HEADERFUNCTION, on_header_line);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, on_body_bytes);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, on_progress);
  return ok;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  value = base::trim_ascii_space(value);
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
      return std::nullopt;
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

namespace {

struct ReasonPhrase {
  long code;
  std::string_view text;
};

// Sorted by code, so a lookup is a binary search.
constexpr ReasonPhrase kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};
static_assert(std::ranges::is_sorted(kReasonPhrases, std::ranges::less{}, &ReasonPhrase::code));

}  // namespace

std::string_view reason_phrase(long status) {
  const auto* found = std::ranges::lower_bound(kReasonPhrases, status, {}, &ReasonPhrase::code);
  if (found == std::ranges::end(kReasonPhrases) || found->code != status)
    return "<unknown status code>";
  return found->text;
}

std::string updater_user_agent() { return "dorvi-updater/" + std::string(build::version); }

std::expected<HttpResponseHead, HttpFailure> http_get(const HttpRequest& request,
                                                      const HeadHandler& on_head,
                                                      const BodyHandler& on_body) {
  ensure_curl_global();

  auto target = parse_absolute_url(request.url);
  if (!target) return std::unexpected(failure(HttpFailureStage::Setup, target.error().message));
  auto headers = header_list(request.headers);
  if (!headers) return std::unexpected(headers.error());
  auto route = choose_proxy(request, *target);
  if (!route) return std::unexpected(route.error());

  const TransferTicket ticket;
  if (!ticket.admitted())
    return std::unexpected(failure(HttpFailureStage::Setup, std::string(kStoppedMessage)));
  EasyHandle easy(curl_easy_init());
  if (!easy)
    return std::unexpected(failure(HttpFailureStage::Setup, "could not create the HTTP client"));
  ErrorBuffer error_detail = {};
  Transfer transfer;
  transfer.on_head = &on_head;
  transfer.on_body = &on_body;
  transfer.easy = easy.get();
  transfer.max_body = request.max_body_bytes;
  if (!configure_handle(easy.get(), request, *target, *route, headers->get(), transfer,
                        error_detail))
    return std::unexpected(failure(HttpFailureStage::Setup, "could not configure the HTTP client"));

  const CURLcode rc = curl_easy_perform(easy.get());
  if (transfer.stopped_by_us) return transfer.head;
  if (rc == CURLE_OK) {
    if (!transfer.final_head_seen) {
      // A response without a header block (HTTP/0.9 style) never reached the callback.
      long status = 0;
      curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
      transfer.head.status = status;
    }
    return transfer.head;
  }
  std::string detail = !transfer.callback_error.empty()  ? transfer.callback_error
                       : rc == CURLE_ABORTED_BY_CALLBACK ? std::string(kStoppedMessage)
                                                         : curl_message(rc, error_detail.data());
  if (transfer.final_head_seen)
    return std::unexpected(
        failure(HttpFailureStage::Body, "error reading response body: " + detail));
  return std::unexpected(failure(HttpFailureStage::Request, "error sending request for url (" +
                                                                target->text + "): " + detail));
}

}  // namespace dorvi::updates

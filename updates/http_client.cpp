/*
 * Runs one blocking HTTP GET through libcurl and hands the final response's head, then its body
 * bytes, to the caller's handlers. http_get checks the URL and headers, settles on one proxy
 * source, configures a fresh handle and performs the transfer. During it libcurl calls
 * on_header_line and on_body_bytes on the same thread; both work on a Transfer that lives on
 * http_get's stack and report back through its flags and error text. A deliberate stop looks like
 * an error to libcurl, so its flag is read before the result code.
 */
#include "updates/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "base/c_deleter.h"
#include "base/text.h"
#include "dorvi/build_settings.h"
#include "updates/url.h"

namespace dorvi::updates {
namespace {

using EasyHandle = base::CHandle<CURL, curl_easy_cleanup>;
using HeaderList = base::CHandle<curl_slist, curl_slist_free_all>;

// A long because libcurl reads this option from a variadic argument as a long, and the setter in
// http_get passes the value's type unchanged.
constexpr long kMaxRedirects = 10;

// Callers on several threads may arrive together: one runs the initialisation and the others wait
// until it has finished.
void ensure_curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Optional for callers, since http_get makes the same call itself; whichever comes first does the
// work.
void init_http_library() { ensure_curl_global(); }

namespace {

HttpFailure failure(HttpFailureStage stage, std::string message) {
  return {stage, UpdateError{UpdateErrorKind::Http, std::move(message)}};
}

// The end also loses CR and LF because libcurl delivers header lines with their line break. The
// bare "\r\n" that closes a header block thus becomes empty. The result points into the caller's
// buffer.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset, so an empty http_proxy does not stop the search
  // before HTTP_PROXY or all_proxy.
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
  // Also reached for http when HTTP_PROXY was skipped: with only REQUEST_METHOD, HTTP_PROXY and
  // ALL_PROXY set, the answer is ALL_PROXY.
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
  // Separates a redirect that libcurl will follow from a 3xx answer that is itself the result.
  bool saw_location = false;
  // Per transfer.
  bool final_head_seen = false;
  // Set when on_head declines the body, so that http_get can tell this from a failed transfer.
  bool stopped_by_us = false;
  std::string callback_error;
  HttpResponseHead head;
};

// Called by libcurl once for each header line, of every response in a redirect chain. Returning n
// means the line was consumed; returning 0 aborts the transfer. The data has no terminating null,
// hence the view with an explicit length.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  try {
    // A new response begins. Without the reset, a 302 with "Content-Length: 0" followed by a 200
    // that gives no length would report the 200 as having length 0.
    if (line.starts_with("HTTP/")) {
      t->content_length.reset();
      t->saw_location = false;
      return n;
    }
    if (trim(line).empty()) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      // Examples: 100, or 302 with a Location, is passed over; 304 without a Location, 404 and 200
      // are final and go to on_head.
      bool interim = status < 200 || (status >= 300 && status < 400 && t->saw_location);
      if (interim) return n;  // curl goes on (or fails with too many redirects)
      // Set before on_head runs, so an exception thrown by that handler is reported by http_get as
      // a Body failure, not a Request failure.
      t->final_head_seen = true;
      t->head = HttpResponseHead{status, t->content_length};
      if (!(*t->on_head)(t->head)) {
        t->stopped_by_us = true;
        return 0;  // stop here; the body is not wanted
      }
      return n;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    // With repeated Content-Length lines the last one counts, and an unreadable last one clears
    // the earlier value. The value still has its leading space and line break here; the parser
    // trims them.
    if (base::iequals_ascii(name, "content-length"))
      t->content_length = parse_content_length(value);
    if (base::iequals_ascii(name, "location")) t->saw_location = true;
    return n;
  } catch (const std::exception& e) {
    // The exception must not travel through libcurl's C frames, so its text is kept for http_get
    // and the transfer is aborted.
    t->callback_error = e.what();
    return 0;
  }
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->stopped_by_us) return 0;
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
  // libcurl may leave the detail buffer empty, in which case the general text for the code stands
  // alone.
  if (detail && *detail) out += std::string(": ") + detail;
  return out;
}

}  // namespace

// Accepts decimal digits with surrounding blanks and one optional leading plus: " +42\r\n" gives
// 42. An empty value, "-1", "5, 5" or a number beyond 64 bits gives nullopt, which the header
// callback treats as no known length.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  value = trim(value);
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
      return std::nullopt;
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. With n at
    // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and is accepted, while 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Depends on the number alone, not on the text the server sent. The views refer to string literals
// and stay valid for the whole run.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

// Sent by default; a User-Agent entry among the request's own headers takes precedence in libcurl.
std::string updater_user_agent() { return "dorvi-updater/" + std::string(build::version); }

// Both handlers run on the calling thread before this returns. When on_head returns false the
// result is still a success, carrying the head and no body. HTTP error statuses are successes too,
// so the caller must look at the status.
std::expected<HttpResponseHead, HttpFailure> http_get(const HttpRequest& request,
                                                      const HeadHandler& on_head,
                                                      const BodyHandler& on_body) {
  ensure_curl_global();

  auto target = parse_absolute_url(request.url);
  if (!target) return std::unexpected(failure(HttpFailureStage::Setup, target.error().message));

  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_name(name))
      return std::unexpected(failure(HttpFailureStage::Setup, "invalid HTTP header name: " + name));
    if (!is_valid_header_value(value))
      return std::unexpected(
          failure(HttpFailureStage::Setup, "invalid HTTP header value for " + name));
    // "Name;" is curl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // On failure the old list is untouched and still owned by headers. On success the returned
    // pointer is usually the same list head, so ownership is released before the reset; otherwise
    // the reset would free the list just extended.
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (!appended)
      return std::unexpected(failure(HttpFailureStage::Setup, "out of memory building headers"));
    (void)headers.release();
    headers.reset(appended);
  }

  std::string proxy;
  std::string no_proxy_hosts;
  // The first source that applies wins: no_proxy, then an explicit proxy, then the desktop's
  // choice, then the environment. A host list of "*" makes libcurl bypass proxies for every host.
  if (request.no_proxy) {
    proxy = "";
    no_proxy_hosts = "*";
  } else if (request.proxy) {
    auto proxy_url = parse_absolute_url(*request.proxy);
    if (!proxy_url)
      return std::unexpected(
          failure(HttpFailureStage::Setup, "invalid proxy URL: " + proxy_url.error().message));
    if (!is_supported_proxy_scheme(proxy_url->scheme))
      return std::unexpected(
          failure(HttpFailureStage::Setup, "unsupported proxy scheme: " + proxy_url->scheme));
    proxy = proxy_url->text;
    no_proxy_hosts = "";  // an explicit proxy applies to every host
  } else if (auto choice = request.desktop_proxy ? request.desktop_proxy(request.url)
                                                 : std::optional<ProxyChoice>()) {
    // The desktop decided for this very URL, its exceptions included.
    proxy = "";
    // Starts as a direct connection and changes only if the choice names a proxy. A choice without
    // one therefore means direct, and the environment is not consulted; only the absence of a
    // choice leads there.
    no_proxy_hosts = "*";
    if (choice->proxy) {
      auto proxy_url = parse_absolute_url(*choice->proxy);
      if (!proxy_url || !is_supported_proxy_scheme(proxy_url->scheme))
        return std::unexpected(
            failure(HttpFailureStage::Setup, "unsupported desktop proxy: " + *choice->proxy));
      proxy = proxy_url->text;
      no_proxy_hosts = "";
    }
  } else {
    // Passed on unparsed, because these variables often hold just "host:port", which libcurl takes
    // as an HTTP proxy.
    proxy = system_proxy_for(target->scheme).value_or("");
    no_proxy_hosts = system_no_proxy();
  }

  // Declared after headers and so destroyed before it: libcurl keeps only a pointer to the header
  // list, whereas it copies the string options.
  EasyHandle easy(curl_easy_init());
  if (!easy)
    return std::unexpected(failure(HttpFailureStage::Setup, "could not create the HTTP client"));
  CURL* h = easy.get();
  char error_detail[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.on_head = &on_head;
  transfer.on_body = &on_body;
  transfer.easy = h;
  std::string user_agent = updater_user_agent();

  bool setup_ok = true;
  // After the first option that fails, the remaining ones are skipped, and the single check below
  // stops the request before anything is sent.
  auto set = [&](CURLoption opt, auto value) {
    setup_ok = setup_ok && curl_easy_setopt(h, opt, value) == CURLE_OK;
  };
  set(CURLOPT_ERRORBUFFER, error_detail);
  set(CURLOPT_NOSIGNAL, 1L);  // safe on worker threads
  set(CURLOPT_URL, target->text.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // A request that starts over HTTPS stays on HTTPS: a plain-HTTP hop would let anyone on
  // the path see the check or hold updates back, whatever the signatures say.
  set(CURLOPT_REDIR_PROTOCOLS_STR, target->scheme == "https" ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  // TLS: peer and host name verified against the system's trust store (curl's defaults,
  // spelled out so no later change weakens them by accident).
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_USERAGENT, user_agent.c_str());
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_PROXY, proxy.c_str());
  set(CURLOPT_NOPROXY, no_proxy_hosts.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // proxy CONNECT answers are not the server's
  // Covers the whole transfer, body included, so a large download needs a generous value. Left
  // unset, or zero, there is no overall limit.
  if (request.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  // Without a time limit a server that stops sending would hold the worker for ever;
  // give up when less than one byte per second arrives for two minutes.
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, 120L);
  set(CURLOPT_HEADERFUNCTION, on_header_line);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, on_body_bytes);
  set(CURLOPT_WRITEDATA, &transfer);
  if (!setup_ok)
    return std::unexpected(failure(HttpFailureStage::Setup, "could not configure the HTTP client"));

  CURLcode rc = curl_easy_perform(h);
  if (transfer.stopped_by_us) return transfer.head;
  if (rc == CURLE_OK) {
    if (!transfer.final_head_seen) {
      // A response without a header block (HTTP/0.9 style) never reached the callback.
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      transfer.head.status = status;
    }
    return transfer.head;
  }
  // An exception's text is preferred, since libcurl itself would only report that writing failed.
  std::string detail =
      !transfer.callback_error.empty() ? transfer.callback_error : curl_message(rc, error_detail);
  // A connection lost midway through the body is a Body failure; a failed name lookup or too many
  // redirects is a Request failure.
  if (transfer.final_head_seen)
    return std::unexpected(
        failure(HttpFailureStage::Body, "error reading response body: " + detail));
  return std::unexpected(failure(HttpFailureStage::Request, "error sending request for url (" +
                                                                target->text + "): " + detail));
}

}  // namespace dorvi::updates

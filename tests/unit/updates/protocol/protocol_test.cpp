// Protocol tests against a real HTTPS server on loopback. They run inside private
// namespaces set up by run-protocol-tests (test CA in the system trust store, test host
// names in /etc/hosts); outside them they skip.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "dorvi/build_settings.h"
#include "minisign_peer.h"
#include "updates/protocol/http_client.h"
#include "updates/protocol/transfer_limits.h"
#include "updates/protocol/updater.h"

namespace dorvi::updates {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing_support::MinisignPeer;
using testing_support::SignMode;

// Null when the variable is unset, which SetUp takes as the sign to skip. The helpers that build a
// std::string from it therefore run only after that test.
const char* tls_dir() { return std::getenv("DORVI_TEST_TLS_DIR"); }

// Hands out a fresh number on each call within this process. Tests also use one without starting a
// server on it when they need an endpoint that refuses connections. The count restarts in every
// process, so processes running at once need separate networks.
int next_port() {
  static int port = 20000;
  return port++;
}

// Makes a plain TCP connection and closes it without sending a byte, so for a TLS server this
// shows that it listens, not that a handshake would succeed.
bool port_accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// A child process bounded in time by `timeout`, stopped by its process id when the
// test is done.
class ScopedProcess {
 public:
  ScopedProcess(std::vector<std::string> args, int port) {
    // timeout(1) ends the child after 120 seconds even if the destructor never runs, for instance
    // because the test process crashed.
    args.insert(args.begin(), {"/usr/bin/timeout", "120"});
    // The pointers lead into the strings of `args`, which must not change from here on. The array
    // is built before fork() so that the child need not allocate memory.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int null_fd = ::open("/dev/null", O_RDWR);
      // Input and output go to /dev/null; stderr stays connected, so a server's complaints appear
      // in the test output.
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers the child
      // inherited from the test process.
      _exit(127);
    }
    // Up to 200 tries 25 ms apart, about five seconds. Running out is not reported here; it shows
    // in the requests the test makes.
    for (int i = 0; i < 200 && !port_accepts(port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~ScopedProcess() {
    // pid_ is -1 if fork() failed, and kill(-1, ...) would signal every process this user may
    // signal.
    if (pid_ > 0) {
      // timeout(1) passes SIGTERM on to the command it runs, and the wait below reaps it so that
      // no zombie is left.
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  // A copy would signal and reap the same process id twice.
  ScopedProcess(const ScopedProcess&) = delete;
  ScopedProcess& operator=(const ScopedProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

// One JSON object per line. A file that does not exist yet gives an empty list, which lets a
// caller poll for the first request.
std::vector<json> read_log(const fs::path& log) {
  std::vector<json> entries;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) entries.push_back(json::parse(line));
  return entries;
}

// Gives each test its own key pair, document root, request log and servers. A test starts servers,
// writes documents, builds an Updater with updater() and then compares the result with what the
// servers logged.
class UpdatesProtocol : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running.
    if (!tls_dir()) GTEST_SKIP() << "needs the namespace set up by run-protocol-tests";
    // The port counter serves here as a source of unique numbers; nothing listens on this one.
    docroot_ = fs::path(peer_.dir()) / ("docroot-" + std::to_string(next_port()));
    fs::create_directories(docroot_);
    log_ = docroot_ / "requests.log";
  }

  // Starts the fake service as an update server over docroot_; returns its port.
  int start_server(bool tls = true, const char* cert = "server") {
    // All servers of a test share docroot_ and one log. The redirect tests rely on that: a
    // document is available on both the TLS and the plain port, and a request to either appears in
    // the same list.
    int port = next_port();
    std::vector<std::string> args{
        "/usr/bin/python3", std::string(DORVI_SOURCE_DIR) + "/tests/support/fake_service.py",
        "--port",           std::to_string(port),
        "--update-files",   docroot_.string(),
        "--request-log",    log_.string()};
    if (tls) {
      args.insert(args.end(), {"--cert", std::string(tls_dir()) + "/" + cert + ".crt", "--key",
                               std::string(tls_dir()) + "/" + cert + ".key"});
    }
    servers_.push_back(std::make_unique<ScopedProcess>(args, port));
    return port;
  }

  // Starts tinyproxy on a loopback port with its own configuration; returns the port.
  int start_proxy() {
    int port = next_port();
    fs::path conf = docroot_ / "tinyproxy.conf";
    // The proxy drops its rights to "nobody": its log lies in the namespace's world-readable
    // work directory, not in the private temporary directory of the test.
    proxy_log_ = fs::path(tls_dir()) / ("tinyproxy-" + std::to_string(port) + ".log");
    std::ofstream(proxy_log_).close();
    fs::permissions(proxy_log_, fs::perms::all);
    // The temporary stream is closed at the end of this statement, so the configuration is
    // complete on disk before the proxy starts.
    std::ofstream(conf) << "Port " << port
                        << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nUser nobody\n"
                        << "Group nogroup\nLogLevel Connect\nLogFile \"" << proxy_log_.string()
                        << "\"\n";
    // -d keeps tinyproxy in the foreground; if it went to the background, the process id held by
    // ScopedProcess would no longer be the one to stop.
    servers_.push_back(std::make_unique<ScopedProcess>(
        std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", conf.string()}, port));
    return port;
  }

  std::string proxy_log() const {
    std::ifstream in(proxy_log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::string url(int port, std::string_view path,
                         std::string_view host = "updates.dorvi.test") {
    return "https://" + std::string(host) + ":" + std::to_string(port) + std::string(path);
  }

  // Replaces an existing document of that name. The stream closes within the statement, so the
  // next request sees the whole content.
  void write_doc(const std::string& name, const std::string& content) {
    std::ofstream(docroot_ / name) << content;
  }

  std::expected<Updater, UpdateError> updater(std::vector<std::string> endpoints,
                                              std::string_view running = "0.1.1",
                                              UpdaterOptions options = {}) {
    json section{{"endpoints", endpoints}, {"pubkey", key_}};
    // Set after the caller's options arrive, so a path given there is overwritten; the result must
    // not depend on where the test binary lies.
    options.executable_path = "/opt/Dorvi/dorvi";
    return Updater::create(section, running, std::move(options));
  }

  std::string manifest(std::string_view version, int port, std::string_view package_path,
                       const std::string& sig) {
    // nlohmann::json turns a brace list into an object when each item is a pair that starts with a
    // string; that is how the nested braces become the platform map.
    return json{
        {"version", version},
        {"platforms", {{"linux-x86_64", {{"url", url(port, package_path)}, {"signature", sig}}}}}}
        .dump();
  }

  // Declared first because key_ is made with it and docroot_ lies in its directory: it must be
  // constructed before them and destroyed after the servers.
  MinisignPeer peer_;
  // Runs while the fixture is constructed, before SetUp, so also for tests that then skip.
  std::string key_ = peer_.make_key("release");
  fs::path docroot_;
  fs::path log_;
  fs::path proxy_log_;
  // Declared last and therefore destroyed first: the processes are gone before the directory they
  // read and log to is removed.
  std::vector<std::unique_ptr<ScopedProcess>> servers_;
};

// Three endpoints: one with nobody listening, one answering 204, one that must not be reached. The
// 204 makes the check a success, and the earlier connection error is dropped.
TEST_F(UpdatesProtocol, NoContentEndsTheCheckEvenAfterAFailedEndpoint) {
  int port = start_server();
  auto u =
      updater({url(next_port(), "/latest.json"), url(port, "/status/204"), url(port, "/notjson")});
  ASSERT_TRUE(u) << u.error().message;
  auto result = u->check();
  ASSERT_TRUE(result) << result.error().message;
  // The outer expected holds success or failure, the inner optional the offer; success with an
  // empty optional means there is no update.
  EXPECT_FALSE(*result);
  EXPECT_EQ(read_log(log_).size(), 1u);  // the endpoint after 204 is not asked
}

// An error status leaves no error of its own behind. When no endpoint supplied anything better,
// the check ends with the general ReleaseUnavailable.
TEST_F(UpdatesProtocol, ErrorStatusAsOnlyEndpointMeansNoRelease) {
  int port = start_server();
  for (const char* path : {"/status/404", "/status/500"}) {
    auto result = updater({url(port, path)})->check();
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().kind, UpdateErrorKind::ReleaseUnavailable);
    EXPECT_EQ(result.error().message, "Could not fetch a valid release JSON from the remote");
  }
}

// The refused connection moves the check on to the second endpoint. Its manifest says "v2.0.0",
// and the offer carries "2.0.0" without the prefix.
TEST_F(UpdatesProtocol, UnreachableThenValidManifestOffersTheUpdate) {
  int port = start_server();
  write_doc("latest.json", manifest("v2.0.0", port, "/file/p.tar.gz", "sig"));
  auto result =
      updater({url(next_port(), "/latest.json"), url(port, "/file/latest.json")})->check();
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->version, "2.0.0");
  EXPECT_EQ((*result)->download_url.text, url(port, "/file/p.tar.gz"));
  auto log = read_log(log_);
  // The endpoint without a server leaves no log entry, so the one request is the successful one.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["headers"]["Accept"], "application/json");
  // The product token carries the version this build was made as, not the one the check
  // compares against.
  EXPECT_EQ(log[0]["headers"]["User-Agent"], "dorvi-updater/" + std::string(build::version));
}

// The connection error from the first endpoint is remembered and outlives the later status 500,
// unlike the checks above where error statuses alone yield ReleaseUnavailable.
TEST_F(UpdatesProtocol, UnreachableThenServerErrorReportsTheConnectionError) {
  int port = start_server();
  std::string unreachable = url(next_port(), "/latest.json");
  auto result = updater({unreachable, url(port, "/status/500")})->check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Http);
  // curl's own words for the failure, which differ between its releases.
  EXPECT_TRUE(result.error().message.starts_with("error sending request for url (" + unreachable +
                                                 "): " + curl_easy_strerror(CURLE_COULDNT_CONNECT)))
      << result.error().message;
}

// The second endpoint holds a valid manifest, yet a body that cannot be decoded ends the check at
// once. The single log entry proves that the second was not asked.
TEST_F(UpdatesProtocol, NonJsonBodyStopsTheLoop) {
  int port = start_server();
  write_doc("latest.json", manifest("2.0.0", port, "/file/p", "sig"));
  auto result = updater({url(port, "/notjson"), url(port, "/file/latest.json")})->check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Json);
  EXPECT_TRUE(result.error().message.starts_with("error decoding response body: "))
      << result.error().message;
  EXPECT_EQ(read_log(log_).size(), 1u);
}

// Well-formed JSON that is no valid manifest does not stop the loop. Its error is reported if it
// was the last endpoint; a good manifest further on replaces it with an offer.
TEST_F(UpdatesProtocol, ManifestWithoutVersionTriesTheNextEndpoint) {
  int port = start_server();
  write_doc("noversion.json", R"({"url":"https://dl.dorvi.test/p","signature":"s"})");
  write_doc("latest.json", manifest("2.0.0", port, "/file/p", "sig"));
  auto last = updater({url(port, "/file/noversion.json")})->check();
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().message, "missing field `version`");
  auto next = updater({url(port, "/file/noversion.json"), url(port, "/file/latest.json")})->check();
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_TRUE(*next);
}

// 0.0.1 is older than the running 0.1.1, so comparing versions first would report "no update". The
// missing linux-x86_64 entry must surface all the same.
TEST_F(UpdatesProtocol, MissingPlatformIsAnErrorEvenWhenNotNewer) {
  int port = start_server();
  write_doc(
      "latest.json",
      R"({"version":"0.0.1","platforms":{"darwin-x86_64":{"url":"https://dl.dorvi.test/p","signature":"s"}}})");
  auto result = updater({url(port, "/file/latest.json")})->check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::FallbackPlatformsMissing);
}

// The three placeholders are filled in the path itself. The plus sign of 1.0.0+build must arrive
// as %2B, so the version is percent-encoded before it is inserted.
TEST_F(UpdatesProtocol, TemplatePathCarriesTheEncodedRunningVersion) {
  int port = start_server();
  auto result =
      updater({url(port, "/u/{{target}}/{{arch}}/{{current_version}}")}, "1.0.0+build")->check();
  ASSERT_TRUE(result) << result.error().message;
  auto log = read_log(log_);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], "/u/linux/x86_64/1.0.0%2Bbuild");
}

// An offer after /redirect/10 shows that the whole chain was followed to the manifest. One hop
// more must end as an Http error that mentions the redirect, not as a missing release.
TEST_F(UpdatesProtocol, TenRedirectsAreFollowedElevenAreNot) {
  int port = start_server();
  write_doc("manifest.json", manifest("2.0.0", port, "/file/p", "sig"));
  auto ten = updater({url(port, "/redirect/10")})->check();
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_TRUE(*ten);
  auto eleven = updater({url(port, "/redirect/11")})->check();
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, UpdateErrorKind::Http);
  EXPECT_NE(eleven.error().message.find("redirect"), std::string::npos) << eleven.error().message;
}

// Both servers serve the same docroot_, so the manifest would be found on the plain port if the
// redirect were followed. The failure therefore comes from the change of scheme, not from a
// missing file.
TEST_F(UpdatesProtocol, AnHttpsManifestNeverFollowsARedirectToPlainHttp) {
  int port = start_server();
  int plain = start_server(false);
  write_doc("manifest.json", manifest("2.0.0", port, "/file/p", "sig"));
  auto result =
      updater({url(port, "/to/" + std::to_string(plain) + "/file/manifest.json")})->check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Http);
  // Only the HTTPS request reached a server: the plain one was never asked.
  auto log = read_log(log_);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0]["path"].get<std::string>().starts_with("/to/"));
}

// /status/204 would end the check as a success once the connection stood, so an error here must
// come from before the answer: the server presents the "rogue" certificate.
TEST_F(UpdatesProtocol, UntrustedCertificateFails) {
  int port = start_server(true, "rogue");
  auto result = updater({url(port, "/status/204")})->check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Http);
  EXPECT_NE(result.error().message.find("certificate"), std::string::npos)
      << result.error().message;
}

TEST_F(UpdatesProtocol, TimeLimitCoversTheWholeRequest) {
  int port = start_server();
  UpdaterOptions o;
  // The limit belongs to this one updater and reaches the check through its options.
  o.timeout = std::chrono::milliseconds(300);
  auto result = updater({url(port, "/slow/3000")}, "0.1.1", std::move(o))->check();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("Timeout"), std::string::npos) << result.error().message;
}

// A server that answers without end can neither fill the memory nor hold the check: an endless
// chunked body and an announced length past the limit both end it (the latter before a byte of
// the body), and a trickle that keeps the connection alive ends at the time limit.
TEST_F(UpdatesProtocol, AnAnswerWithoutEndEndsTheCheck) {
  int port = start_server();
  const std::string too_large = "larger than " + std::to_string(kMaxManifestBytes) + " bytes";
  const std::pair<std::string, std::string> cases[] = {
      {"/endless", too_large},
      {"/claims/" + std::to_string(kMaxManifestBytes + 1), too_large},
      {"/trickle/50", "Timeout"},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    UpdaterOptions o;
    // Has to be long enough for the first two cases to run into the size limit: they expect that
    // message, and an earlier timeout would fail them.
    o.timeout = std::chrono::milliseconds(1500);
    auto result = updater({url(port, path)}, "0.1.1", std::move(o))->check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Http);
    EXPECT_NE(result.error().message.find(error), std::string::npos) << result.error().message;
  }
  // Without a caller's choice, every check has a time limit.
  EXPECT_EQ(updater({url(port, "/status/204")})->settings().timeout, kCheckTimeLimit);
}

// Starts a check, stops the transfers once `log` shows its request, and checks that the stop
// returned in time, ended that check, and refuses the next one before it is sent. Returns the
// exit status for the child process of the test below.
int stop_a_check_in_flight(const Updater& u, const fs::path& log) {
  // Written by the worker and read after join(), so it needs no lock. The outer optional lets it
  // exist before there is a result.
  std::optional<std::expected<std::optional<OfferedUpdate>, UpdateError>> first;
  std::thread worker([&] { first = u.check(); });
  // Waits up to ten seconds (400 times 25 ms) for the request to be logged. Stopping before that
  // would test the refusal of a new check instead of the end of a running one.
  for (int i = 0; i < 400 && read_log(log).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const bool stopped = stop_http_transfers(std::chrono::seconds(10));
  worker.join();
  const auto again = u.check();
  const auto quitting = [](const auto& result) {
    return !result && result.error().message.find("the app is quitting") != std::string::npos;
  };
  // gtest captures the child's stderr and prints it when the exit status is wrong, so this line
  // tells which condition failed.
  std::fprintf(stderr, "stopped=%d first=%s again=%s\n", stopped,
               *first ? "ok" : first->error().message.c_str(),
               again ? "ok" : again.error().message.c_str());
  // One log entry means that the second check was refused before anything was sent.
  return stopped && quitting(*first) && quitting(again) && read_log(log).size() == 1 ? 0 : 1;
}

// Quitting stops a request in flight (the exit handlers would tear TLS down under it) and
// refuses new ones. In a child process of its own, since there is no way back from the stop.
TEST_F(UpdatesProtocol, StoppingTransfersEndsTheRequestInFlightAndRefusesNewOnes) {
  int port = start_server();
  auto u = updater({url(port, "/slow/30000")});
  ASSERT_TRUE(u);
  // _Exit ends the child with the helper's result without running exit handlers or static
  // destructors.
  EXPECT_EXIT(std::_Exit(stop_a_check_in_flight(*u, log_)), testing::ExitedWithCode(0), "");
}

// --- download -----------------------------------------------------------------------------

class UpdatesProtocolDownload : public UpdatesProtocol {
 protected:
  std::vector<std::uint8_t> package_ = [] {
    // 3145745 bytes: large enough to arrive in many chunks, and the odd 17 keeps the size from
    // being a multiple of common buffer sizes.
    std::vector<std::uint8_t> p(3 * 1024 * 1024 + 17);
    // i * 7 alone repeats every 256 bytes. Adding i >> 11 shifts the pattern by one every 2048
    // bytes, so dropping or swapping neighbouring blocks changes the content.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    return p;
  }();

  // Writes the package, a fresh signature and a manifest to docroot_, then runs a real check to
  // obtain the offer. That check adds a request to the log, which tests counting entries must
  // allow for.
  OfferedUpdate offer(int port, std::string_view path, SignMode mode = SignMode::Prehashed,
                      bool https = true) {
    write_doc("p.tar.gz", std::string(package_.begin(), package_.end()));
    std::string sig = peer_.sign("release", package_, mode, "timestamp:1\tversion:2.0.0");
    write_doc("latest.json", manifest("2.0.0", port, path, sig));
    auto found = updater({url(port, "/file/latest.json")})->check();
    EXPECT_TRUE(found && *found);
    // The first star opens the expected, the second the optional inside it.
    OfferedUpdate u = **found;
    if (!https)
      u.download_url =
          *parse_absolute_url("http://dl.dorvi.test:" + std::to_string(port) + std::string(path));
    return u;
  }

  // Kept by the caller, not returned with the bytes, so that it can be examined after a failed
  // download too.
  struct Calls {
    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
    int finished = 0;
    bool chunk_after_finish = false;
  };

  std::expected<std::vector<std::uint8_t>, UpdateError> download(const OfferedUpdate& u,
                                                                 Calls& calls) {
    return download_and_verify(
        u,
        [&](std::size_t n, std::optional<std::uint64_t> total) {
          // Set if a chunk is reported after the finish callback, an order the counts alone would
          // not show.
          if (calls.finished) calls.chunk_after_finish = true;
          calls.chunks.emplace_back(n, total);
        },
        [&] { ++calls.finished; });
  }
};

// Both signature modes pass through the same download. Each round calls offer() again, which
// replaces the signature and the manifest.
TEST_F(UpdatesProtocolDownload, VerifiedPackageWithContentLength) {
  int port = start_server();
  for (SignMode mode : {SignMode::Prehashed, SignMode::Legacy}) {
    Calls calls;
    auto bytes = download(offer(port, "/file/p.tar.gz", mode), calls);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(*bytes, package_);
    EXPECT_EQ(calls.finished, 1);
    EXPECT_FALSE(calls.chunk_after_finish);
    std::size_t sum = 0;
    for (auto [n, total] : calls.chunks) {
      // Chunk sizes are increments, not running totals: their sum must come to the size of the
      // package.
      sum += n;
      EXPECT_EQ(total, package_.size());
    }
    EXPECT_EQ(sum, package_.size());
  }
  auto log = read_log(log_);
  EXPECT_EQ(log.back()["headers"]["Accept"], "application/octet-stream");
}

TEST_F(UpdatesProtocolDownload, WithoutContentLengthEveryTotalIsAbsent) {
  int port = start_server();
  Calls calls;
  auto bytes = download(offer(port, "/nolength/p.tar.gz"), calls);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(bytes->size(), package_.size());
  ASSERT_FALSE(calls.chunks.empty());
  // An unknown length must be passed on as absent with every chunk; a 0 or a guess would mislead a
  // progress display.
  for (auto [n, total] : calls.chunks) EXPECT_FALSE(total);
}

// The package is held in memory: a body past the limit ends the download before the handler
// has been given more than the limit, and nothing is verified or finished.
TEST_F(UpdatesProtocolDownload, APackagePastItsLimitEndsTheDownload) {
  int port = start_server();
  const std::string too_large = "larger than " + std::to_string(kMaxPackageBytes) + " bytes";
  // The first body has no announced end, so its bytes must be counted as they come; the second can
  // be refused on its announced length.
  const std::string paths[] = {"/endless", "/claims/" + std::to_string(kMaxPackageBytes + 1)};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Calls calls;
    auto bytes = download(offer(port, path), calls);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, UpdateErrorKind::Http);
    EXPECT_NE(bytes.error().message.find(too_large), std::string::npos) << bytes.error().message;
    EXPECT_EQ(calls.finished, 0);
    std::uint64_t received = 0;
    for (auto [n, total] : calls.chunks) received += n;
    EXPECT_LE(received, kMaxPackageBytes);
  }
}

// The status is judged before any body is handed over, so neither callback runs. The kind
// DownloadStatus sets this apart from a transfer that failed.
TEST_F(UpdatesProtocolDownload, ForbiddenFailsWithoutFinishing) {
  int port = start_server();
  Calls calls;
  auto bytes = download(offer(port, "/status/403"), calls);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind, UpdateErrorKind::DownloadStatus);
  EXPECT_EQ(bytes.error().message, "Download request failed with status: `403 Forbidden`");
  EXPECT_EQ(calls.finished, 0);
  EXPECT_TRUE(calls.chunks.empty());
}

TEST_F(UpdatesProtocolDownload, TamperedPackageFailsAfterFinishing) {
  int port = start_server();
  OfferedUpdate u = offer(port, "/file/p.tar.gz");
  // One bit is flipped after offer() has signed the original, and the file is then replaced. Doing
  // this before offer() would sign the changed package and the test would prove nothing.
  package_[100] ^= 1;
  write_doc("p.tar.gz", std::string(package_.begin(), package_.end()));
  Calls calls;
  auto bytes = download(u, calls);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message, "The signature verification failed");
  // The finish callback marks the end of the transfer, not success: the signature is checked over
  // the complete body afterwards.
  EXPECT_EQ(calls.finished, 1);
}

TEST_F(UpdatesProtocolDownload, AnHttpsPackageNeverFollowsARedirectToPlainHttp) {
  int port = start_server();
  int plain = start_server(false);
  Calls calls;
  auto bytes = download(offer(port, "/to/" + std::to_string(plain) + "/file/p.tar.gz"), calls);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(calls.finished, 0);
  // The check made by offer() and the redirecting request are logged as well, so the test looks
  // for the package path instead of counting entries. On the plain server that path would be
  // served from the same docroot_.
  for (const auto& entry : read_log(log_)) {
    EXPECT_NE(entry["path"], "/file/p.tar.gz") << "the package was fetched over plain HTTP";
  }
}

TEST_F(UpdatesProtocolDownload, ExtraAcceptHeaderReplacesBothDefaults) {
  int port = start_server();
  write_doc("p.tar.gz", std::string(package_.begin(), package_.end()));
  // Written by hand instead of through offer(), because the check itself has to run with the extra
  // headers.
  write_doc("latest.json", manifest("2.0.0", port, "/file/p.tar.gz",
                                    peer_.sign("release", package_, SignMode::Prehashed, "c")));
  UpdaterOptions o;
  // Spelled in lower case on purpose: it must replace the default "Accept" whatever the case, not
  // be sent beside it.
  set_header(o.headers, "accept", "text/plain");
  set_header(o.headers, "X-Channel", "stable");
  auto found = updater({url(port, "/file/latest.json")}, "0.1.1", std::move(o))->check();
  ASSERT_TRUE(found && *found);
  Calls calls;
  ASSERT_TRUE(download(**found, calls));
  auto log = read_log(log_);
  // One entry for the check and one for the download. The offer carries the headers over, since
  // download() is given nothing but the offer.
  ASSERT_EQ(log.size(), 2u);
  for (const auto& entry : log) {
    EXPECT_EQ(entry["headers"]["accept"], "text/plain") << entry.dump();
    EXPECT_EQ(entry["headers"]["X-Channel"], "stable");
  }
}

TEST_F(UpdatesProtocolDownload, HeaderThatWouldSmuggleALineIsRefused) {
  int port = start_server();
  OfferedUpdate u = offer(port, "/file/p.tar.gz");
  // Sent as it stands, the carriage return and line feed would end this header and start another.
  // The download must be refused before anything goes out.
  set_header(u.headers, "X-Test", "a\r\nX-Injected: 1");
  Calls calls;
  auto bytes = download(u, calls);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind, UpdateErrorKind::Http);
  EXPECT_EQ(read_log(log_).size(), 1u);  // only the check reached the server
}

// --- proxies ------------------------------------------------------------------------------

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  // Removes the variable instead of restoring an earlier value, so use this for variables that are
  // not already set.
  ~ScopedEnv() { unsetenv(name_); }

 private:
  // Keeps the pointer, not a copy, so callers pass string literals.
  const char* name_;
};

TEST_F(UpdatesProtocolDownload, SystemProxyFromUpperCaseVariables) {
  int port = start_server();
  int plain_port = start_server(false);
  int proxy = start_proxy();
  std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy);
  // Made before any proxy variable is set, so what the proxy logs comes from the blocks below.
  OfferedUpdate u = offer(port, "/file/p.tar.gz");
  {
    // HTTPS through the proxy's CONNECT tunnel.
    ScopedEnv https_proxy("HTTPS_PROXY", proxy_url);
    auto found = updater({url(port, "/file/latest.json")})->check();
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_NE(proxy_log().find("CONNECT updates.dorvi.test:" + std::to_string(port)),
              std::string::npos)
        << proxy_log();
  }
  {
    // Plain HTTP through the proxy, chosen by upper-case HTTP_PROXY, which libcurl alone ignores.
    ScopedEnv http_proxy("HTTP_PROXY", proxy_url);
    // Switched to the plain server because the proxy can add a Via header to plain HTTP; inside a
    // CONNECT tunnel it sees encrypted bytes.
    u.download_url = *parse_absolute_url("http://dl.dorvi.test:" + std::to_string(plain_port) +
                                         "/file/p.tar.gz");
    Calls calls;
    auto bytes = download(u, calls);
    ASSERT_TRUE(bytes) << bytes.error().message;
    auto log = read_log(log_);
    EXPECT_TRUE(log.back()["headers"].contains("Via")) << log.back().dump();  // added by the proxy
  }
  {
    // NO_PROXY and the no-proxy flag both bypass it.
    ScopedEnv http_proxy("HTTP_PROXY", proxy_url);
    ScopedEnv no_proxy("NO_PROXY", "dl.dorvi.test");
    Calls calls;
    ASSERT_TRUE(download(u, calls));
    EXPECT_FALSE(read_log(log_).back()["headers"].contains("Via"));
  }
  {
    // NO_PROXY went away with the previous block, so here the flag alone must keep the proxy out.
    ScopedEnv http_proxy("HTTP_PROXY", proxy_url);
    u.no_proxy = true;
    Calls calls;
    ASSERT_TRUE(download(u, calls));
    EXPECT_FALSE(read_log(log_).back()["headers"].contains("Via"));
  }
}

// The desktop's proxy settings (asked per request, as the app asks GIO) decide over the
// environment; where the desktop has no answer, the environment still does.
TEST_F(UpdatesProtocolDownload, DesktopProxyIsAskedForEveryRequest) {
  int port = start_server();
  int plain_port = start_server(false);
  int proxy = start_proxy();
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy);
  std::vector<std::string> asked;
  // Three answers are possible: a ProxyChoice with a URL means that proxy, a ProxyChoice holding
  // nothing means a direct connection, and an empty outer optional means the desktop does not
  // know.
  std::optional<ProxyChoice> answer = ProxyChoice{proxy_url};
  OfferedUpdate u = offer(port, "/file/p.tar.gz");  // also publishes the manifest
  // Captures by reference, so each block changes what the lookup says by assigning `answer`, even
  // after the lookup was handed to the options and the offer.
  ProxyLookup lookup = [&](std::string_view url) {
    asked.emplace_back(url);
    return answer;
  };
  {
    // Through the desktop's proxy: the check (a CONNECT tunnel) and the download.
    UpdaterOptions o;
    o.desktop_proxy = lookup;
    auto found = updater({url(port, "/file/latest.json")}, "0.1.1", std::move(o))->check();
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_NE(proxy_log().find("CONNECT updates.dorvi.test:" + std::to_string(port)),
              std::string::npos)
        << proxy_log();
    // offer() ran its own check without this lookup, so the one question comes from the check just
    // made.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], url(port, "/file/latest.json"));
  }
  u.download_url =
      *parse_absolute_url("http://dl.dorvi.test:" + std::to_string(plain_port) + "/file/p.tar.gz");
  // This offer came from a check without the lookup, so it has to be given one for the download.
  u.desktop_proxy = lookup;
  {
    Calls calls;
    ASSERT_TRUE(download(u, calls));
    EXPECT_TRUE(read_log(log_).back()["headers"].contains("Via"));
    EXPECT_EQ(asked.back(), u.download_url.text);
  }
  {
    // "Direct" from the desktop wins over the environment's proxy.
    ScopedEnv http_proxy("HTTP_PROXY", proxy_url);
    answer = ProxyChoice{std::nullopt};
    Calls calls;
    ASSERT_TRUE(download(u, calls));
    EXPECT_FALSE(read_log(log_).back()["headers"].contains("Via"));
  }
  {
    // No desktop answer: the environment decides.
    ScopedEnv http_proxy("HTTP_PROXY", proxy_url);
    answer = std::nullopt;
    Calls calls;
    ASSERT_TRUE(download(u, calls));
    EXPECT_TRUE(read_log(log_).back()["headers"].contains("Via"));
  }
  {
    // An explicit proxy setting and the no-proxy flag are not the desktop's to change.
    answer = ProxyChoice{"http://127.0.0.1:1"};
    const auto before = asked.size();
    u.no_proxy = true;
    Calls calls;
    ASSERT_TRUE(download(u, calls));
    // An unchanged count shows that the desktop was not asked at all, which is stronger than
    // seeing its answer ignored.
    EXPECT_EQ(asked.size(), before);
  }
}

TEST_F(UpdatesProtocolDownload, ExplicitProxyAndRefusedProxyUrl) {
  int plain_port = start_server(false);
  int port = start_server();
  int proxy = start_proxy();
  OfferedUpdate u = offer(port, "/file/p.tar.gz");
  u.download_url =
      *parse_absolute_url("http://dl.dorvi.test:" + std::to_string(plain_port) + "/file/p.tar.gz");
  // Set on the offer itself, with no proxy variable in the environment, so the Via header can come
  // from this setting alone.
  u.proxy = "http://127.0.0.1:" + std::to_string(proxy);
  ScopedEnv no_proxy("no_proxy", "*");  // an explicit proxy applies to every host anyway
  Calls calls;
  ASSERT_TRUE(download(u, calls));
  EXPECT_TRUE(read_log(log_).back()["headers"].contains("Via"));

  UpdaterOptions o;
  o.proxy = "ftp://127.0.0.1:1";
  // The second endpoint answers 204 and would end the check as a success. The failure therefore
  // shows that an unusable proxy setting stops the check, unlike an unreachable endpoint.
  auto refused =
      updater({url(port, "/file/latest.json"), url(port, "/status/204")}, "0.1.1", std::move(o))
          ->check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, UpdateErrorKind::Http);
  EXPECT_EQ(refused.error().message, "unsupported proxy scheme: ftp");
}

}  // namespace
}  // namespace dorvi::updates

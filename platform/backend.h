#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/download_end.h"

namespace dorvi::platform {

struct Size {
  int width = 0;
  int height = 0;

  bool operator==(const Size&) const = default;
};

// An HTTP-like answer to a request under the app scheme.
struct SchemeResponse {
  int status = 200;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Called on the main thread for each request under the app scheme. `respond` may be called
// later from any thread, exactly once; the backend finishes the request on the main thread.
using SchemeHandler =
    std::function<void(std::string url, std::function<void(SchemeResponse)> respond)>;

// One call of the page bridge, as the backend received it.
struct BridgeMessage {
  std::string json;           // the message the page posted, as JSON text
  std::string committed_url;  // the URL of the committed top document when it arrived
};
// Answers a bridge message: a JSON value, or an error text for the page's rejection.
using BridgeReply = std::function<void(std::expected<std::string, std::string> json_or_error)>;
// Called on the main thread; `reply` may be called later from any thread, at most once.
// Not calling it leaves the page's promise pending, which is how forged calls are dropped.
using BridgeHandler = std::function<void(BridgeMessage, BridgeReply)>;

// Bytes the web engine adds to a download's file name while it writes (".wkdownload").
inline constexpr std::size_t kDownloadNameReserve = 11;

// Whether the engine judged a navigation to come from the user's own click or key press in
// the document that started it.
enum class UserGesture { absent, present };

// Download events of one web view. Both run on the main thread.
struct DownloadEvents {
  // Whether a download of `url` may start while `top_document_url` is on screen, `gesture`
  // telling whether the navigation behind it came from the user. Unset: every download may.
  std::function<bool(const std::string& url, const std::string& top_document_url,
                     UserGesture gesture)>
      admit;
  // Given the destination the engine proposes, returns the path to write to, or nothing
  // to cancel the download.
  std::function<std::optional<std::string>(const std::string& proposed)> decide;
  // When a download ends: the path it was given (if any) and how it ended.
  std::function<void(const std::optional<std::string>& path, DownloadEnd end)> finished;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// The page bridge of a window. Its script (the bridge and the scripts that use it, as one)
// goes only into top documents whose address matches `allow_list` (URL patterns of the form
// scheme://host/path, where host and path may hold "*"): pages of other sites never hold an
// invoke key.
struct BridgeSpec {
  std::vector<std::string> allow_list;
  // The bridge script for the next document, holding that document's invoke key. Called on
  // the main thread when the window is created.
  std::function<std::string()> first_script;
  // The bridge script for the document after the next, holding the key that document is
  // accepted with once the next one has committed: for a page asked for while the next
  // document is still loading. Called on the main thread when the window is created.
  std::function<std::string()> second_script;
  // Called on the main thread when a top document commits; returns the bridge script for
  // the documents after it (a new key), which replaces the previous one.
  std::function<std::string()> document_committed;
  BridgeHandler handler;
};

// What a window remembers between starts. Sizes are the content area's, in logical units.
struct WindowState {
  Size inner_size;
  bool maximized = false;
  bool fullscreen = false;
  double zoom = 1.0;  // the web view's zoom level

  bool operator==(const WindowState&) const = default;
};

// What a page may ask the web engine for that the user is asked about first: the web
// platform's own features behind a browser's permission prompt.
enum class SiteAccess {
  camera,      // getUserMedia with video
  microphone,  // getUserMedia with audio
  screen,      // getDisplayMedia: sharing the screen or a window
  location,    // the Geolocation API
  clipboard,   // reading what another application put on the clipboard
};

// The web engine's requests for site access in one window. Both run on the main thread.
struct SiteAccessEvents {
  // The page shown as `top_document_url` (the committed top document; the engine does not
  // say which frame asks) asks for `kinds` (one of camera, microphone or both; screen;
  // location; clipboard). `decide` may be called later, on the main thread, at most once;
  // a request never decided is refused.
  std::function<void(std::vector<SiteAccess> kinds, const std::string& top_document_url,
                     std::function<void(bool allowed)> decide)>
      request;
  // A top document committed: what was announced for or granted to the one before it
  // ends with it.
  std::function<void(const std::string& url)> document_committed;
};

// How far a top document of a window has come.
enum class PageLoad {
  Started,   // its request went out
  Finished,  // it loaded, or failed to
};

struct WindowSpec {
  std::string label;
  std::string url;
  std::string title;
  Size inner_size;
  Size min_inner_size;
  // Run at the start of every document of the top frame, in this order, after the bridge's
  // scripts and before the page's own scripts; never in frames.
  std::vector<std::string> init_scripts;
  std::string scheme;  // the app scheme served by scheme_handler
  SchemeHandler scheme_handler;
  std::optional<BridgeSpec> bridge;
  std::optional<DownloadEvents> downloads;
  std::optional<Icon> icon;
  bool element_fullscreen = true;
  // The state to open with instead of inner_size and the default zoom, when remembered.
  std::optional<WindowState> initial_state;
  // Called on the main thread with the window's state when it closes.
  std::function<void(const WindowState&)> save_state;
  // What the window and its web view show before the first page paints, as CSS colours
  // ("#RRGGBB") for the light and the dark desktop style; empty: the toolkit's own.
  std::string background_light;
  std::string background_dark;
  // Host names looked up while the first page loads, so that the page's first request to
  // them does not wait for the name as well.
  std::vector<std::string> prefetch_hosts;
  // The host whose https pages the window's first page leads to. A second web view is made
  // ready for that site while the first page loads, and when a page of the app's own scheme
  // navigates there, the second view loads it and takes the first one's place: the site
  // neither waits for a web process of its own nor leaves a spare one behind. Empty: one
  // web view loads everything.
  std::string site_host;
  // The page of that site that the app's own page goes to once its check has passed. The
  // second view asks for it as the window is built, while the app's page loads and checks,
  // and shows it only when the app's page navigates there; until then its page reaches
  // nothing of the app (its bridge calls and requests wait) and shows no dialog. Empty: the
  // second view asks for a page only when the app's page navigates there.
  std::string site_first_url;
  // The id of the element that the app's own page shows when its check has failed (the
  // no-internet screen): the page asked for early is then let go, and asked for again only
  // when the app's page navigates there.
  std::string site_check_failed_id;
  // Called on the main thread as each top document starts and finishes loading, with its
  // address.
  std::function<void(PageLoad, const std::string& url)> page_load;
  // Who decides the engine's requests for the camera, microphone, screen, location and
  // clipboard; media capture (and WebRTC) is on only when set. Unset: every such request is
  // refused, as the engine does by itself.
  std::optional<SiteAccessEvents> site_access;
  // The engine's fake camera and microphone instead of the machine's: test builds only.
  bool mock_capture_devices = false;
};

// A window with its web view. Methods run on the main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void evaluate_script(const std::string& script) = 0;
  // Loads the top document again.
  virtual void reload() = 0;
  virtual void close() = 0;
};

struct AppInfo {
  std::string identifier;
  std::string product_name;
  std::string version;
};

// What the application shows of itself beyond its name and version, and the items of the
// application menu that it handles itself.
struct AppPresentation {
  std::string description;  // one line, shown in About
  std::string website;      // the service's address, shown in About
  std::string help_url;     // opened in the default browser by Help
  // The application's icon as PNG files in several sizes, for windows, dialogs and About.
  std::vector<std::vector<std::uint8_t>> icon_pngs;
  // Check for Updates…; runs on the main thread. The item is disabled while unset.
  std::function<void()> check_for_updates;
  // Reset Site Permissions…; runs on the main thread. The item is disabled while unset.
  std::function<void()> reset_site_permissions;
};

// The event loop and window system. Created and used on the main thread; only post() may
// be called from other threads.
class Backend {
 public:
  virtual ~Backend() = default;

  // Prepares the event loop and the default menu. Fails when the windowing system is
  // unavailable or this is not the main thread.
  virtual std::expected<void, std::string> init(const AppInfo& info) = 0;

  // Runs the event loop; calls `on_ready` once when it is ready. Returns the exit status:
  // 0 when the last window closed or Quit was chosen, else the status given to quit().
  virtual int run(std::function<void()> on_ready) = 0;

  // Ends the event loop with `status`. A notice of why the app cannot start, when one is
  // on screen (see create_window), stays until the user closes it.
  virtual void quit(int status) = 0;

  // Fails when the windowing system or the web engine cannot make the window; where the web
  // engine could not show pages at all, the backend also tells the user so on screen.

  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(WindowSpec spec) = 0;
  virtual std::shared_ptr<Window> find_window(const std::string& label) = 0;

  // Runs `task` on the main thread, from any thread.
  virtual void post(std::function<void()> task) = 0;

  // Sets what About, Help and the application's own menu items show and do. Main thread,
  // from the setup operation; backends without such a menu ignore it.
  virtual void present_application(AppPresentation) {}
};

// The backend of this platform.
std::unique_ptr<Backend> make_backend();

}  // namespace dorvi::platform

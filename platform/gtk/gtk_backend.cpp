// The GTK 4 + WebKitGTK backend: event loop, windows, the app scheme and downloads.
// Everything here runs on the main thread, except GtkBackend::post and the responders
// handed to scheme handlers, which hop to the main thread themselves.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <vector>

#include "dorvi/build_settings.h"
#include "platform/backend.h"
#include "platform/gtk/app_presentation.h"
#include "platform/gtk/color_scheme.h"
#include "platform/gtk/cookie_store.h"
#include "platform/gtk/egl_fallback.h"
#include "platform/gtk/first_paint_watch.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/raise.h"
#include "platform/gtk/renderer_choice.h"
#include "platform/gtk/sandbox_notice.h"
#include "platform/gtk/spelling.h"
#include "platform/one_shot_answer.h"
#include "platform/user_dirs.h"

namespace dorvi::platform {

namespace gtk {
namespace {

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  GBytesPtr bytes(g_bytes_new(response.body.data(), response.body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(
      answer.get(), response.status, response.reason.empty() ? nullptr : response.reason.c_str());
  base::CHandle<SoupMessageHeaders, soup_message_headers_unref> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers.release());  // takes them
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// What the shell returns after a start that failed; the app ends with it when it could not
// start again after the GPU path failed.
constexpr int kStartFailedStatus = 101;

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override {
    if (network_session_) g_signal_handlers_disconnect_by_data(network_session_, this);
  }

  std::expected<void, std::string> init(const AppInfo& info) override {
    if (syscall(SYS_gettid) != getpid()) {
      return std::unexpected("the event loop must be created on the main thread");
    }
    // Answered while GTK and the application start; collected before GTK or the engine
    // read their GL settings, at the latest as the first window is made.
    egl_check_ = SoftwareEglCheck::start();
    {
      const auto gl_kept_out = keep_gl_out_of_gtk(test_gpu().has_value());
#if !GTK_CHECK_VERSION(4, 16, 0)
      // Older GTK sets GL up as the display opens, unless it is told to leave GL out.
      if (!gl_kept_out) egl_check_.fall_back_if_needed();
#endif
      if (!gtk_init_check()) return std::unexpected("cannot open a display");
    }
    info_ = info;
    g_set_prgname(info.identifier.c_str());
    g_set_application_name(info.product_name.c_str());
    // One instance per user session: the identifier is the application's name on the
    // session bus, and a second start only asks the running one to come to the front
    // ("activate") and ends. Without a session bus GApplication runs as a lone instance.
    // Everything that reads or writes the user's files, or sets the engine up, waits for
    // "startup", which only the instance that goes on running sees: a second start must not
    // open the running one's cookie store or anything else of it.
    //
    // GApplication also exports its actions (quit, reload, find, back, forward, the zoom and
    // window actions, about, help, check-for-updates, reset-site-permissions) on the session
    // bus to any process of this user. They stay exported: none takes a parameter, and each
    // does only what its menu item does for the user, which a process of the same user could
    // already make happen by typing into the window. Check for Updates at most asks the user;
    // nothing installs without the user's Install and a verified signature. Reset Site
    // Permissions only asks; nothing is forgotten without the user's Reset, and forgetting
    // only makes the app ask again. Pages cannot reach the bus.
    app_.reset(gtk_application_new(info.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(app_.get(), "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
    return {};
  }

  int run(std::function<void()> on_ready) override {
    on_ready_ = std::move(on_ready);
    const int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
    windows_.clear();
    give_up_name();
    // Returns only when it could not; the app then ends as after any failed start.
    if (start_again_on_cpu_ && !start_again()) return kStartFailedStatus;
    return exit_status_ ? *exit_status_ : status;
  }

  void quit(int status) override {
    exit_status_ = status;
    // Close windows first so each web view is torn down in order, then end the loop.
    // Closing may destroy a window at once, which removes it from windows_: work on a copy.
    std::vector<std::shared_ptr<GtkWebWindow>> open;
    for (auto& [label, window] : windows_) open.push_back(window);
    for (auto& window : open) window->close();
    // A notice of why the app cannot start stays until the user has read it; its closing
    // ends the loop.
    if (notice_open_) return;
    g_application_quit(G_APPLICATION(app_.get()));
  }

  std::expected<std::shared_ptr<Window>, std::string> create_window(WindowSpec spec) override {
    if (windows_.contains(spec.label)) {
      return std::unexpected("a window with label `" + spec.label + "` already exists");
    }
    // The EGL check's answer, at the latest before the first web view: the engine reads
    // the settings it may change when it starts its first view.
    egl_check_.fall_back_if_needed();
    if (auto sandbox = web_sandbox_starts(); !sandbox) return std::unexpected(sandbox.error());
    if (!spec.scheme.empty() && spec.scheme_handler) register_scheme(spec.scheme);
    // The site's name is looked up while the window and the app's own page come up, so the
    // first request to it does not wait for that. (The engine offers no way to open the
    // connection itself ahead of a request.)
    if (!spec.site_host.empty() && network_session_) {
      webkit_network_session_prefetch_dns(network_session_, spec.site_host.c_str());
    }
    const std::string label = spec.label;
    auto window = GtkWebWindow::create(app_.get(), menu_.get(), std::move(spec));
    if (!window) return std::unexpected(window.error());
    windows_[label] = *window;
    watch_first_page(*window);
    g_signal_connect(window->get()->gtk_window(), "destroy", G_CALLBACK(on_window_destroyed), this);
    return std::shared_ptr<Window>(*window);
  }

  std::shared_ptr<Window> find_window(const std::string& label) override {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  void post(std::function<void()> task) override { invoke_on_main(std::move(task)); }

  void present_application(AppPresentation presentation) override {
    if (app_) set_presentation(app_.get(), std::move(presentation));
  }

 private:
  // The instance that goes on running, once, before its first window.
  static void on_startup(GApplication*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    self->set_up_engine();
    self->menu_.reset(install_default_menu(self->app_.get(), self->info_.product_name,
                                           self->info_.version,
                                           MenuActions{[self] { self->quit(0); }}));
  }

  void set_up_engine() {
    // Before any window or web view: both read their renderer when first drawn. Where the
    // driver is asked who it is, GL must see the software EGL first.
    drawing_ = set_up_drawing(
        gdk_display_get_default(),
        std::filesystem::path(state_directory()) / info_.identifier / "drawing-without-gpu",
        test_gpu().has_value(), [this] { egl_check_.fall_back_if_needed(); });
    // Before any window, so the first one is drawn light or dark from its first frame.
    follow_desktop_color_scheme();
    // Pages read the system's language (navigator.language), not the engine's "C" default.
    const std::string language = system_locale();
    if (language != "C" && language != "POSIX") {
      const char* languages[] = {language.c_str(), nullptr};
      webkit_web_context_set_preferred_languages(webkit_web_context_get_default(), languages);
    }
    network_session_ = webkit_network_session_get_default();
    keep_cookies(network_session_);
    turn_on_spell_checking(webkit_web_context_get_default());
    g_signal_connect(network_session_, "download-started", G_CALLBACK(on_download_started), this);
  }

  static void on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (auto ready = std::exchange(self->on_ready_, nullptr)) {
      ready();
      return;
    }
    // Another start of the application while this one runs: bring back the window the user
    // had last (a question in front of the main window stays in front), else a web window.
    GtkWindow* window = gtk_application_get_active_window(self->app_.get());
    if (!window && !self->windows_.empty()) window = self->windows_.begin()->second->gtk_window();
    if (window) raise_window(window);
  }

  // Before the first web view: where the engine's sandbox cannot start, the engine would
  // abort the whole process at once, leaving the user with nothing. The user is told why
  // instead, and the error makes the start fail. The sandbox itself is never turned off.
  std::expected<void, std::string> web_sandbox_starts() {
    if (!sandbox_) {
      sandbox_ = check_web_sandbox();
      if (!*sandbox_) {
        notice_open_ = true;
        show_sandbox_refused(app_.get(), [this] {
          notice_open_ = false;
          if (exit_status_) g_application_quit(G_APPLICATION(app_.get()));
        });
      }
    }
    if (*sandbox_) return {};
    return std::unexpected(
        "the web engine's sandbox cannot start: this system refuses unprivileged user "
        "namespaces (" +
        sandbox_->error() + ")");
  }

  // The tests' stand-in for a GPU, where the build allows it: DORVI_TEST_GPU=draws for one
  // whose pages show, =never-draws for one whose pages never do.
  static std::optional<TestPaintFault> test_gpu() {
    if (!build::test_faults) return std::nullopt;
    const char* gpu = g_getenv("DORVI_TEST_GPU");
    if (!gpu) return std::nullopt;
    if (g_str_equal(gpu, "never-draws")) return TestPaintFault::never_drawn;
    if (g_str_equal(gpu, "draws")) return TestPaintFault::none;
    return std::nullopt;
  }

  // On the GPU path, the first page must reach the screen; when it does not, the app starts
  // again drawing on the CPU, and keeps that for this machine until its driver changes. A
  // few seconds is far more than a local page takes to show.
  void watch_first_page(const std::shared_ptr<GtkWebWindow>& window) {
    if (first_page_watched_ || drawing_.drawing == Drawing::cpu) return;
    first_page_watched_ = true;
    const std::weak_ptr<GtkWebWindow> shown = window;
    watch_first_paint(
        [shown]() -> WebKitWebView* {
          const auto window = shown.lock();
          return window ? window->web_view() : nullptr;
        },
        std::chrono::seconds(10), test_gpu().value_or(TestPaintFault::none),
        [this](const std::string& why) {
          std::cerr << "The page did not show with the GPU (" << why
                    << "); starting again without it, as from now on on this "
                       "machine"
                    << std::endl;
          (void)remember_gpu_failure(drawing_);
          // Also when it could not be kept: this start must not try again.
          draw_on_cpu_from_now_on();
          start_again_on_cpu_ = true;
          quit(0);
        });
  }

  // Replaces this process with a new start of the same program and arguments, its windows
  // closed and its name on the bus given up: the same process for whoever started it and
  // waits for it (a terminal, a desktop launcher, a service manager). Returns only when the
  // new start could not be made (false, with one line on standard error).
  bool start_again() {
    gchar* raw = nullptr;
    gsize length = 0;
    GError* raw_error = nullptr;
    if (!g_file_get_contents("/proc/self/cmdline", &raw, &length, &raw_error)) {
      GErrorPtr error(raw_error);
      std::cerr << "could not start again: " << error->message << std::endl;
      return false;
    }
    GCharPtr cmdline(raw);
    std::vector<char*> argv;
    for (gsize at = 0; at < length; at += std::strlen(raw + at) + 1) argv.push_back(raw + at);
    if (argv.empty()) argv.push_back(info_.identifier.data());
    argv.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    execv("/proc/self/exe", argv.data());
    std::cerr << "could not start again: " << g_strerror(errno) << std::endl;
    return false;
  }

  // Releases the application's name on the session bus at once, not when the process
  // ends: a restart after an update starts the new version right after this returns, and
  // that one must become the running instance instead of handing over to this one.
  void give_up_name() {
    GApplication* app = G_APPLICATION(app_.get());
    if (!g_application_get_is_registered(app) || g_application_get_is_remote(app)) return;
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    if (!bus) return;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", info_.identifier.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  }

  static void on_window_destroyed(GtkWindow* gtk_window, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
      if (it->second->gtk_window() == gtk_window) {
        self->windows_.erase(it);
        break;
      }
    }
  }

  GtkWebWindow* window_of(WebKitWebView* view) {
    for (auto& [label, window] : windows_) {
      if (window->web_view() == view) return window.get();
    }
    return nullptr;
  }

  void register_scheme(const std::string& scheme) {
    if (!registered_schemes_.insert(scheme).second) return;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this,
                                           nullptr);
    // Secure, so pages of the service (https) may load from it and pages under it are
    // secure contexts; CORS-enabled, so fetch() from the page's own origin works.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    GtkWebWindow* window = self->window_of(webkit_uri_scheme_request_get_web_view(request));
    if (!window || !window->spec().scheme_handler) {
      GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler"));
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    // The request stays referenced until the handler's answer has been delivered on the
    // main thread, however long a worker takes; the worker's callback only hands it over,
    // so its last reference always goes on the main thread, answered or not.
    auto respond = one_shot_answer<GObjectPtr<WebKitURISchemeRequest>, SchemeResponse>(
        ref(request), invoke_on_main,
        [](GObjectPtr<WebKitURISchemeRequest>& held, std::optional<SchemeResponse> response) {
          if (response) {
            finish_scheme_request(held.get(), std::move(*response));
            return;
          }
          GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no answer"));
          webkit_uri_scheme_request_finish_error(held.get(), error.get());
        });
    window->spec().scheme_handler(webkit_uri_scheme_request_get_uri(request), std::move(respond));
  }

  struct DownloadState {
    DownloadState(GtkBackend* b, std::string l) : backend(b), label(std::move(l)) {}
    GtkBackend* backend;
    std::string label;
    bool failed = false;
    std::optional<std::string> destination;  // set once the hook accepted the download
  };

  static void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    GtkWebWindow* window = self->window_of(webkit_download_get_web_view(download));
    // A view no window claims (one made ready but not shown yet, one being let go) has no
    // download rules to pass: nothing of it reaches the disk.
    if (!window || !window->downloads()) {
      webkit_download_cancel(download);
      return;
    }
    if (const auto& admit = window->downloads()->admit) {
      WebKitURIRequest* request = webkit_download_get_request(download);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      const std::string address = uri ? uri : "";
      if (!admit(address, window->committed_url(), window->take_user_gesture(address))) {
        webkit_download_cancel(download);
        return;
      }
    }
    // Lives as long as the download.
    DownloadState* state =
        keep_on(download, "dorvi-download", std::make_unique<DownloadState>(self, window->label()));
    // An existing file is never replaced: the engine would otherwise overwrite or, on a
    // failure, delete it.
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(
        download, "failed",
        G_CALLBACK(+[](WebKitDownload*, GError*, DownloadState* s) { s->failed = true; }), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested,
                                        DownloadState* state) {
    auto window = state->backend->find_window(state->label);
    auto* gtk_window = static_cast<GtkWebWindow*>(window.get());
    std::optional<std::string> path;
    if (gtk_window && gtk_window->downloads()) {
      path = gtk_window->downloads()->decide(suggested ? suggested : "");
    }
    if (!path) {
      webkit_download_cancel(download);
      return TRUE;
    }
    state->destination = path;
    webkit_download_set_destination(download, path->c_str());
    return TRUE;
  }

  static void on_download_finished(WebKitDownload* download, DownloadState* state) {
    (void)download;
    if (!state->destination) return;  // refused downloads are not reported
    auto window = state->backend->find_window(state->label);
    auto* gtk_window = static_cast<GtkWebWindow*>(window.get());
    if (!gtk_window || !gtk_window->downloads()) return;
    // The path the hook handed out, so its reservation is released exactly.
    gtk_window->downloads()->finished(state->destination,
                                      state->failed ? DownloadEnd::failed : DownloadEnd::succeeded);
  }

  AppInfo info_;
  // Whether EGL initialises here, asked before GTK started; answered before the first window.
  SoftwareEglCheck egl_check_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<GMenuModel> menu_;
  WebKitNetworkSession* network_session_ = nullptr;  // the default session, not owned
  std::map<std::string, std::shared_ptr<GtkWebWindow>> windows_;
  std::set<std::string> registered_schemes_;
  std::function<void()> on_ready_;
  std::optional<int> exit_status_;
  // Whether the web engine's sandbox can start, once found out.
  std::optional<std::expected<void, std::string>> sandbox_;
  bool notice_open_ = false;  // the notice that it cannot is on screen
  DrawingSetUp drawing_;
  bool first_page_watched_ = false;
  bool start_again_on_cpu_ = false;  // the first page did not show with the GPU
};

}  // namespace
}  // namespace gtk

std::unique_ptr<Backend> make_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace dorvi::platform

#include "app/setup.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <thread>

#include "app/first_page.h"
#include "app/update_checks.h"
#include "assets/asset_table.h"
#include "base/free_memory.h"
#include "dorvi/build_settings.h"
#include "downloads/download_hook.h"
#include "downloads/downloads_folder.h"
#include "downloads/initiator.h"
#include "platform/brand_palette.h"
#include "platform/native_services_factory.h"
#include "platform/proxy_resolver.h"
#include "platform/site_access_texts.h"
#include "platform/user_dirs.h"
#include "plugins/dispatcher.h"
#include "shell/runtime.h"
#include "shell/site_access.h"
#include "shell/window_builder.h"
#include "shell/window_state.h"
#include "updates/install/startup_check.h"

namespace dorvi::app {

namespace icon_data {
extern const std::span<const std::uint8_t> icon_32_png, icon_64_png, icon_128_png, icon_256_png;
}

namespace {

// The app's one window, by the label the shell, the page commands and the saved state know
// it by.
constexpr const char* kMainWindow = "main";
constexpr std::chrono::seconds kSettleBeforeReleasingMemory{1};
// Where the launcher badge's signal comes from: an object path of the app's own.
constexpr const char* kBadgeObjectPath = "/com/canonical/unity/launcherentry/dorvi";

// The real download hook: names come from the hook, and its reports go to the page. Main
// thread.
platform::DownloadEvents download_hook_events(
    PageReport report, std::shared_ptr<const downloads::ServicePages> service) {
  auto hook = std::make_shared<downloads::DownloadHook>(
      []() -> std::optional<std::filesystem::path> {
        const auto as_path = [](std::optional<std::string> dir) {
          return dir ? std::optional<std::filesystem::path>(*dir) : std::nullopt;
        };
        return downloads::usable_downloads_folder(as_path(platform::downloads_directory()),
                                                  as_path(platform::home_directory()));
      },
      downloads::disk_occupancy, platform::kDownloadNameReserve);
  return {
      // The live site's own downloads start as they always did; any other, such as one
      // of a frame of another site inside the dashboard, or of a foreign page the window
      // was sent to, needs the user's own gesture in the document that starts it.
      [service](const std::string& url, const std::string& top_document_url,
                platform::UserGesture gesture) {
        return gesture == platform::UserGesture::present ||
               downloads::may_download_without_gesture(*service, url, top_document_url);
      },
      [hook, report](const std::string& proposed) -> std::optional<std::string> {
        auto decision = hook->decide(proposed);
        if (!decision) return std::nullopt;
        report(decision->script);
        return decision->destination.string();
      },
      [hook, report](const std::optional<std::string>& path, platform::DownloadEnd end) {
        std::optional<std::filesystem::path> destination;
        if (path) destination = *path;
        report(hook->finished(destination, end));
      },
  };
}

// The service's own pages, as the permission set names them for the bridge; without a
// permission set only the app's own pages count.
std::shared_ptr<const downloads::ServicePages> service_pages(shell::App& app) {
  const auto& permission_set = app.context().permissions;
  return std::make_shared<const downloads::ServicePages>(
      permission_set ? permission_set->injection_allow_list(build::app_scheme)
                     : std::vector<std::string>{std::string(build::app_scheme) + "://localhost/*"});
}

// Wires the download events to the main window: their reports are evaluated in the
// window's page. Main thread.
platform::DownloadEvents download_events(shell::App& app, const SetupHooks& hooks) {
  shell::AppHandle handle = app.handle();
  PageReport report = [handle](std::string script) {
    handle.with_window(kMainWindow, [script = std::move(script)](platform::Window& window) {
      window.evaluate_script(script);
    });
  };
  if (hooks.download_events) return hooks.download_events(std::move(report));
  return download_hook_events(std::move(report), service_pages(app));
}

// The platform's services for the native commands and the app's own questions; they live
// as long as anything can call them. Nothing without a permission set or an event loop.
// Main thread.
std::shared_ptr<platform::NativeServices> native_services(shell::App& app) {
  if (!app.context().permissions || !app.state().backend) return nullptr;
  return platform::make_native_services(*app.state().backend,
                                        {.app_identifier = std::string(build::identifier),
                                         .main_window_label = kMainWindow,
                                         .badge_object_path = kBadgeObjectPath});
}

// The native commands behind the permission check, with the platform's services. The
// dispatcher and the services live as long as any window can call them. Main thread.
shell::CommandDispatch command_dispatch(shell::App& app,
                                        std::shared_ptr<platform::NativeServices> services,
                                        std::span<const plugins::Plugin> plugins) {
  auto permission_set = app.context().permissions;
  if (!permission_set || !services) return nullptr;
  auto dispatcher = std::make_shared<plugins::Dispatcher>(*permission_set, *services, plugins);
  return [permission_set, services, dispatcher](
             const shell::CallOrigin& origin, const std::string& command,
             const nlohmann::json& args, shell::CommandReply reply) {
    plugins::CallContext context{origin.window_label, origin.webview_label,
                                 permissions::CallOrigin::of_document(origin.url)};
    dispatcher->dispatch(context, command, args, std::move(reply));
  };
}

// `text` with every `name` replaced by `value`.
void fill_in_all(std::string& text, std::string_view name, std::string_view value) {
  for (auto at = text.find(name); at != std::string::npos;
       at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
}

// `text` of platform/site_access_texts.h with "{product}" and "{host}" filled in.
std::string fill_site_text(std::string_view text, std::string_view host) {
  std::string out(text);
  fill_in_all(out, "{product}", build::product_name);
  fill_in_all(out, "{host}", host);
  return out;
}

// The question before the service's page may use the camera, the microphone, the screen, the
// location or the clipboard: a message window over the main window, in the user's language.
shell::SiteAccessGate::Ask ask_about_site_access(
    std::shared_ptr<platform::NativeServices> services) {
  return [services](const shell::SiteAccessQuestion& question,
                    std::function<void(std::optional<shell::SiteAnswer>)> answered) {
    const platform::SiteAccessTexts texts = platform::site_access_texts(platform::system_locale());
    const auto wants = [&](platform::SiteAccess kind) {
      return std::ranges::find(question.kinds, kind) != question.kinds.end();
    };
    std::string_view heading = texts.camera;
    if (wants(platform::SiteAccess::camera) && wants(platform::SiteAccess::microphone)) {
      heading = texts.camera_and_microphone;
    } else if (wants(platform::SiteAccess::microphone)) {
      heading = texts.microphone;
    } else if (wants(platform::SiteAccess::screen)) {
      heading = texts.screen;
    } else if (wants(platform::SiteAccess::location)) {
      heading = texts.location;
    } else if (wants(platform::SiteAccess::clipboard)) {
      heading = texts.clipboard;
    }
    platform::MessageDialogRequest request{
        .window_label = kMainWindow,
        .title = fill_site_text(heading, question.host),
        .message = fill_site_text(texts.explanation, question.host),
        .kind = platform::DialogKind::info,
        .buttons = {std::string(texts.allow), std::string(texts.dont_allow)},
        .standard_buttons = false};
    services->show_message_dialog(
        request, [answered = std::move(answered)](std::optional<std::size_t> chosen) {
          if (!chosen) {
            answered(std::nullopt);  // closed without an answer
          } else {
            answered(*chosen == 0 ? shell::SiteAnswer::allow : shell::SiteAnswer::deny);
          }
        });
  };
}

// Decides the main window's requests for site access (shell/site_access.h): only the
// service's own pages over HTTPS, by the download rule's "service pages", are ever asked
// about. Nothing without the platform's services, which ask the question. Main thread.
std::shared_ptr<shell::SiteAccessGate> site_access_gate(
    shell::App& app, std::shared_ptr<platform::NativeServices> services) {
  if (!services) return nullptr;
  return shell::SiteAccessGate::create(
      {.is_service_page =
           [service = service_pages(app)](std::string_view url) {
             const auto origin = shell::site_origin(url);
             return origin && origin->starts_with("https://") && service->contains(url);
           },
       .file = shell::site_answers_file(platform::state_directory(), build::identifier),
       .ask = ask_about_site_access(services),
       .now_us =
           [] {
             return std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                 .count();
           }});
}

// Reset Site Permissions…: asks first, then forgets every answer; a page that holds access
// granted before is loaded again, so the engine forgets it too. Main thread.
std::function<void()> reset_site_permissions(shell::AppHandle handle,
                                             std::shared_ptr<platform::NativeServices> services,
                                             std::shared_ptr<shell::SiteAccessGate> gate) {
  if (!services || !gate) return nullptr;
  return [handle, services, gate] {
    const platform::SiteAccessTexts texts = platform::site_access_texts(platform::system_locale());
    platform::MessageDialogRequest request{
        .window_label = kMainWindow,
        .title = fill_site_text(texts.reset_title, {}),
        .message = fill_site_text(texts.reset_message, {}),
        .kind = platform::DialogKind::info,
        .buttons = {std::string(texts.reset), std::string(texts.cancel)},
        .standard_buttons = false};
    services->show_message_dialog(request, [handle, gate](std::optional<std::size_t> chosen) {
      if (chosen != 0u) return;
      if (gate->reset()) {
        handle.with_window(kMainWindow, [](platform::Window& window) { window.reload(); });
      }
    });
  };
}

// What About and Help show, the window icon in its sizes, Check for Updates… and Reset Site
// Permissions…. Main thread, before the main window is made, so the window gets every icon
// size at once.
platform::AppPresentation presentation(std::function<void()> check_for_updates,
                                       std::function<void()> reset_site_permissions) {
  const std::string site = "https://" + std::string(build::service_host);
  platform::AppPresentation p;
  p.description = "Your Dorvi workspace in its own window";
  p.website = site + "/";
  p.help_url = site + "/help";
  for (const auto& png : {icon_data::icon_32_png, icon_data::icon_64_png, icon_data::icon_128_png,
                          icon_data::icon_256_png}) {
    p.icon_pngs.emplace_back(png.begin(), png.end());
  }
  p.check_for_updates = std::move(check_for_updates);
  p.reset_site_permissions = std::move(reset_site_permissions);
  return p;
}

// The update checks of this run, started once: after the window's first page is up, or
// earlier when the user asks for a check before that. Main thread.
class UpdateChecks {
 public:
  explicit UpdateChecks(shell::AppHandle handle) : handle_(std::move(handle)) {}

  void start() {
    if (check_now_) return;
    // The update checks look proxies up on workers; the resolver is made here, on the main
    // thread, so that no worker loads GIO's modules while the app may be quitting. It takes
    // a while, which is why it waits for the first page as well.
    platform::prepare_desktop_proxies();
    check_now_ = start_update_checks(handle_);
  }

  // Check for Updates…: before the first page is up, this starts the checks, whose first
  // pass then answers the user.
  void check_now() {
    start();
    check_now_();
  }

 private:
  shell::AppHandle handle_;
  std::function<void()> check_now_;
};

// Starts the update checks once the window's first page is up, so that neither their
// first request nor the proxy resolver's set-up slows the way to it. Main thread.
std::function<void(platform::PageLoad, const std::string&)> start_after_first_page(
    shell::AppHandle handle, std::shared_ptr<UpdateChecks> checks) {
  auto watch = std::make_shared<FirstPageWatch>([checks] {
    checks->start();
    // What start-up freed (the startup page's view and process gone, the window's first
    // layouts) goes back to the system once the page it led to has settled.
    shell::Runtime::instance().spawn_blocking([] {
      std::this_thread::sleep_for(kSettleBeforeReleasingMemory);
      base::release_free_memory();
    });
  });
  return [handle, watch](platform::PageLoad stage, const std::string& url) {
    using Page = FirstPageWatch::Page;
    if (!watch->page_load(stage, permissions::is_app_url(url) ? Page::app_own : Page::other))
      return;
    // The timer holds a thread of the blocking pool for its few seconds; the update checks
    // hold one for hours between passes anyway.
    shell::Runtime::instance().spawn_blocking([handle, weak = std::weak_ptr(watch)] {
      std::this_thread::sleep_for(kStartupCheckLimit);
      handle.run_on_main([weak] {
        if (auto watch = weak.lock()) watch->check_time_passed();
      });
    });
  };
}

}  // namespace

std::expected<void, std::string> setup(shell::App& app, const SetupHooks& hooks,
                                       std::span<const plugins::Plugin> plugins) {
  const auto services = native_services(app);
  app.state().context.dispatch = command_dispatch(app, services, plugins);
  auto gate = site_access_gate(app, services);
  // Check for Updates… reaches the update checks. Both live on the main thread.
  auto checks = std::make_shared<UpdateChecks>(app.handle());
  if (app.state().backend) {
    app.state().backend->present_application(presentation(
        [checks] { checks->check_now(); }, reset_site_permissions(app.handle(), services, gate)));
  }
  auto window = shell::WindowBuilder(app, kMainWindow, "index.html")
                    .title("Dorvi")
                    .inner_size(1400, 900)
                    .min_inner_size(960, 640)
                    // The startup page's own background, so nothing grey shows before it paints.
                    .background(std::string(platform::brand::kBackgroundLight),
                                std::string(platform::brand::kBackgroundDark))
                    .initialization_script(assets::page_scripts::offline_js)
                    .initialization_script(assets::page_scripts::downloads_js)
                    .prefetch_host(std::string(build::service_host))
                    // The startup page leads to the service's dashboard once its check has
                    // passed (its script names the same page); the dashboard is asked for
                    // while the check runs, and let go when the guard's no-internet screen
                    // comes up instead.
                    .prepare_site(std::string(build::service_host),
                                  "https://" + std::string(build::service_host) + "/dashboard",
                                  "dorvi-offline")
                    .on_download(download_events(app, hooks))
                    .on_page_load(start_after_first_page(app.handle(), checks))
                    .remember_state(shell::window_state_file(platform::state_directory(),
                                                             build::identifier, kMainWindow))
                    .site_access(gate)
                    .build();
  if (!window) return std::unexpected(window.error());
  window->reset();  // the shell keeps the window alive until it is closed
  // Once the loop runs and the main window is up, tell the version that started this one
  // after an update that it may remove its backup (a no-op on an ordinary start).
  app.handle().run_on_main([] { updates::install::report_started(); });
  return {};
}

}  // namespace dorvi::app

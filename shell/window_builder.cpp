/*
 * Chained setters collect a window's settings in one platform spec; build() then adds what depends
 * on the running application and hands the spec to the backend. Requests for the app's own scheme
 * are resolved on worker threads, while page calls pass the bridge's checks before they reach the
 * window's dispatch. The bridge callbacks share one set of document keys, so the scripts handed
 * out and the check of incoming calls agree.
 */
#include "shell/window_builder.h"

#include <algorithm>

#include "assets/asset_table.h"
#include "assets/resolver.h"
#include "dorvi/build_settings.h"
#include "shell/bridge.h"
#include "shell/runtime.h"
#include "shell/shell_scripts.h"
#include "shell/window_state.h"

namespace dorvi::shell {

std::string app_origin() { return std::string(build::app_scheme) + "://localhost"; }

// The list is in running order: the core API script must precede the plugins' namespaces because
// it creates the object they extend. With updater registered before dialog, their page scripts
// keep that order, but dialog's namespace still comes before updater's.
std::vector<std::string> bridge_user_scripts(const AppState& state) {
  std::vector<std::string> list{std::string(scripts::print_js)};
  for (const Plugin& plugin : state.plugins) {
    for (std::string_view script : plugin.page_scripts) list.emplace_back(script);
  }
  if (state.context.config.global_script_api) {
    list.emplace_back(scripts::global_api_core_js);
    // The plugins' namespaces follow in the order of their names, so the object has the same
    // shape whichever order the plugins were registered in.
    std::vector<const Plugin*> by_name;
    // Sorting pointers leaves state.plugins itself in registration order.
    for (const Plugin& plugin : state.plugins) by_name.push_back(&plugin);
    std::ranges::sort(by_name, {}, &Plugin::name);
    for (const Plugin* plugin : by_name) list.emplace_back(plugin->global_api_script);
  }
  // A plugin without a namespace has an empty global_api_script; such entries are dropped here in
  // one place.
  std::erase_if(list, [](const std::string& s) { return s.empty(); });
  return list;
}

WindowBuilder::WindowBuilder(App& app, std::string label, std::string_view path) : app_(app) {
  spec_.label = std::move(label);
  // The slash is added here, so `path` comes without a leading one: "index.html" becomes
  // app_origin() + "/index.html".
  spec_.url = app_origin() + "/" + std::string(path);
}

WindowBuilder& WindowBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(int width, int height) {
  spec_.inner_size = {width, height};
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(int width, int height) {
  spec_.min_inner_size = {width, height};
  return *this;
}

WindowBuilder& WindowBuilder::background(std::string light, std::string dark) {
  spec_.background_light = std::move(light);
  spec_.background_dark = std::move(dark);
  return *this;
}

WindowBuilder& WindowBuilder::initialization_script(std::string_view script) {
  // Kept apart from the bridge's users: build() passes these on as init scripts, outside the
  // script that carries the invoke key.
  app_scripts_.emplace_back(script);
  return *this;
}

WindowBuilder& WindowBuilder::prefetch_host(std::string host) {
  spec_.prefetch_hosts.push_back(std::move(host));
  return *this;
}

WindowBuilder& WindowBuilder::prepare_site(std::string host, std::string first_url,
                                           std::string check_failed_id) {
  spec_.site_host = std::move(host);
  spec_.site_first_url = std::move(first_url);
  spec_.site_check_failed_id = std::move(check_failed_id);
  return *this;
}

WindowBuilder& WindowBuilder::on_download(platform::DownloadEvents events) {
  spec_.downloads = std::move(events);
  return *this;
}

WindowBuilder& WindowBuilder::remember_state(std::filesystem::path file) {
  state_file_ = std::move(file);
  return *this;
}

WindowBuilder& WindowBuilder::on_page_load(
    std::function<void(platform::PageLoad, const std::string&)> watch) {
  spec_.page_load = std::move(watch);
  return *this;
}

WindowBuilder& WindowBuilder::site_access(std::shared_ptr<SiteAccessGate> gate) {
  site_access_ = std::move(gate);
  return *this;
}

namespace {

// The window's commands: the site-access announcements are the gate's, everything else
// goes to the application's dispatch. Reached only after the bridge's key and origin
// checks, so an announcement always speaks for the committed top document.
CommandDispatch with_site_access(CommandDispatch dispatch, std::shared_ptr<SiteAccessGate> gate) {
  return [dispatch = std::move(dispatch), gate = std::move(gate)](
             const CallOrigin& origin, const std::string& command, const nlohmann::json& args,
             CommandReply reply) {
    // Tested before the dispatch, so announcements are answered even when the application has
    // none. origin.url is the committed address the platform reported, not one the page sent.
    if (command == kSiteAccessCommand) {
      auto done = gate->page_call(origin.url, args);
      if (done) {
        reply(nlohmann::json());
      } else {
        reply(std::unexpected(done.error()));
      }
      return;
    }
    // The bridge's own test for an empty dispatch sees this wrapper, which is never empty, so the
    // test is repeated here; calling an empty std::function would throw.
    if (!dispatch) {
      reply(std::unexpected("Command " + command + " not found"));
      return;
    }
    dispatch(origin, command, args, std::move(reply));
  };
}

}  // namespace

std::expected<std::shared_ptr<platform::Window>, std::string> WindowBuilder::build() {
  AppState& state = app_.state();
  // Read without backend_mutex because App belongs to the main thread, the only one that sets or
  // clears the pointer.
  if (!state.backend) return std::unexpected("the event loop is not running");

  spec_.init_scripts = app_scripts_;
  spec_.icon = state.context.default_window_icon;
  spec_.scheme = std::string(build::app_scheme);

  // Fixed when the web view is created: later navigations to the live site keep it.
  const std::string origin = assets::window_origin(spec_.url);
  spec_.scheme_handler = [origin](std::string url,
                                  std::function<void(platform::SchemeResponse)> respond) {
    // The task owns copies of all it needs, since it may run after the handler has returned;
    // `respond` is therefore called on a worker thread.
    Runtime::instance().spawn([origin, url = std::move(url), respond = std::move(respond)] {
      assets::Response r = assets::resolve_app_request(url, app_origin(), origin, assets::lookup);
      respond({r.status, r.status == 200 ? "OK" : "Internal Server Error", std::move(r.headers),
               std::move(r.body)});
    });
  };

  if (state_file_) {
    // The minimum size is read only now, so min_inner_size() and remember_state() may be called in
    // either order before build().
    spec_.initial_state = load_window_state(*state_file_, spec_.min_inner_size);
    spec_.save_state = [file = *state_file_](const platform::WindowState& state) {
      (void)save_window_state(file, state);  // a lost state only costs the next start its size
    };
  }

  const std::string label = spec_.label;
  // Shared ownership keeps the keys alive as long as any bridge callback, well after this function
  // returns.
  auto keys = std::make_shared<DocumentKeys>(make_invoke_key);
  CommandDispatch dispatch = state.context.dispatch;
  platform::BridgeSpec bridge;
  if (state.context.permissions) {
    bridge.allow_list = state.context.permissions->injection_allow_list(build::app_scheme);
  }
  std::vector<std::string> users = bridge_user_scripts(state);
  // This block must run before the bridge callbacks below are made: they copy `users` and
  // `dispatch`, and would otherwise miss the announcement script and the gate's command.
  if (site_access_) {
    users.emplace_back(scripts::site_access_js);
    dispatch = with_site_access(std::move(dispatch), site_access_);
    spec_.site_access = platform::SiteAccessEvents{
        [gate = site_access_](std::vector<platform::SiteAccess> kinds, const std::string& url,
                              std::function<void(bool)> decide) {
          gate->request(kinds, url, std::move(decide));
        },
        [gate = site_access_](const std::string&) { gate->document_committed(); },
    };
    spec_.mock_capture_devices = build::mock_capture_devices;
  }
  bridge.first_script = [keys, users] { return bridge_script(keys->upcoming(), users); };
  // With K1 upcoming, the first script carries K1 and this one reserves K2. The next commit
  // accepts K1 and returns a script with that same K2, so a page given this script early still
  // holds a valid key.
  bridge.second_script = [keys, users] { return bridge_script(keys->after_upcoming(), users); };
  // The returned script is for the documents after the one that just committed, so it carries the
  // new upcoming key.
  bridge.document_committed = [keys, users] {
    return bridge_script(keys->document_committed(), users);
  };
  bridge.handler = [label, keys, dispatch](platform::BridgeMessage message,
                                           platform::BridgeReply reply) {
    handle_bridge_message(message, *keys, label, dispatch, std::move(reply));
  };
  spec_.bridge = std::move(bridge);
  // The spec is moved out, so a builder is good for one window.
  return state.backend->create_window(std::move(spec_));
}

}  // namespace dorvi::shell

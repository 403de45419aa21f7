// Native effects of the page commands on the Linux desktop. Main thread only.
//
// Counterparts used here: message dialogs laid out like GTK 4's (message_window.h),
// notifications through org.freedesktop.Notifications, the file manager through
// org.freedesktop.FileManager1 (falling back to opening the folder), the launcher badge
// through the com.canonical.Unity.LauncherEntry signal, and addresses through the default
// handler — never through a shell.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <set>
#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/message_window.h"
#include "platform/gtk/raise.h"
#include "platform/native_services_factory.h"

namespace dorvi::platform {

namespace gtk {
namespace {

// Warnings and errors say so with the theme's icon; information shows the app's own.
std::string kind_icon(DialogKind kind) {
  switch (kind) {
    case DialogKind::warning:
      return "dialog-warning";
    case DialogKind::error:
      return "dialog-error";
    case DialogKind::info:
      break;
  }
  return {};
}

// The notification body is read as a small markup language by most daemons: "<b>" turns
// bold and a bare "&" can blank the whole body. The page sent plain text, so exactly the
// three characters that start markup are escaped.
std::string body_as_plain_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

GDBusConnection* session_bus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  return bus;  // owned by the caller
}

class GtkNativeServices final : public NativeServices {
 public:
  GtkNativeServices(Backend& backend, NativeServicesSettings settings)
      : backend_(backend), settings_(std::move(settings)) {}

  ~GtkNativeServices() override {
    if (notification_bus_) {
      for (guint id : subscriptions_)
        g_dbus_connection_signal_unsubscribe(notification_bus_.get(), id);
    }
    // Replies still on their way find the state gone and do nothing.
    alive_->owner = nullptr;
  }

  void show_message_dialog(const MessageDialogRequest& request,
                           std::function<void(std::optional<std::size_t>)> chosen) override {
    gtk::MessageWindowSpec spec{request.title,
                                request.message,
                                request.buttons,
                                kind_icon(request.kind),
                                gtk_window_of(request.window_label),
                                true,
                                request.standard_buttons};
    show_message_window(spec, std::move(chosen));
  }

  void show_notification(const NotificationRequest& request) override {
    GObjectPtr<GDBusConnection> bus(session_bus());
    if (!bus) return;
    listen_for_notification_clicks(bus.get());
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The default action is a click on the notification itself: it leads back to the window.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "");
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(settings_.app_identifier.c_str()));
    if (request.sound) {
      g_variant_builder_add(&hints, "{sv}", "sound-name",
                            g_variant_new_string(request.sound->c_str()));
    }
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", g_get_application_name(), 0u,
                      // The page's icon, else the application's own by its icon name.
                      request.icon ? request.icon->c_str() : settings_.app_identifier.c_str(),
                      request.title ? request.title->c_str() : "",
                      request.body ? body_as_plain_text(*request.body).c_str() : "", &actions,
                      &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer p) {
          std::unique_ptr<std::shared_ptr<Alive>> alive(static_cast<std::shared_ptr<Alive>*>(p));
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (!reply) return;
          guint32 id = 0;
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
          if ((*alive)->owner) (*alive)->owner->ours_.insert(id);
        },
        new std::shared_ptr<Alive>(alive_));
  }

  std::expected<void, std::string> open_url(std::string_view url,
                                            std::optional<std::string_view> with) override {
    if (with) return std::unexpected("opening with a named application is not supported here");
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
      GErrorPtr owned(error);
      return std::unexpected(std::string(owned ? owned->message : "cannot open the address"));
    }
    return {};
  }

  std::expected<void, std::string> reveal_in_file_manager(
      std::span<const std::filesystem::path> paths) override {
    GObjectPtr<GDBusConnection> bus(session_bus());
    if (!bus) return std::unexpected("no session bus");
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) {
      GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
      if (uri) g_variant_builder_add(&uris, "s", uri.get());
    }
    // Without a file manager service, open the first file's folder instead.
    auto* folder = new std::string(paths.front().parent_path().string());
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer p) {
          std::unique_ptr<std::string> dir(static_cast<std::string*>(p));
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply) g_variant_unref(reply);
          if (!error) return;
          g_error_free(error);
          GCharPtr uri(g_filename_to_uri(dir->c_str(), nullptr, nullptr));
          if (uri) g_app_info_launch_default_for_uri(uri.get(), nullptr, nullptr);
        },
        folder);
    return {};
  }

  std::expected<void, std::string> set_badge_count(std::string_view label,
                                                   std::optional<std::int64_t> count) override {
    if (!backend_.find_window(std::string(label))) return std::unexpected("window not found");
    GObjectPtr<GDBusConnection> bus(session_bus());
    if (!bus) return std::unexpected("no session bus");
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    // Every number is shown, 0 and negatives with their sign; only no number hides it.
    g_variant_builder_add(&properties, "{sv}", "count-visible",
                          g_variant_new_boolean(count.has_value()));
    const std::string app_uri = "application://" + settings_.app_identifier + ".desktop";
    GError* error = nullptr;
    g_dbus_connection_emit_signal(bus.get(), nullptr, settings_.badge_object_path.c_str(),
                                  "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &error);
    if (error) {
      GErrorPtr owned(error);
      return std::unexpected(std::string(owned->message));
    }
    return {};
  }

  std::optional<WindowInfo> window_info(std::string_view label) override {
    auto window = backend_.find_window(std::string(label));
    auto* web_window = dynamic_cast<GtkWebWindow*>(window.get());
    if (!web_window) return std::nullopt;
    GtkWindow* w = web_window->gtk_window();
    if (!w || !web_window->web_view()) return std::nullopt;  // being destroyed
    GtkWidget* view = GTK_WIDGET(web_window->web_view());
    WindowInfo info;
    const char* title = gtk_window_get_title(w);
    info.title = title ? title : "";
    info.focused = gtk_window_is_active(w);
    info.maximized = gtk_window_is_maximized(w);
    info.fullscreen = gtk_window_is_fullscreen(w);
    info.visible = gtk_widget_get_visible(GTK_WIDGET(w));
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w)); GDK_IS_TOPLEVEL(surface)) {
      info.minimized = gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED;
    }
    info.resizable = gtk_window_get_resizable(w);
    info.decorated = gtk_window_get_decorated(w);
    info.closable = gtk_window_get_deletable(w);
    info.maximizable = info.minimizable = info.resizable;
    info.enabled = gtk_widget_get_sensitive(GTK_WIDGET(w));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    info.scale_factor = scale;
    info.inner_size = {static_cast<std::int64_t>(gtk_widget_get_width(view)) * scale,
                       static_cast<std::int64_t>(gtk_widget_get_height(view)) * scale};
    info.outer_size = {static_cast<std::int64_t>(gtk_widget_get_width(GTK_WIDGET(w))) * scale,
                       static_cast<std::int64_t>(gtk_widget_get_height(GTK_WIDGET(w))) * scale};
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    info.theme = dark ? "dark" : "light";
    return info;
  }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    if (backend_.find_window(settings_.main_window_label))
      labels.push_back(settings_.main_window_label);
    return labels;
  }

  std::expected<std::uint32_t, std::string> listen_event(std::string_view label,
                                                         std::string_view event,
                                                         std::uint32_t handler) override {
    auto window = backend_.find_window(std::string(label));
    auto* web_window = dynamic_cast<GtkWebWindow*>(window.get());
    if (!web_window || !web_window->chrome()) return std::unexpected("window not found");
    return web_window->chrome()->file_drag().listen(event, handler);
  }

  void unlisten_event(std::string_view label, std::uint32_t id) override {
    auto window = backend_.find_window(std::string(label));
    auto* web_window = dynamic_cast<GtkWebWindow*>(window.get());
    if (web_window && web_window->chrome()) web_window->chrome()->file_drag().unlisten(id);
  }

 private:
  // Lets asynchronous replies find this object only while it exists.
  struct Alive {
    GtkNativeServices* owner;
  };

  // Subscribes once to the daemon's signals about notifications. Only ids that the daemon
  // gave our own Notify calls count: another application's notifications on the same
  // daemon must not raise this window.
  void listen_for_notification_clicks(GDBusConnection* bus) {
    if (notification_bus_) return;
    notification_bus_ = ref(bus);
    const auto subscribe = [&](const char* member, GDBusSignalCallback callback) {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          bus, kNotifications, kNotifications, member, kNotificationsPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr));
    };
    subscribe(
        "ActionInvoked", +[](GDBusConnection*, const char*, const char*, const char*, const char*,
                             GVariant* parameters, gpointer p) {
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
          guint32 id = 0;
          const char* action = nullptr;
          g_variant_get(parameters, "(u&s)", &id, &action);
          static_cast<GtkNativeServices*>(p)->on_action(id, action);
        });
    subscribe(
        "ActivationToken", +[](GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer p) {
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
          guint32 id = 0;
          const char* token = nullptr;
          g_variant_get(parameters, "(u&s)", &id, &token);
          auto* self = static_cast<GtkNativeServices*>(p);
          if (self->ours_.contains(id)) self->activation_token_ = token;
        });
    subscribe(
        "NotificationClosed", +[](GDBusConnection*, const char*, const char*, const char*,
                                  const char*, GVariant* parameters, gpointer p) {
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
          guint32 id = 0, reason = 0;
          g_variant_get(parameters, "(uu)", &id, &reason);
          static_cast<GtkNativeServices*>(p)->ours_.erase(id);
        });
  }

  void on_action(guint32 id, const std::string& action) {
    if (action != "default" || !ours_.contains(id)) return;
    const std::string token = std::exchange(activation_token_, std::string());
    if (GtkWindow* window = gtk_window_of(settings_.main_window_label)) raise_window(window, token);
  }

  GtkWindow* gtk_window_of(const std::string& label) {
    auto window = backend_.find_window(label);
    auto* web_window = dynamic_cast<GtkWebWindow*>(window.get());
    return web_window ? web_window->gtk_window() : nullptr;
  }

  Backend& backend_;
  const NativeServicesSettings settings_;
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>(this);
  GObjectPtr<GDBusConnection> notification_bus_;
  std::vector<guint> subscriptions_;
  std::set<guint32> ours_;  // ids of our notifications that are still shown
  std::string activation_token_;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<NativeServices> make_native_services(Backend& backend,
                                                     NativeServicesSettings settings) {
  return std::make_unique<gtk::GtkNativeServices>(backend, std::move(settings));
}

}  // namespace dorvi::platform

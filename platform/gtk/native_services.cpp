// Native effects of the page commands on the Linux desktop. Main thread only.
//
// Counterparts used here: message dialogs laid out like GTK 4's (message_window.h),
// notifications through org.freedesktop.Notifications (notifications.h), the file manager through
// org.freedesktop.FileManager1 (falling back to opening the folder), the launcher badge
// through the com.canonical.Unity.LauncherEntry signal, and addresses through the default
// handler — never through a shell.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/message_window.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/raise.h"
#include "platform/gtk/session_bus.h"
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
  // An empty name makes show_message_window skip the theme lookup and use the application's icon.
  return {};
}

// Carries out each page command by looking up its window by label at that moment. No window
// pointer is kept between calls, so a closed window shows up as a failed lookup rather than a
// dangling pointer.
class GtkNativeServices final : public NativeServices {
 public:
  GtkNativeServices(Backend& backend, NativeServicesSettings settings)
      : backend_(backend),
        settings_(std::move(settings)),
        // A click on one of our notifications brings the main window back.
        notifications_(settings_.app_identifier, [this](const std::string& activation_token) {
          // Null once the main window is gone, and the click then has no effect. Capturing `this`
          // works because notifications_ is a member and unsubscribes from the bus signals when it
          // is destroyed with this object.
          if (GtkWindow* window = gtk_window_of(settings_.main_window_label))
            raise_window(window, activation_token);
        }) {}

  void show_message_dialog(const MessageDialogRequest& request,
                           std::function<void(std::optional<std::size_t>)> chosen) override {
    // A label that names no window gives a null parent, and the dialog is then shown on its own.
    // The spec may be a local because the dialog does not refer to it after the call.
    const gtk::MessageWindowSpec spec{.title = request.title,
                                      .message = request.message,
                                      .buttons = request.buttons,
                                      .kind_icon = kind_icon(request.kind),
                                      .parent = gtk_window_of(request.window_label),
                                      .modality = gtk::Modality::modal,
                                      .standard_buttons = request.standard_buttons};
    show_message_window(spec, std::move(chosen));
  }

  // Reports nothing back: without a session bus the request is silently dropped.
  void show_notification(const NotificationRequest& request) override {
    notifications_.show(request);
  }

  std::expected<void, std::string> open_url(std::string_view url,
                                            std::optional<std::string_view> with) override {
    if (with) return std::unexpected("opening with a named application is not supported here");
    GError* raw_error = nullptr;
    // The view is copied into a string first because it need not end in a null character, which
    // the C function relies on.
    const bool launched =
        g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &raw_error);
    // Takes ownership of the error, if there is one, so it is freed on both the failing and the
    // succeeding path.
    const GErrorPtr error(raw_error);
    if (!launched)
      return std::unexpected(std::string(error ? error->message : "cannot open the address"));
    return {};
  }

  // `paths` needs at least one entry, since the first one supplies the fallback folder. Success
  // means only that the request was sent; what the file manager replies is handled later in the
  // callback.
  std::expected<void, std::string> reveal_in_file_manager(
      std::span<const std::filesystem::path> paths) override {
    GObjectPtr<GDBusConnection> bus = session_bus();
    if (!bus) return std::unexpected("no session bus");
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) {
      GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
      if (uri) g_variant_builder_add(&uris, "s", uri.get());
    }
    // Without a file manager service, open the first file's folder instead.
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes the string back from the callback data, so it is freed on every return. It holds
          // the first path's folder: "/data/in" for "/data/in/a.txt". The callback uses nothing of
          // this object and may therefore run after it is gone.
          const auto folder = take_from_callback<std::string>(data);
          const GVariantPtr reply(
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
          // No reply means an error or the 5000 ms timeout, and both lead to the fallback.
          if (reply) return;
          GCharPtr uri(g_filename_to_uri(folder->c_str(), nullptr, nullptr));
          if (uri) g_app_info_launch_default_for_uri(uri.get(), nullptr, nullptr);
        },
        give_to_callback(std::make_unique<std::string>(paths.front().parent_path().string())));
    return {};
  }

  std::expected<void, std::string> set_badge_count(std::string_view label,
                                                   std::optional<std::int64_t> count) override {
    // The label is only checked for existence; the badge itself belongs to the application, not to
    // one window.
    if (!backend_.find_window(std::string(label))) return std::unexpected("window not found");
    GObjectPtr<GDBusConnection> bus = session_bus();
    if (!bus) return std::unexpected("no session bus");
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // The signal carries a number in either case: a count of 3 is sent as 3 and visible, no count
    // as 0 and hidden.
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    // Every number is shown, 0 and negatives with their sign; only no number hides it.
    g_variant_builder_add(&properties, "{sv}", "count-visible",
                          g_variant_new_boolean(count.has_value()));
    const std::string app_uri = "application://" + settings_.app_identifier + ".desktop";
    GError* raw_error = nullptr;
    // Without a destination name the signal is broadcast, so success does not tell whether a
    // launcher listens. g_variant_new consumes the builder, which needs no clearing afterwards.
    g_dbus_connection_emit_signal(bus.get(), nullptr, settings_.badge_object_path.c_str(),
                                  "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new("(sa{sv})", app_uri.c_str(), &properties),
                                  &raw_error);
    if (const GErrorPtr error{raw_error}) return std::unexpected(std::string(error->message));
    return {};
  }

  std::optional<WindowInfo> window_info(std::string_view label) override {
    auto window = backend_.find_window(std::string(label));
    // The cast gives null both for an unknown label and for another kind of Window, so one check
    // covers both. `window` must stay in scope, as it keeps the object alive while the raw pointer
    // is used.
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
    // A window that is not yet realized has no surface; the type check is false for null, and
    // `minimized` keeps its initial value.
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w)); GDK_IS_TOPLEVEL(surface)) {
      info.minimized = gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED;
    }
    info.resizable = gtk_window_get_resizable(w);
    info.decorated = gtk_window_get_decorated(w);
    info.closable = gtk_window_get_deletable(w);
    // Both simply follow the resizable flag.
    info.maximizable = info.minimizable = info.resizable;
    info.enabled = gtk_widget_get_sensitive(GTK_WIDGET(w));
    // GTK measures widgets in logical pixels, and the sizes below are multiplied into device
    // pixels: a view of 800 by 600 at scale 2 is reported as 1600 by 1200. The inner size is the
    // web view's, the outer one the window's. Widening before the multiplication keeps the product
    // out of int range limits.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    info.scale_factor = scale;
    info.inner_size = {static_cast<std::int64_t>(gtk_widget_get_width(view)) * scale,
                       static_cast<std::int64_t>(gtk_widget_get_height(view)) * scale};
    info.outer_size = {static_cast<std::int64_t>(gtk_widget_get_width(GTK_WIDGET(w))) * scale,
                       static_cast<std::int64_t>(gtk_widget_get_height(GTK_WIDGET(w))) * scale};
    // Read from the settings shared by the whole application, so each window reports the same
    // theme.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    info.theme = dark ? "dark" : "light";
    return info;
  }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    // The list holds the main window's label or nothing; other windows are not listed.
    if (backend_.find_window(settings_.main_window_label))
      labels.push_back(settings_.main_window_label);
    return labels;
  }

  std::expected<std::uint32_t, std::string> listen_event(std::string_view label,
                                                         std::string_view event,
                                                         std::uint32_t handler) override {
    auto window = backend_.find_window(std::string(label));
    auto* web_window = dynamic_cast<GtkWebWindow*>(window.get());
    // The chrome is a separate object that may be absent even when the window is found, so it is
    // checked before use.
    if (!web_window || !web_window->chrome()) return std::unexpected("window not found");
    return web_window->chrome()->file_drag().listen(event, handler);
  }

  void unlisten_event(std::string_view label, std::uint32_t id) override {
    auto window = backend_.find_window(std::string(label));
    auto* web_window = dynamic_cast<GtkWebWindow*>(window.get());
    // A window that has already gone is ignored, so a late call does no harm.
    if (web_window && web_window->chrome()) web_window->chrome()->file_drag().unlisten(id);
  }

 private:
  // The pointer is borrowed: the shared pointer ends with this call and GTK owns the window, so
  // callers use it at once and do not store it. Null also when the window object outlives its GTK
  // window.
  GtkWindow* gtk_window_of(const std::string& label) {
    auto window = backend_.find_window(label);
    auto* web_window = dynamic_cast<GtkWebWindow*>(window.get());
    return web_window ? web_window->gtk_window() : nullptr;
  }

  Backend& backend_;
  // Must be declared before notifications_, whose initializer reads the identifier from this
  // member after the constructor's parameter has been moved from.
  const NativeServicesSettings settings_;
  Notifications notifications_;
};

}  // namespace
}  // namespace gtk

// Only a reference to `backend` is kept, so it must outlive the returned object.
std::unique_ptr<NativeServices> make_native_services(Backend& backend,
                                                     NativeServicesSettings settings) {
  return std::make_unique<gtk::GtkNativeServices>(backend, std::move(settings));
}

}  // namespace dorvi::platform

#include "platform/gtk/notifications.h"

#include <utility>

#include "platform/gtk/session_bus.h"

namespace dorvi::platform::gtk {

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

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

}  // namespace

Notifications::Notifications(std::string app_identifier,
                             std::function<void(const std::string&)> clicked)
    : app_identifier_(std::move(app_identifier)), clicked_(std::move(clicked)) {}

Notifications::~Notifications() {
  if (bus_) {
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
  }
  // Replies still on their way find the state gone and do nothing.
  alive_->owner = nullptr;
}

void Notifications::show(const NotificationRequest& request) {
  GObjectPtr<GDBusConnection> bus = session_bus();
  if (!bus) return;
  listen_for_clicks(bus.get());
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The default action is a click on the notification itself: it leads back to the window.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "");
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(app_identifier_.c_str()));
  if (request.sound) {
    g_variant_builder_add(&hints, "{sv}", "sound-name",
                          g_variant_new_string(request.sound->c_str()));
  }
  g_dbus_connection_call(
      bus.get(), kNotifications, kNotificationsPath, kNotifications, "Notify",
      g_variant_new("(susssasa{sv}i)", g_get_application_name(), 0u,
                    // The page's icon, else the application's own by its icon name.
                    request.icon ? request.icon->c_str() : app_identifier_.c_str(),
                    request.title ? request.title->c_str() : "",
                    request.body ? body_as_plain_text(*request.body).c_str() : "", &actions, &hints,
                    -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const auto alive = take_from_callback<std::shared_ptr<Alive>>(data);
        const GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        if (!reply) return;
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        if ((*alive)->owner) (*alive)->owner->ours_.insert(id);
      },
      give_to_callback(std::make_unique<std::shared_ptr<Alive>>(alive_)));
}

// Subscribes once to the daemon's signals about notifications. Only ids that the daemon
// gave our own Notify calls count: another application's notifications on the same daemon
// must not raise our window.
void Notifications::listen_for_clicks(GDBusConnection* bus) {
  if (bus_) return;
  bus_ = ref(bus);
  const auto subscribe = [&](const char* member, GDBusSignalCallback callback) {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus, kNotifications, kNotifications, member, kNotificationsPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr));
  };
  subscribe(
      "ActionInvoked", +[](GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
        guint32 id = 0;
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        static_cast<Notifications*>(self)->on_action(id, action);
      });
  subscribe(
      "ActivationToken", +[](GDBusConnection*, const char*, const char*, const char*, const char*,
                             GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
        guint32 id = 0;
        const char* token = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &token);
        auto* notifications = static_cast<Notifications*>(self);
        if (notifications->ours_.contains(id)) notifications->activation_token_ = token;
      });
  subscribe(
      "NotificationClosed", +[](GDBusConnection*, const char*, const char*, const char*,
                                const char*, GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
        guint32 id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        static_cast<Notifications*>(self)->ours_.erase(id);
      });
}

void Notifications::on_action(guint32 id, const std::string& action) {
  if (action != "default" || !ours_.contains(id)) return;
  clicked_(std::exchange(activation_token_, std::string()));
}

}  // namespace dorvi::platform::gtk

#pragma once

// The desktop's notifications, through org.freedesktop.Notifications on the session bus.
// A click on one of ours (its default action) is reported with the activation token the
// daemon sent for it, so the window it brings back may take the focus. Main thread only.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/native_services.h"

namespace dorvi::platform::gtk {

class Notifications {
 public:
  // Notifications are posted in the name, and with the icon, of the desktop entry
  // `app_identifier`; `clicked` is called with the activation token, or an empty one.
  Notifications(std::string app_identifier, std::function<void(const std::string&)> clicked);
  ~Notifications();
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  // Shows one notification; without a session bus or daemon, nothing happens.
  void show(const NotificationRequest& request);

 private:
  // Lets asynchronous replies find this object only while it exists.
  struct Alive {
    Notifications* owner;
  };

  void listen_for_clicks(GDBusConnection* bus);
  void on_action(guint32 id, const std::string& action);

  const std::string app_identifier_;
  const std::function<void(const std::string&)> clicked_;
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>(this);
  GObjectPtr<GDBusConnection> bus_;  // the bus whose signals we listen to, once we do
  std::vector<guint> subscriptions_;
  std::set<guint32> ours_;  // ids of our notifications that are still shown
  std::string activation_token_;
};

}  // namespace dorvi::platform::gtk

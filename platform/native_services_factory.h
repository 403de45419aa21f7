#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/native_services.h"

namespace dorvi::platform {

// What the native services need to know about the application they act for; the app
// decides all of it where it is assembled.
struct NativeServicesSettings {
  // The desktop entry's identifier: notifications are posted in its name and with its icon,
  // and the launcher badge is addressed to it.
  std::string app_identifier;
  // The window that a click on one of our notifications brings back, and the one window
  // the window commands can list.
  std::string main_window_label;
  // The D-Bus object path the launcher badge's signal is sent from. Launchers go by the
  // application named in the signal, so the path only has to be the app's own.
  std::string badge_object_path;
};

// The platform's implementation of the native commands' effects: dialogs, notifications,
// the default handler, the file manager, the launcher badge and window facts. Main thread.
std::unique_ptr<NativeServices> make_native_services(Backend& backend,
                                                     NativeServicesSettings settings);

}  // namespace dorvi::platform

#pragma once

#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform::gtk {

// The user's session bus, or null without one. Main thread (the first call connects and
// blocks until the bus answers; GIO shares the connection afterwards).
inline GObjectPtr<GDBusConnection> session_bus() {
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  const GErrorPtr error(raw_error);  // without a bus there is nothing to say to
  return bus;
}

}  // namespace dorvi::platform::gtk

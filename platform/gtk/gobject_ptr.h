#pragma once

// Owners for the GLib, GIO, GTK and WebKit handles of platform/gtk, and for the data handed
// to their C callbacks. Every handle is owned from the call that returns it; a payload given
// to a callback is taken back first thing in the callback or its destroy notifier.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

#include "base/c_deleter.h"

namespace dorvi::platform::gtk {

// Owns one reference of a GObject.
using GObjectUnref = base::CDeleter<g_object_unref>;
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes an extra reference, for objects we borrow but must keep.
template <typename T>
GObjectPtr<T> ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

using GCharPtr = base::CHandle<char, g_free>;
using GErrorPtr = base::CHandle<GError, g_error_free>;
using GVariantPtr = base::CHandle<GVariant, g_variant_unref>;
using GBytesPtr = base::CHandle<GBytes, g_bytes_unref>;
using GStrvPtr = base::CHandle<gchar*, g_strfreev>;

// A list that owns one reference of each object in it.
inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
using GObjectListPtr = base::CHandle<GList, free_object_list>;

inline std::string take_string(char* s) {
  GCharPtr owned(s);
  return owned ? std::string(owned.get()) : std::string();
}

// Hands `payload` to a C callback as its user data.
template <typename T>
gpointer give_to_callback(std::unique_ptr<T> payload) {
  return payload.release();
}

// Takes back the user data that give_to_callback handed over.
template <typename T>
std::unique_ptr<T> take_from_callback(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

// A GDestroyNotify for user data handed over with give_to_callback.
template <typename T>
void destroy_payload(gpointer data) {
  take_from_callback<T>(data);
}

// Keeps `data` on `object` under `key` until the object is finalised (or the key is set
// again) and returns it, owned by the object.
template <typename T>
T* keep_on(gpointer object, const char* key, std::unique_ptr<T> data) {
  T* kept = data.get();
  g_object_set_data_full(G_OBJECT(object), key, give_to_callback(std::move(data)),
                         destroy_payload<T>);
  return kept;
}

// Drops `object` once the main loop is idle: a web view must not end inside a signal whose
// emitter goes on using it afterwards.
template <typename T>
void unref_when_idle(GObjectPtr<T> object) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
      give_to_callback(std::make_unique<GObjectPtr<T>>(std::move(object))),
      destroy_payload<GObjectPtr<T>>);
}

}  // namespace dorvi::platform::gtk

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

// How a Watched holds its object.
enum class Hold {
  weak,       // borrowed: the pointer turns to null when the object is finalised
  reference,  // one reference, kept while the object is watched
};

// An object this receiver acts on and hears, and the signal handlers the receiver put on it
// (those connected through connect(), whose user data is the receiver). Pointing it at
// another object, or its end, takes the receiver's handlers off the object it leaves, so no
// handler ever runs for a receiver that has gone; a weakly held object that GTK finalises
// first simply turns the pointer to null. Main thread only, as the objects are GTK's.
template <typename T, Hold hold = Hold::weak>
class Watched {
 public:
  explicit Watched(gpointer receiver, T* object = nullptr) : receiver_(receiver) { watch(object); }
  ~Watched() { forget(); }
  // The weak pointer points into this object, so it stays where it was made.
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

  T* get() const { return object_; }
  operator T*() const { return object_; }

  // Takes the receiver's handlers off the current object, then watches `object`.
  void reset(T* object = nullptr) {
    forget();
    watch(object);
  }

  // As reset(), but to the object `other` watched for the same receiver, with the handlers
  // the receiver put on it there, which go on without a gap; `other` watches nothing after.
  void take_over(Watched& other) {
    g_return_if_fail(other.receiver_ == receiver_);
    T* object = other.object_;
    other.unwatch();
    reset(object);
  }

  // Connects `callback` to `signal` of the current object, with the receiver as its data.
  void connect(const char* signal, GCallback callback, GConnectFlags flags = GConnectFlags{}) {
    if (object_) g_signal_connect_data(object_, signal, callback, receiver_, nullptr, flags);
  }

 private:
  void watch(T* object) {
    object_ = object;
    if (!object_) return;
    if constexpr (hold == Hold::weak) {
      g_object_add_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
    } else {
      g_object_ref(object_);
    }
  }
  // Lets go of the object and leaves the handlers on it.
  void unwatch() {
    if (!object_) return;
    if constexpr (hold == Hold::weak) {
      g_object_remove_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
    } else {
      g_object_unref(object_);
    }
    object_ = nullptr;
  }
  void forget() {
    if (object_) g_signal_handlers_disconnect_by_data(object_, receiver_);
    unwatch();
  }

  gpointer receiver_;
  T* object_ = nullptr;
};

// Keeps `value` until the main loop is idle, then lets it go; what is let go this way goes
// in the order it was handed over.
template <typename T>
void drop_when_idle(T value) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
      give_to_callback(std::make_unique<T>(std::move(value))), destroy_payload<T>);
}

// Drops `object` once the main loop is idle: a web view must not end inside a signal whose
// emitter goes on using it afterwards.
template <typename T>
void unref_when_idle(GObjectPtr<T> object) {
  drop_when_idle(std::move(object));
}

}  // namespace dorvi::platform::gtk

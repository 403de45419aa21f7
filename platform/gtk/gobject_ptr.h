#pragma once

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

inline std::string take_string(char* s) {
  GCharPtr owned(s);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace dorvi::platform::gtk

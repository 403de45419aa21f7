#pragma once

// One deleter for every C library handle that is released by a single function call:
//   using Easy = std::unique_ptr<CURL, base::CDeleter<curl_easy_cleanup>>;
// The release function is part of the type, so the pointer stays one word wide.

#include <memory>

namespace dorvi::base {

template <auto Release>
struct CDeleter {
  template <class T>
  void operator()(T* handle) const noexcept {
    if (handle) Release(handle);
  }
};

// A unique_ptr that releases its handle with `Release`.
template <class T, auto Release>
using CHandle = std::unique_ptr<T, CDeleter<Release>>;

}  // namespace dorvi::base

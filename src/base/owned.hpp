#pragma once
// Ownership of a C library's handle: Owned<T, Free> holds a T* and hands it to
// Free once, on every path, unless it is null (OpenSSL's objects, Win32's
// handles, GLib's and WebKit's objects all use it).
#include <memory>

namespace orvan {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* pointer) const noexcept {
    Free(pointer);
  }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace orvan

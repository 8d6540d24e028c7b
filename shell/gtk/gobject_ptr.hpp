#pragma once
// Owning pointers for GLib, GObject and WebKit handles: each is released by
// its own free function when the pointer goes away.
#include <memory>

#include <glib-object.h>

namespace orvan::shell::gtk {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* pointer) const {
    if (pointer != nullptr) Free(pointer);
  }
};

// A reference on a GObject (the pointer's own reference).
template <class T>
using GObjectPtr = std::unique_ptr<T, FreeWith<g_object_unref>>;

// Any other handle, freed by Free.
template <class T, auto Free>
using GHandle = std::unique_ptr<T, FreeWith<Free>>;

using GCharPtr = GHandle<char, g_free>;

// Takes a new reference on an object the caller does not own.
template <class T>
GObjectPtr<T> add_ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace orvan::shell::gtk

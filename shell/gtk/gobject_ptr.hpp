#pragma once
// Owning pointers for GLib, GObject and WebKit handles: each is released by
// its own free function when the pointer goes away (base/owned.hpp).
#include <glib-object.h>

#include "base/owned.hpp"

namespace orvan::shell::gtk {

// A reference on a GObject (the pointer's own reference).
template <class T>
using GObjectPtr = Owned<T, g_object_unref>;

// Any other handle, freed by Free.
template <class T, auto Free>
using GHandle = Owned<T, Free>;

using GCharPtr = GHandle<char, g_free>;

// Takes a new reference on an object the caller does not own.
template <class T>
GObjectPtr<T> add_ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace orvan::shell::gtk

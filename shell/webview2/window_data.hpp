#pragma once
// Pointers that travel through a window's integers: a message's LPARAM and the
// window's user data, which hold the object the window belongs to.
#include <windows.h>

namespace orvan::shell::webview2 {

template <class T>
T* pointer_in(LPARAM value) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the system passes a pointer as the integer
  return reinterpret_cast<T*>(value);
}

template <class T>
T* owner_of(HWND window) {
  return pointer_in<T>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

inline void set_owner(HWND window, const void* owner) {
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
}

// Remembers the object given to CreateWindowExW as the window's owner.
inline void take_owner_from_creation(HWND window, LPARAM creation) {
  set_owner(window, pointer_in<const CREATESTRUCTW>(creation)->lpCreateParams);
}

}  // namespace orvan::shell::webview2

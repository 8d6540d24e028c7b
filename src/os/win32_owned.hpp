#pragma once
// Ownership of Win32 handles: each kind closes with its own function, on every path.
#include <windows.h>

#include <memory>
#include <type_traits>

namespace orvan::os {

template <auto Close>
struct Win32Close {
  template <class T>
  void operator()(T* handle) const noexcept {
    Close(handle);
  }
};

// A handle whose type is a pointer (HKEY, HANDLE, memory from LocalAlloc...).
template <class Handle, auto Close>
using Win32Owned = std::unique_ptr<std::remove_pointer_t<Handle>, Win32Close<Close>>;

using OwnedHandle = Win32Owned<HANDLE, CloseHandle>;

// CreateFileW and friends say "no handle" with INVALID_HANDLE_VALUE, others with null.
inline OwnedHandle own_file_handle(HANDLE handle) {
  return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace orvan::os

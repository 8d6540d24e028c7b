#pragma once
// Ownership of Win32 handles: each kind closes with its own function, on every
// path. Each owner knows its kind's "no handle" value and holds it as null, so
// a caller checks an owner against null and nothing else.
#include <windows.h>

#include <type_traits>

#include "base/owned.hpp"

namespace orvan::os {

// A handle whose type is a pointer (HKEY, HANDLE, memory from LocalAlloc...)
// and whose "no handle" is null.
template <class Handle, auto Close>
using Win32Owned = Owned<std::remove_pointer_t<Handle>, Close>;

using OwnedHandle = Win32Owned<HANDLE, CloseHandle>;

// A handle from CreateFileW and the others whose "no handle" is
// INVALID_HANDLE_VALUE rather than null.
class OwnedFileHandle : public OwnedHandle {
 public:
  OwnedFileHandle() = default;
  explicit OwnedFileHandle(HANDLE handle)
      : OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
};

// The same, as a function: OwnedFileHandle(handle).
inline OwnedFileHandle own_file_handle(HANDLE handle) { return OwnedFileHandle(handle); }

}  // namespace orvan::os

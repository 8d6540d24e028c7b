#pragma once
// The calling thread's last Win32 error number, in the type the OS error
// texts take (a DWORD converted once, here).
#include <windows.h>

namespace orvan::os {

inline long last_error_code() { return static_cast<long>(GetLastError()); }

}  // namespace orvan::os

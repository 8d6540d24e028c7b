#pragma once
// The rules for the file names a manifest or pin table gives.
#include <string_view>

namespace orvan {

// A name Windows can give a file as it stands: not empty, no control
// character (NUL included), none of < > : " | ? * / \, no trailing dot or blank,
// and not a device name (CON, NUL.exe, com1.cmd and kin).
bool is_windows_file_name(std::string_view name);

// A plain installer file name: 4 to 120 bytes, first character an ASCII letter
// or digit, no "/" or "\", no "..", a name Windows can hold, ending in ".exe",
// ".cmd" or ".msi".
bool is_safe_file_name(std::string_view name);

}  // namespace orvan

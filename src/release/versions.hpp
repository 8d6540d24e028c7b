#pragma once
// Version order and the shape rules for facts a manifest names.
#include <string_view>

namespace orvan {

// True when candidate is strictly newer than base. Both are dot-separated
// numbers; a piece that isn't an optional "+" and digits below 2^64 counts as
// 0, and a shorter list that equals a longer one so far is the older.
bool is_newer(std::string_view candidate, std::string_view base);

// Exactly 64 hexadecimal digits, in either letter case.
bool is_sha256_hex(std::string_view text);

// A name Windows can give a file as it stands: not empty, no control
// character (NUL included), none of < > : " | ? * / \, no trailing dot or blank,
// and not a device name (CON, NUL.exe, com1.cmd and kin).
bool is_windows_file_name(std::string_view name);

// A plain installer file name: 4 to 120 bytes, first character an ASCII letter
// or digit, no "/" or "\", no "..", a name Windows can hold, ending in ".exe",
// ".cmd" or ".msi".
bool is_safe_file_name(std::string_view name);

}  // namespace orvan

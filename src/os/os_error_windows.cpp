/*
 * Asks Windows for an error's message, trims it, converts it to UTF-8 and appends the number. When
 * no message can be had, "unknown error" takes its place and the number still follows.
 */
#include "os/os_error.hpp"

#include <windows.h>

#include "base/utf.hpp"
#include "os/win32_owned.hpp"
#include "os/win32_text.hpp"

namespace orvan::os {
namespace {

// The system's message, without the line break FormatMessageW ends it with.
std::string system_message(DWORD error) {
  wchar_t* raw = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  // FormatMessageW allocates this buffer itself, so LocalFree has to release it on every return
  // below.
  const Win32Owned<HLOCAL, LocalFree> owned(raw);
  if (length == 0 || raw == nullptr) return "unknown error";
  std::u16string_view text = utf16_view(raw, length);
  while (text.ends_with(u'\n') || text.ends_with(u'\r')) text.remove_suffix(1);
  auto utf8 = utf16_to_utf8(text);
  if (!utf8 || utf8->empty()) return "unknown error";
  return std::move(*utf8);
}

}  // namespace

std::string os_error_text(long error) {
  return system_message(static_cast<DWORD>(error)) + " (os error " + std::to_string(error) + ")";
}

}  // namespace orvan::os

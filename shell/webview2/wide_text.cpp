/*
 * Converts through the base library's checked UTF functions and turns a failed conversion into
 * empty text.
 */
#include "shell/webview2/wide_text.hpp"

#include <cwchar>

#include "base/utf.hpp"
#include "os/win32_text.hpp"

namespace orvan::shell::webview2 {

std::wstring to_wide(std::string_view text) {
  const auto utf16 = utf8_to_utf16(utf8_with_replacements(text));
  return utf16 ? os::wide(*utf16) : std::wstring();
}

std::string to_utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  // The text must end in a null, which wcslen looks for.
  const auto utf8 = utf16_to_utf8(os::utf16_view(text, std::wcslen(text)));
  return utf8 ? *utf8 : std::string();
}

}  // namespace orvan::shell::webview2

#pragma once
// Text as the W entry points take it: UTF-16 in wchar_t, which is 16 bits on Windows.
#include <string>
#include <string_view>

namespace orvan::os {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

inline std::wstring wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

inline std::u16string_view utf16_view(const wchar_t* text, std::size_t length) {
  return {reinterpret_cast<const char16_t*>(text), length};
}

}  // namespace orvan::os

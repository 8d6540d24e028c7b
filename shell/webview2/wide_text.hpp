#pragma once
// UTF-8, as the core speaks, to and from the UTF-16 the SDK takes.
#include <string>
#include <string_view>

namespace orvan::shell::webview2 {

// Invalid UTF-8 comes out with replacement characters.
std::wstring to_wide(std::string_view text);
// Null or text that isn't valid UTF-16 (an unpaired surrogate) gives empty
// text: an address or message that can't be read is none of the app's.
std::string to_utf8(const wchar_t* text);

}  // namespace orvan::shell::webview2

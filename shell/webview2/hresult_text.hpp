#pragma once
// A COM failure code as a user reads it.
#include <windows.h>

#include <string>

namespace orvan::shell::webview2 {

// The system's message for result, if it has one, then "(error 0x8...)".
std::string describe_hresult(HRESULT result);

}  // namespace orvan::shell::webview2

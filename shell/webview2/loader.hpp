#pragma once
// The WebView2 loader beside the program, the environment maker of the real
// program.
#include <memory>
#include <string>

#include "base/result.hpp"
#include "shell/webview2/environment_maker.hpp"
#include "shell/webview2/webview2_sdk.hpp"

namespace orvan::shell::webview2 {

// The WebView2 loader, WebView2Loader.dll, loaded from the program's own
// folder only: never from the DLL search path.
Result<std::unique_ptr<EnvironmentMaker>> load_loader_beside_program();

// What a failed runtime look-up or environment creation means, in words.
std::string describe_runtime_failure(HRESULT result);

}  // namespace orvan::shell::webview2

#pragma once
// The options the environment is made with, implemented here: the SDK's own
// implementation needs WRL, which mingw-w64 lacks.
#include <string>

#include "shell/webview2/com_ptr.hpp"
#include "shell/webview2/webview2_sdk.hpp"

namespace orvan::shell::webview2 {

struct EnvironmentSettings {
  std::wstring additional_browser_arguments;
  // The runtime version the SDK was built against (its own default).
  std::wstring target_compatible_browser_version;
};

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentSettings settings);

// Text for an LPWSTR* out-parameter, allocated as the caller frees it.
HRESULT copy_out(const std::wstring& text, LPWSTR* out);

}  // namespace orvan::shell::webview2

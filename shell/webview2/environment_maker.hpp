#pragma once
// Where the web view's environment comes from: the WebView2 loader beside the
// program (loader.hpp), or (in tests) stand-in objects. The port asks it for nothing else.
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "shell/webview2/webview2_sdk.hpp"

namespace orvan::shell::webview2 {

class EnvironmentMaker {
 public:
  virtual ~EnvironmentMaker() = default;
  // Whether a WebView2 runtime is there to make an environment with.
  virtual Status find_runtime() = 0;
  // Starts making an environment with its user data in user_data_folder;
  // done gets it (or the failure), on this thread's message loop.
  virtual HRESULT create_environment(
      const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) = 0;
};

// Gives the maker, or why there is none (the loader's file can't be used).
using EnvironmentMakerSource = std::function<Result<std::unique_ptr<EnvironmentMaker>>()>;

}  // namespace orvan::shell::webview2

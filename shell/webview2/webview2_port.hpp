#pragma once
// The window port filled in with Win32 and WebView2. Builder::build gives it
// the loader beside the program; tests give it stand-in environments.
#include <memory>

#include "shell/webview2/environment_maker.hpp"
#include "shell/window_port.hpp"

namespace orvan::shell::webview2 {

std::unique_ptr<WindowPort> make_port(EnvironmentMakerSource environments);

}  // namespace orvan::shell::webview2

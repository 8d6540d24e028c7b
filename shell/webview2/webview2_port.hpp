#pragma once
// The window port filled in with Win32 and WebView2. Builder::build gives it
// the loader beside the program; tests give it stand-in environments, and
// a short wait and a fake clock.
#include <memory>

#include "shell/webview2/environment_maker.hpp"
#include "shell/webview2/web_view_window.hpp"
#include "shell/window_port.hpp"

namespace orvan::shell::webview2 {

std::unique_ptr<WindowPort> make_port(EnvironmentMakerSource environments,
                                      RuntimeTiming timing = {});

}  // namespace orvan::shell::webview2

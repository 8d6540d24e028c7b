#pragma once
// The window port filled in with Win32 and WebView2. make_window_port gives it
// the loader beside the program; tests give it stand-in environments, and
// a short wait and a fake clock.
#include <functional>
#include <memory>
#include <string>

#include "shell/data_folder.hpp"
#include "shell/webview2/caption_theme.hpp"
#include "shell/webview2/environment_maker.hpp"
#include "shell/webview2/profile_folder.hpp"
#include "shell/webview2/web_view_window.hpp"
#include "shell/window_port.hpp"

namespace orvan::shell::webview2 {

// What the port asks of the system besides the runtime, each a seam of its own.
struct PortSettings {
  std::string identifier;  // the application's: its data folder holds the view's profile
  LocalDataFolder local_data_folder;  // where the application's data folder is
  std::function<bool()> is_elevated = process_is_elevated;
  CaptionTheme caption = system_caption_theme();
};

std::unique_ptr<WindowPort> make_port(EnvironmentMakerSource environments, PortSettings settings,
                                      RuntimeTiming timing = {});

}  // namespace orvan::shell::webview2

#pragma once
// The window and its page as the program hands them to the shell.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/embedded.hpp"
#include "shell/data_folder.hpp"

namespace orvan::shell {

struct WindowSpec {
  std::string label;
  std::string title;
  std::string page;  // the embedded file shown first, e.g. "index.html"
  int width = 0, height = 0;          // inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  bool resizable = true;
  // The page's own background colour, 0xRRGGBB: what the window shows before
  // the page has painted and at its edges while it is resized.
  std::uint32_t background = 0xFFFFFF;
};

struct ShellConfig {
  std::string identifier;  // reverse-domain application identifier
  WindowSpec window;
  std::string content_security_policy;
  std::span<const EmbeddedFile> page_files;
  std::string_view window_icon_png;
  bool automation = false;  // let a WebDriver drive the view (test builds only)
  // Where the application's own data folder is (AppHandle::local_data_dir),
  // and the view's profile with it where the backend keeps one.
  LocalDataFolder local_data_folder = nullptr;
};

}  // namespace orvan::shell

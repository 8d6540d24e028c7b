#pragma once
// The window port filled in with GTK 3 and WebKitGTK: make_window_port
// (window_port.hpp) on Linux.
#include <memory>

#include "shell/window_port.hpp"

namespace orvan::shell::gtk {

// The port of this backend. Nothing of the window system is touched until
// the core calls its start.
std::unique_ptr<WindowPort> make_port();

}  // namespace orvan::shell::gtk

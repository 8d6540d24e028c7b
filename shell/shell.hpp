#pragma once
// The window-and-web-view shell. One backend per platform supplies its window
// port (window_port.hpp: make_window_port), which Builder::build_on puts the
// application together on; the rest of the program sees only this header.
#include "shell/app_handle.hpp"
#include "shell/application.hpp"
#include "shell/data_folder.hpp"
#include "shell/hooks.hpp"
#include "shell/shell_config.hpp"
#include "shell/state_registry.hpp"

#include "os/path_join.hpp"

namespace orvan::os {

const char kPathSeparator = '\\';

// Windows takes either slash between components.
bool is_path_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace orvan::os

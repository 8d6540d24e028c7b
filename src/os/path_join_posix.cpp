/*
 * Only the slash separates components here; a backslash is an ordinary name character.
 */
#include "os/path_join.hpp"

namespace orvan::os {

const char kPathSeparator = '/';

bool is_path_separator(char c) { return c == '/'; }

}  // namespace orvan::os

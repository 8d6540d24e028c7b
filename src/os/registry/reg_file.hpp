#pragma once
// Registry export files ("Windows Registry Editor Version 5.00"), the format
// `reg export` writes and `regedit /S` imports: UTF-16LE with a byte-order mark,
// or UTF-8. Only the HKEY_CURRENT_USER branch is kept; other roots and
// deletions ("[-key]", "name"=-) are read past.
#include <string_view>

#include "base/result.hpp"
#include "os/registry/registry_tree.hpp"

namespace orvan::os {

// The HKEY_CURRENT_USER branch the file describes. A value line that can't be
// read costs only that value; a file that isn't an export, or a key line that
// is malformed or beyond the registry's limits, is an error naming the line
// (a half-read key structure would invent a registry that never existed).
Result<RegKeyNode> parse_reg_file(std::string_view bytes);

}  // namespace orvan::os

#pragma once
// Registry export files ("Windows Registry Editor Version 5.00"), the format
// `reg export` writes and `regedit /S` imports: UTF-16LE with a byte-order mark,
// or UTF-8. Only the HKEY_CURRENT_USER branch is kept; other roots and
// deletions ("[-key]", "name"=-) are read past.
#include <optional>
#include <string_view>

#include "os/registry_tree.hpp"

namespace orvan::os {

// The HKEY_CURRENT_USER branch the file describes, or nothing when any line of
// it is malformed (a half-read file would invent a registry that never existed).
std::optional<RegKeyNode> parse_reg_file(std::string_view bytes);

}  // namespace orvan::os

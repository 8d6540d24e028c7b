#pragma once
// Registry export files ("Windows Registry Editor Version 5.00"), the format
// `reg export` writes and `regedit /S` imports: UTF-16LE with a byte-order mark,
// or UTF-8. Only the HKEY_CURRENT_USER branch is kept; other roots and
// deletions ("[-key]", "name"=-) are read past.
#include <cstddef>
#include <string_view>

#include "base/result.hpp"
#include "os/registry/registry_tree.hpp"

namespace orvan::os {

// The most memory the tree of one file may take, as the parser counts it
// (about 256 bytes a key and 128 a value, plus their names and data): far
// above any real profile's current-user branch, far below the machine's memory.
inline constexpr std::size_t kMaxRegTreeBytes = std::size_t{64} * 1024 * 1024;

// The HKEY_CURRENT_USER branch the file describes. A line that can't be read
// costs only that line: a value line costs that value, and a key line that is
// malformed, under an unknown root, beyond the registry's limits, not text in
// the file's encoding, or past kMaxRegTreeBytes opens a section whose values
// are passed over too; a UTF-16LE file's stray last byte costs only itself.
// Only a file that isn't an export is an error.
Result<RegKeyNode> parse_reg_file(std::string_view bytes);

}  // namespace orvan::os

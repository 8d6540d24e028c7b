#pragma once
// A registry held in memory, answering like the Win32 calls do: key and value
// names compare ignoring case, subkeys enumerate in the order Windows keeps them
// (upper-cased names compared unit by unit), data comes back byte for byte.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/registry.hpp"

namespace orvan::os {

// Case-insensitive ordinal order of registry names. Only ASCII letters are
// folded: the names this program meets are ASCII, and guessing at the
// system's full upper-case table would be worse than folding too little.
struct RegNameLess {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const;
};
bool reg_names_equal(std::u16string_view a, std::u16string_view b);

struct RegValue {
  RegType type = kRegNone;
  std::vector<std::byte> data;
};

struct RegKeyNode {
  std::u16string name;               // as first written
  std::vector<RegKeyNode> subkeys;   // kept in enumeration order
  std::map<std::u16string, RegValue, RegNameLess> values;

  const RegKeyNode* find_subkey(std::u16string_view name) const;
  // The subkey of that name, added in its place when it isn't there yet.
  RegKeyNode& subkey(std::u16string_view name);
};

// A registry whose HKEY_CURRENT_USER is `current_user`.
std::unique_ptr<Registry> tree_registry(std::shared_ptr<const RegKeyNode> current_user);

}  // namespace orvan::os

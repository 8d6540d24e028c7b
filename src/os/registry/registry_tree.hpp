#pragma once
// A registry held in memory, answering like the Win32 calls do: key and value
// names compare ignoring case, subkeys enumerate in the order Windows keeps them
// (upper-cased names compared unit by unit), data comes back byte for byte.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/registry/registry.hpp"

namespace orvan::os {

// Case-insensitive ordinal order of registry names: every UTF-16 unit is
// upper-cased with Unicode's simple mapping, then compared by value.
struct RegNameLess {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const;
};
bool reg_names_equal(std::u16string_view a, std::u16string_view b);

// Limits of the registry itself: the length of one key name in UTF-16 units,
// and the number of levels below a root key.
inline constexpr std::size_t kMaxRegKeyNameUnits = 255;
inline constexpr std::size_t kMaxRegKeyDepth = 512;

struct RegValue {
  RegType type = kRegNone;
  std::vector<std::byte> data;
};

// One key and everything below it. Adding or finding a subkey costs O(log n)
// in its siblings, and the tree is torn down without recursion and without
// allocating, so neither many siblings nor deep nesting can exhaust time or
// stack, and a teardown while memory has run out can't fail.
struct RegKeyNode {
  // Subkeys by name (the name as first written), in enumeration order.
  using Subkeys = std::map<std::u16string, std::unique_ptr<RegKeyNode>, RegNameLess>;

  RegKeyNode() = default;
  RegKeyNode(RegKeyNode&&) noexcept = default;
  RegKeyNode& operator=(RegKeyNode&&) noexcept = default;
  ~RegKeyNode();

  Subkeys subkeys;
  std::map<std::u16string, RegValue, RegNameLess> values;

  const RegKeyNode* find_subkey(std::u16string_view wanted) const;
  RegKeyNode* find_subkey(std::u16string_view wanted);
  // The subkey of that name, added in its place when it isn't there yet.
  RegKeyNode& subkey(std::u16string_view wanted);

 private:
  // While a tree is torn down: the next node whose subkeys are still to be
  // detached, so the nodes waiting form a list that needs no memory of its own.
  std::unique_ptr<RegKeyNode> next_to_tear_down_;
};

// A registry whose HKEY_CURRENT_USER is `current_user`.
std::unique_ptr<Registry> tree_registry(std::shared_ptr<const RegKeyNode> current_user);

}  // namespace orvan::os

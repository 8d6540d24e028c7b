/*
 * Answers registry queries from a tree whose nodes keep their subkeys in sorted vectors. Opening a
 * key walks a path, one binary search per component, and wraps the node it finds in a key object
 * that shares ownership of the whole tree. Insertion and search rely on the same case-folded
 * order, so a subkey added elsewhere than at its sorted place could be missed. Adding subkeys can
 * move nodes in memory, so the tree has to be complete before keys are opened on it.
 */
#include "os/registry_tree.hpp"

#include <algorithm>
#include <cstring>

namespace orvan::os {
namespace {

// Changes a to z only: u'b' becomes u'B', while u'é' stays as it is and so differs from u'É'.
char16_t fold(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

// The node a backslash-separated path names below `from`; an empty path names
// `from` itself, an empty component names nothing.
const RegKeyNode* walk(const RegKeyNode& from, std::u16string_view path) {
  const RegKeyNode* node = &from;
  if (path.empty()) return node;
  while (node != nullptr) {
    const auto cut = path.find(u'\\');
    const std::u16string_view part = path.substr(0, cut);
    // A leading, doubled or trailing backslash ends up here: "A\" finds A, then fails on the empty
    // rest.
    if (part.empty()) return nullptr;
    node = node->find_subkey(part);
    if (cut == std::u16string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return node;
}

class TreeKey final : public RegistryKey {
 public:
  explicit TreeKey(std::shared_ptr<const RegKeyNode> node) : node_(std::move(node)) {}

  RegResult<std::unique_ptr<RegistryKey>> open_subkey(std::u16string_view name,
                                                      RegAccess) const override {
    // An empty name leads back to node_, so the result is a second, independent key on the same
    // node.
    const RegKeyNode* found = walk(*node_, name);
    if (found == nullptr) return std::unexpected(kErrorFileNotFound);
    // Share ownership of the whole tree while pointing at the subkey.
    return std::make_unique<TreeKey>(std::shared_ptr<const RegKeyNode>(node_, found));
  }

  RegResult<std::size_t> enum_subkey(std::uint32_t index,
                                     std::span<char16_t> name) const override {
    // The vector is kept sorted, so the index can be used directly and the names come out in
    // enumeration order.
    if (index >= node_->subkeys.size()) return std::unexpected(kErrorNoMoreItems);
    const std::u16string& text = node_->subkeys[index].name;
    // An equal size fails too, since the NUL needs a unit of its own: a name of 3 units needs room
    // for 4.
    if (text.size() >= name.size()) return std::unexpected(kErrorMoreData);
    std::copy(text.begin(), text.end(), name.begin());
    name[text.size()] = u'\0';
    return text.size();
  }

  RegResult<RegValueInfo> query_value(std::u16string_view name) const override {
    const auto found = node_->values.find(name);
    if (found == node_->values.end()) return std::unexpected(kErrorFileNotFound);
    return info(found->second);
  }

  RegResult<RegValueInfo> query_value(std::u16string_view name,
                                      std::span<std::byte> data) const override {
    const auto found = node_->values.find(name);
    if (found == node_->values.end()) return std::unexpected(kErrorFileNotFound);
    const RegValue& value = found->second;
    // Checked before copying, so a buffer that is too small stays untouched and the caller gets no
    // partial data.
    if (value.data.size() > data.size()) return std::unexpected(kErrorMoreData);
    // An empty vector may return a null pointer, which memcpy doesn't accept even for zero bytes.
    if (!value.data.empty()) std::memcpy(data.data(), value.data.data(), value.data.size());
    return info(value);
  }

 private:
  static RegValueInfo info(const RegValue& value) {
    return {value.type, static_cast<std::uint32_t>(value.data.size())};
  }

  std::shared_ptr<const RegKeyNode> node_;
};

class TreeRegistry final : public Registry {
 public:
  explicit TreeRegistry(std::shared_ptr<const RegKeyNode> root) : root_(std::move(root)) {}

  RegResult<std::unique_ptr<RegistryKey>> open_current_user(std::u16string_view path,
                                                            RegAccess access) const override {
    // The temporary key on the root lends its path walk and error code. The key it returns shares
    // the tree, so it stays valid after the temporary is gone.
    return TreeKey(root_).open_subkey(path, access);
  }

 private:
  std::shared_ptr<const RegKeyNode> root_;
};

}  // namespace

bool RegNameLess::operator()(std::u16string_view a, std::u16string_view b) const {
  // Has to fold exactly as reg_names_equal does, or a search could stop at the right node and then
  // reject it.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return fold(x) < fold(y); });
}

bool reg_names_equal(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

const RegKeyNode* RegKeyNode::find_subkey(std::u16string_view wanted) const {
  const auto at = std::ranges::lower_bound(subkeys, wanted, RegNameLess{},
                                           [](const RegKeyNode& n) -> std::u16string_view {
                                             return n.name;
                                           });
  // lower_bound gives the first name not below `wanted`, which may be a different one: looking for
  // "b" among A and C stops at C, and the comparison turns it down. The pointer is good until the
  // vector changes.
  return (at != subkeys.end() && reg_names_equal(at->name, wanted)) ? &*at : nullptr;
}

RegKeyNode& RegKeyNode::subkey(std::u16string_view wanted) {
  const auto at = std::ranges::lower_bound(subkeys, wanted, RegNameLess{},
                                           [](const RegKeyNode& n) -> std::u16string_view {
                                             return n.name;
                                           });
  // An existing key is returned with its first spelling. The reference must not be kept across
  // another insertion among the same siblings, which may move the nodes.
  if (at != subkeys.end() && reg_names_equal(at->name, wanted)) return *at;
  RegKeyNode added;
  added.name = wanted;
  // Inserting at the position found keeps the vector sorted: "B" goes between A and C, at index 1.
  return *subkeys.insert(at, std::move(added));
}

std::unique_ptr<Registry> tree_registry(std::shared_ptr<const RegKeyNode> current_user) {
  return std::make_unique<TreeRegistry>(std::move(current_user));
}

}  // namespace orvan::os

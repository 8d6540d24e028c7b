#include "os/registry/registry_tree.hpp"

#include <algorithm>
#include <cstring>

#include "base/utf.hpp"

namespace orvan::os {
namespace {

// The node a backslash-separated path names below `from`; an empty path names
// `from` itself, an empty component names nothing.
const RegKeyNode* walk(const RegKeyNode& from, std::u16string_view path) {
  const RegKeyNode* node = &from;
  if (path.empty()) return node;
  while (node != nullptr) {
    const auto cut = path.find(u'\\');
    const std::u16string_view part = path.substr(0, cut);
    // Catches a leading, doubled or trailing backslash: "A\" finds A, then fails on the empty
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
  explicit TreeKey(std::shared_ptr<const RegKeyNode> node) : node_(std::move(node)) {
    // Enumeration goes by index; listing the names once keeps a walk over
    // all subkeys linear.
    names_.reserve(node_->subkeys.size());
    // The views stay valid because node_ keeps the tree alive and a map doesn't move its keys when
    // others are added.
    for (const auto& [name, subkey] : node_->subkeys) names_.push_back(name);
  }

  RegResult<std::unique_ptr<RegistryKey>> open_subkey(std::u16string_view name,
                                                      RegAccess) const override {
    const RegKeyNode* found = walk(*node_, name);
    if (found == nullptr) return std::unexpected(kErrorFileNotFound);
    // Share ownership of the whole tree while pointing at the subkey.
    return std::make_unique<TreeKey>(std::shared_ptr<const RegKeyNode>(node_, found));
  }

  RegResult<std::size_t> enum_subkey(std::uint32_t index, std::span<char16_t> name) const override {
    if (index >= names_.size()) return std::unexpected(kErrorNoMoreItems);
    const std::u16string_view text = names_[index];
    // An equal size fails too, since the NUL needs a unit of its own: a name of 3 units needs room
    // for 4.
    if (text.size() >= name.size()) return std::unexpected(kErrorMoreData);
    std::ranges::copy(text, name.begin());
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
    // Checked before copying, so a buffer that is too small is left untouched.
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
  std::vector<std::u16string_view> names_;  // into node_'s subkeys
};

class TreeRegistry final : public Registry {
 public:
  explicit TreeRegistry(std::shared_ptr<const RegKeyNode> root) : root_(std::move(root)) {}

  RegResult<std::unique_ptr<RegistryKey>> open_current_user(std::u16string_view path,
                                                            RegAccess) const override {
    // The access mask is ignored here and in open_subkey: opening succeeds whenever the path
    // exists.
    const RegKeyNode* found = walk(*root_, path);
    if (found == nullptr) return std::unexpected(kErrorFileNotFound);
    return std::make_unique<TreeKey>(std::shared_ptr<const RegKeyNode>(root_, found));
  }

 private:
  std::shared_ptr<const RegKeyNode> root_;
};

}  // namespace

bool RegNameLess::operator()(std::u16string_view a, std::u16string_view b) const {
  // Names that differ only in case are equivalent, so a map holds one entry for "ab" and "AB". A
  // name that is a prefix of another comes first.
  return std::ranges::lexicographical_compare(a, b, {}, upper_case_unit, upper_case_unit);
}

bool reg_names_equal(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, {}, upper_case_unit, upper_case_unit);
}

RegKeyNode::~RegKeyNode() {
  // Detach every descendant before it is destroyed, so each destructor call
  // finds no subkeys of its own and the stack stays flat. The nodes still to
  // be looked at are linked through themselves: nothing is allocated.
  std::unique_ptr<RegKeyNode> waiting;
  const auto detach_subkeys = [&waiting](RegKeyNode& node) {
    for (auto& [name, subkey] : node.subkeys) {
      subkey->next_to_tear_down_ = std::move(waiting);
      waiting = std::move(subkey);
    }
    node.subkeys.clear();
  };
  detach_subkeys(*this);
  while (waiting) {
    std::unique_ptr<RegKeyNode> node = std::move(waiting);
    waiting = std::move(node->next_to_tear_down_);
    detach_subkeys(*node);
  }
}

const RegKeyNode* RegKeyNode::find_subkey(std::u16string_view wanted) const {
  const auto at = subkeys.find(wanted);
  return at != subkeys.end() ? at->second.get() : nullptr;
}

RegKeyNode* RegKeyNode::find_subkey(std::u16string_view wanted) {
  const auto at = subkeys.find(wanted);
  return at != subkeys.end() ? at->second.get() : nullptr;
}

RegKeyNode& RegKeyNode::subkey(std::u16string_view wanted) {
  // lower_bound finds either the match or the place where the name belongs, so one search serves
  // both cases and the hint saves a second one. An existing key keeps its first spelling.
  auto at = subkeys.lower_bound(wanted);
  if (at == subkeys.end() || !reg_names_equal(at->first, wanted))
    at = subkeys.emplace_hint(at, std::u16string(wanted), std::make_unique<RegKeyNode>());
  return *at->second;
}

std::unique_ptr<Registry> tree_registry(std::shared_ptr<const RegKeyNode> current_user) {
  return std::make_unique<TreeRegistry>(std::move(current_user));
}

}  // namespace orvan::os

// The .reg stand-in parser, then a walk over every key and value it built
// through the Win32-shaped calls, then the browser probe on the same tree.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "inventory/browser_probe.hpp"
#include "os/registry/reg_file.hpp"

namespace {

using orvan::os::RegistryKey;

class NoEnvironment final : public orvan::os::Environment {
 public:
  std::optional<std::string> variable(std::string_view) const override { return std::nullopt; }
};

// Every path names an existing regular file, so an entry's candidate is checked in full.
class EveryFileExists final : public orvan::os::FileSystem {
 public:
  bool is_regular_file(const std::filesystem::path&) const override { return true; }
  bool is_directory(const std::filesystem::path&) const override { return false; }
  std::optional<std::string> read_file(const std::filesystem::path&) const override {
    return std::nullopt;
  }
};

// Reads every value of the key, as the probe's calls would, checking that
// the two queries agree.
void read_values(const RegistryKey& key, const orvan::os::RegKeyNode& node) {
  for (const auto& [name, value] : node.values) {
    const auto info = key.query_value(name);
    if (!info || info->size != value.data.size()) std::abort();
    std::vector<std::byte> data(info->size);
    const auto read = key.query_value(name, data);
    if (!read || *read != *info) std::abort();
    (void)orvan::read_string_value(key, name);
  }
}

// Depth first with an explicit stack: the tree may be 512 levels deep.
void walk(const orvan::os::Registry& registry, const orvan::os::RegKeyNode& root) {
  struct Open {
    std::unique_ptr<RegistryKey> key;
    const orvan::os::RegKeyNode* node;
  };
  auto top = registry.open_current_user(u"", orvan::os::kKeyRead);
  if (!top) std::abort();
  std::vector<Open> pending;
  pending.push_back({std::move(*top), &root});
  std::array<char16_t, 256> name{};
  while (!pending.empty()) {
    Open open = std::move(pending.back());
    pending.pop_back();
    read_values(*open.key, *open.node);
    for (std::uint32_t index = 0;; ++index) {
      const auto length = open.key->enum_subkey(index, name);
      if (!length) {
        if (length.error() != orvan::os::kErrorNoMoreItems || index != open.node->subkeys.size())
          std::abort();
        break;
      }
      const std::u16string_view subkey_name(name.data(), *length);
      auto subkey = open.key->open_subkey(subkey_name, orvan::os::kKeyRead);
      const auto* child = open.node->find_subkey(subkey_name);
      if (!subkey || child == nullptr) std::abort();
      pending.push_back({std::move(*subkey), child});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = orvan::os::parse_reg_file({reinterpret_cast<const char*>(data), size});
  if (!parsed) return 0;
  auto root = std::make_shared<const orvan::os::RegKeyNode>(std::move(*parsed));
  const auto registry = orvan::os::tree_registry(root);
  walk(*registry, *root);
  const NoEnvironment environment;
  const EveryFileExists files;
  const orvan::InstalledApp app = orvan::detect_browser({*registry, environment, files});
  if (app.installed != app.path.has_value()) std::abort();
  return 0;
}

#pragma once
// A PC with nothing of the publisher's installed: no uninstall entries, no
// environment, no files, so no profile either.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "inventory/installed.hpp"
#include "os/environment.hpp"
#include "os/files/files.hpp"
#include "os/registry/registry_tree.hpp"

namespace orvan::test {

struct EmptyPc {
  struct NoVariables final : os::Environment {
    std::optional<std::string> variable(std::string_view) const override { return std::nullopt; }
  };
  struct NoFiles final : os::FileSystem {
    bool is_regular_file(const std::filesystem::path&) const override { return false; }
    bool is_directory(const std::filesystem::path&) const override { return false; }
    std::optional<std::string> read_file(const std::filesystem::path&) const override {
      return std::nullopt;
    }
  };
  std::unique_ptr<os::Registry> registry = os::tree_registry(std::make_shared<os::RegKeyNode>());
  NoVariables environment;
  NoFiles files;
  ProbeSources sources() const { return ProbeSources{*registry, environment, files}; }
};

}  // namespace orvan::test

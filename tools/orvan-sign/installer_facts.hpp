#pragma once
// What a release manifest says about its installer file, taken from the file
// itself so that the signed name, size and digest can't disagree with it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvan {

// The params fields of a release schema that describe its installer.
struct InstallerFields {
  std::string_view file;
  std::string_view sha256;
  std::string_view bytes;
};

// Nothing for a schema without an installer (or unknown).
std::optional<InstallerFields> installer_fields(std::string_view schema);

struct InstallerFacts {
  std::string file;    // the file's own name
  std::string sha256;  // lower-case hexadecimal
  std::uint64_t bytes = 0;
};

// Reads the file through once.
Result<InstallerFacts> installer_facts(const std::filesystem::path& installer);

// params with the installer's name, digest and size added. Refuses params that
// name any of those fields themselves: the file is the only source of them.
Result<Json> with_installer_facts(std::string_view schema, Json params,
                                  const InstallerFacts& facts);

}  // namespace orvan

/*
 * Reads an installer's name, size and SHA-256 from disk and writes them into a release's params
 * under the field names its schema uses. installer_facts runs first, and its result goes to
 * with_installer_facts, which finds the names through installer_fields.
 */
#include "orvan-sign/installer_facts.hpp"

#include <array>
#include <cstdint>
#include <fstream>

#include "orvan-sign/publisher_checks.hpp"
#include "os/crypto/crypto.hpp"
#include "release/manifests.hpp"

namespace orvan {

std::optional<InstallerFields> installer_fields(std::string_view schema) {
  if (schema == kShellReleaseSchema) return InstallerFields{"file", "sha256", "bytes"};
  if (schema == kBrowserReleaseSchema)
    return InstallerFields{"installerFile", "installerSha256", "installerBytes"};
  return std::nullopt;
}

Result<InstallerFacts> installer_facts(const std::filesystem::path& installer) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(installer, error))
    return fail("installer " + installer.string() + " is not a file");
  std::ifstream in(installer, std::ios::binary);
  if (!in) return fail("can't read " + installer.string());
  os::Sha256 hash;
  std::uint64_t total = 0;
  std::array<char, 1 << 16> buffer{};
  // The last read usually fails for want of a full buffer, yet gcount still counts what it got:
  // 70,000 bytes come as 65,536 and then 4,464. Without the gcount test those 4,464 would be
  // missing from digest and size.
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    auto got = static_cast<std::size_t>(in.gcount());
    hash.update(std::string_view(buffer.data(), got));
    total += got;
  }
  // The end of the file sets eofbit and failbit but not badbit, so this catches a real read error,
  // which would otherwise yield the digest of a part.
  if (in.bad()) return fail("can't read " + installer.string());
  const auto digest = hash.finish();
  if (!digest) return fail("can't compute the SHA-256 of " + installer.string());
  return InstallerFacts{installer.filename().string(), os::digest_hex(*digest), total};
}

Result<Json> with_installer_facts(std::string_view schema, Json params,
                                  const InstallerFacts& facts) {
  std::optional<InstallerFields> fields = installer_fields(schema);
  if (!fields) return fail(unknown_schema_text(schema));
  if (!params.is_object()) return fail("params must be a JSON object");
  for (std::string_view name : {fields->file, fields->sha256, fields->bytes})
    if (params.contains(name))
      return fail("params name \"" + std::string(name) +
                  "\"; orvan-sign takes it from the --installer file, leave it out");
  params[fields->file] = facts.file;
  params[fields->sha256] = facts.sha256;
  params[fields->bytes] = facts.bytes;
  return params;
}

}  // namespace orvan

// The program's side of a hand-off that ends at once, as the shell does after
// its own update: it stages the node's setup script named by its argument as
// a download would, hands it off through this system's launcher and ends.
// Exit status 0 when the hand-off answered ok.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/app_ids.hpp"
#include "install/handoff.hpp"
#include "os/crypto/crypto.hpp"
#include "os/files/file_reader.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 1;
  const std::filesystem::path script(argv[1]);
  const std::optional<std::string> bytes = orvan::os::read_file(script);
  if (!bytes) return 2;
  orvan::StagingSlot slot;
  slot.update([&](std::optional<orvan::Staged>& staged) noexcept {
    staged = orvan::Staged{std::string(orvan::kNodeId), "1.4.2", script,
                           orvan::os::sha256_hex(*bytes), bytes->size()};
  });
  const auto answer =
      orvan::update_install(slot, orvan::kNodeId, orvan::os::system_launcher(), [] {});
  return answer ? 0 : 3;
}

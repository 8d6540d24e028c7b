#include <windows.h>

#include "os/files.hpp"
#include "os/win32_owned.hpp"

namespace orvan::os {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder doesn't open, so it reads as nothing.
  const OwnedHandle file = own_file_handle(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char chunk[64 * 1024];
  while (true) {
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(chunk, got);
  }
}

}  // namespace orvan::os

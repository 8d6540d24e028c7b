#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "os/files/files.hpp"
#include "os/win32_owned.hpp"

namespace orvan::os {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Without FILE_FLAG_BACKUP_SEMANTICS a folder doesn't open, so it reads as an error.
OwnedHandle open_for_reading(const std::filesystem::path& path) {
  return own_file_handle(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads to the end, or up to `most` bytes and one more to tell that it is longer.
std::expected<std::string, OsError> read_open_file(HANDLE file, std::uint64_t most) {
  std::string bytes;
  char chunk[64 * 1024];
  while (bytes.size() <= most) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) return std::unexpected(os_error(GetLastError()));
    if (got == 0) return bytes;
    bytes.append(chunk, got);
  }
  return bytes;
}

std::expected<void, OsError> write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD take = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!WriteFile(file, bytes.data(), take, &put, nullptr)) return std::unexpected(os_error(GetLastError()));
    bytes.remove_prefix(put);
  }
  return {};
}

// A name beside the target that no other writer uses.
std::filesystem::path temporary_name_beside(const std::filesystem::path& path) {
  const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  return path.parent_path() / (L"." + path.filename().wstring() + L".partial-" + tag);
}

}  // namespace

std::expected<std::string, OsError> read_file_bytes(const std::filesystem::path& path) {
  const OwnedHandle file = open_for_reading(path);
  if (!file) return std::unexpected(os_error(GetLastError()));
  return read_open_file(file.get(), UINT64_MAX - 1);
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

namespace {

// A folder or device named by the path is refused before it is opened; the
// opened handle is checked again, since the name may change in between.
bool names_a_regular_file(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return true;  // left to the open
  return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

std::expected<FeedEnd, OsError> feed_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                  const std::function<void(std::string_view)>& consume) {
  if (!names_a_regular_file(path)) return FeedEnd::not_regular_file;
  const OwnedHandle file = open_for_reading(path);
  if (!file) return std::unexpected(os_error(GetLastError()));
  // A named pipe or a console reached through a link reads as anything but a disk file.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return FeedEnd::not_regular_file;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return std::unexpected(os_error(GetLastError()));
  if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) return FeedEnd::longer_than_limit;
  std::uint64_t total = 0;
  char piece[64 * 1024];
  while (total <= max_bytes) {
    const std::uint64_t room = max_bytes + 1 - total;  // one byte more tells a file that grew
    DWORD got = 0;
    if (!ReadFile(file.get(), piece, static_cast<DWORD>(std::min<std::uint64_t>(room, sizeof piece)), &got, nullptr))
      return std::unexpected(os_error(GetLastError()));
    if (got == 0) return FeedEnd::whole;
    total += got;
    if (total > max_bytes) return FeedEnd::longer_than_limit;
    consume(std::string_view(piece, got));
  }
  return FeedEnd::longer_than_limit;
}

std::expected<void, OsError> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = temporary_name_beside(path);
  OwnedHandle file = own_file_handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(os_error(GetLastError()));
  std::expected<void, OsError> done = write_all(file.get(), bytes);
  if (done && !FlushFileBuffers(file.get())) done = std::unexpected(os_error(GetLastError()));
  if (done && !CloseHandle(file.release())) done = std::unexpected(os_error(GetLastError()));
  file.reset();
  if (done && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    done = std::unexpected(os_error(GetLastError()));
  if (!done) DeleteFileW(temporary.c_str());
  return done;
}

}  // namespace orvan::os

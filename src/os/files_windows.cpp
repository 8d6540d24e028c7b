/*
 * Reads whole files into strings and replaces files through a temporary one, using Win32 handles.
 * The readers share one open and one read loop; the bounded reader adds checks on the handle's
 * type and size around them. Replacing writes, flushes and closes the temporary before moving it
 * over the target, so a failure up to then leaves the target's old content alone.
 */
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "os/files.hpp"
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
  // The size is tested between chunks, so the result may pass `most` by up to a chunk: with `most`
  // at 100, a first read of 65,536 bytes is returned whole. A caller with a real limit must
  // compare the size itself.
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
    // WriteFile takes a 32-bit count. Without the cap, exactly 4 GiB would be cast to 0; with it,
    // the text goes out in pieces of at most 1 GiB.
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

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const OwnedHandle file = open_for_reading(path);
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size{};
  // A file already over the limit is turned away here, before any of it is read into memory.
  if (!GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
    return std::nullopt;
  auto bytes = read_open_file(file.get(), max_bytes);
  if (!bytes || bytes->size() > max_bytes) return std::nullopt;  // failed, or grew past the limit
  return std::move(*bytes);
}

std::expected<void, OsError> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = temporary_name_beside(path);
  // CREATE_NEW fails if the name exists, and that failure returns before the cleanup below, so a
  // file made by someone else is neither overwritten nor deleted.
  OwnedHandle file = own_file_handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(os_error(GetLastError()));
  std::expected<void, OsError> done = write_all(file.get(), bytes);
  if (done && !FlushFileBuffers(file.get())) done = std::unexpected(os_error(GetLastError()));
  // release() gives up ownership first, so the handle isn't closed twice, and closing by hand lets
  // a failed close be reported.
  if (done && !CloseHandle(file.release())) done = std::unexpected(os_error(GetLastError()));
  // Closes the handle if an earlier step failed. It was opened with no sharing, so the move or the
  // delete below would fail while it stayed open.
  file.reset();
  if (done && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    done = std::unexpected(os_error(GetLastError()));
  if (!done) DeleteFileW(temporary.c_str());
  return done;
}

}  // namespace orvan::os

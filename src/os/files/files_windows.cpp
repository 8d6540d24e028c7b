#include "os/files/files.hpp"

#include "os/files/file_reader.hpp"
#include "os/files/pinned_file.hpp"
#include "os/files/replace_file.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "os/win32_last_error.hpp"
#include "os/win32_owned.hpp"

namespace orvan::os {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Without FILE_FLAG_BACKUP_SEMANTICS a folder doesn't open, so it reads as an error.
OwnedFileHandle open_for_reading(const std::filesystem::path& path) {
  return OwnedFileHandle(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::expected<void, OsError> write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD take = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!WriteFile(file, bytes.data(), take, &put, nullptr))
      return std::unexpected(os_error(last_error_code()));
    bytes.remove_prefix(put);
  }
  return {};
}

// A name beside the target that no other writer uses.
std::filesystem::path temporary_name_beside(const std::filesystem::path& path) {
  const std::wstring tag =
      std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  return path.parent_path() / (L"." + path.filename().wstring() + L".partial-" + tag);
}

// A folder or device named by the path is refused before it is opened; the
// opened handle is checked again, since the name may change in between.
bool names_a_regular_file(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return true;  // left to the open
  return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Decided on the opened file: whether the limits refuse it before any byte is read.
std::expected<std::optional<FeedEnd>, OsError> refusal(HANDLE file, const ReadLimits& limits) {
  if (!limits.regular_file_only) return std::nullopt;
  // A named pipe or a console reached through a link reads as anything but a disk file.
  if (GetFileType(file) != FILE_TYPE_DISK) return FeedEnd::not_regular_file;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return std::unexpected(os_error(last_error_code()));
  if (static_cast<std::uint64_t>(size.QuadPart) > limits.max_bytes)
    return FeedEnd::longer_than_limit;
  return std::nullopt;
}

}  // namespace

namespace {

std::expected<FeedEnd, OsError> feed_handle(HANDLE file, const ReadLimits& limits,
                                            const std::function<void(std::string_view)>& consume) {
  const auto refused = refusal(file, limits);
  if (!refused) return std::unexpected(refused.error());
  if (const std::optional<FeedEnd>& end = *refused; end.has_value()) return *end;
  std::uint64_t total = 0;
  char piece[64 * 1024];
  while (total <= limits.max_bytes) {
    // Up to one byte past the limit, to tell a file that grew.
    const std::uint64_t room =
        std::min<std::uint64_t>(limits.max_bytes - total, sizeof piece - 1) + 1;
    DWORD got = 0;
    if (!ReadFile(file, piece, static_cast<DWORD>(room), &got, nullptr))
      return std::unexpected(os_error(last_error_code()));
    if (got == 0) return FeedEnd::whole;
    total += got;
    if (total > limits.max_bytes) return FeedEnd::longer_than_limit;
    consume(std::string_view(piece, got));
  }
  return FeedEnd::longer_than_limit;
}

// Others may read while it is open, nothing more: no handle that writes, and
// no delete, rename or replace, which all need delete sharing. An open fails
// while another handle holds the file for writing.
OwnedFileHandle open_pinned(const std::filesystem::path& path) {
  return OwnedFileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::expected<FeedEnd, OsError> feed_file(const std::filesystem::path& path,
                                          const ReadLimits& limits,
                                          const std::function<void(std::string_view)>& consume) {
  if (limits.regular_file_only && !names_a_regular_file(path)) return FeedEnd::not_regular_file;
  const OwnedFileHandle file = open_for_reading(path);
  if (!file) return std::unexpected(os_error(last_error_code()));
  return feed_handle(file.get(), limits, consume);
}

struct PinnedFile::Held {
  OwnedHandle file;
  std::filesystem::path path;
};

const std::filesystem::path& PinnedFile::path() const { return held_->path; }

std::uintptr_t PinnedFile::native_handle() const {
  return reinterpret_cast<std::uintptr_t>(held_->file.get());
}

// A thread of its own holds the handle through the bound. Without a thread to
// spare the handle goes with the last owner, as it would after the bound.
void PinnedFile::keep_for(std::chrono::seconds bound) const {
  try {
    std::thread([held = held_, bound]() mutable {
      std::this_thread::sleep_for(bound);
      held.reset();
    }).detach();
  } catch (const std::system_error&) {
  }
}

std::expected<PinnedRead, OsError> pin_file(const std::filesystem::path& path,
                                            const ReadLimits& limits,
                                            const std::function<void(std::string_view)>& consume) {
  if (limits.regular_file_only && !names_a_regular_file(path))
    return PinnedRead{.end = FeedEnd::not_regular_file, .file = std::nullopt};
  OwnedHandle file = open_pinned(path);
  if (!file) return std::unexpected(os_error(last_error_code()));
  const auto end = feed_handle(file.get(), limits, consume);
  if (!end) return std::unexpected(end.error());
  if (*end != FeedEnd::whole) return PinnedRead{.end = *end, .file = std::nullopt};
  return PinnedRead{.end = FeedEnd::whole,
                    .file = PinnedFile(std::make_shared<const PinnedFile::Held>(
                        PinnedFile::Held{.file = std::move(file), .path = path}))};
}

std::expected<void, OsError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                          FileReaders /*readers*/) {
  const std::filesystem::path temporary = temporary_name_beside(path);
  OwnedFileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(os_error(last_error_code()));
  std::expected<void, OsError> done = write_all(file.get(), bytes);
  if (done && !FlushFileBuffers(file.get())) done = std::unexpected(os_error(last_error_code()));
  if (done && !CloseHandle(file.release())) done = std::unexpected(os_error(last_error_code()));
  file.reset();
  if (done && !MoveFileExW(temporary.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    done = std::unexpected(os_error(last_error_code()));
  if (!done) DeleteFileW(temporary.c_str());
  return done;
}

}  // namespace orvan::os

#include "os/files/paths.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "os/os_error.hpp"
#include "os/win32_last_error.hpp"
#include "os/win32_owned.hpp"

namespace orvan::os {

Result<std::filesystem::path> local_app_data_folder() {
  wchar_t* raw = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  const Win32Owned<void*, CoTaskMemFree> owned(raw);
  if (FAILED(result) || raw == nullptr) {
    return fail("no local application-data folder is known: " + os_error_text(result));
  }
  return std::filesystem::path(raw);
}

Result<std::filesystem::path> temp_folder() {
  // MAX_PATH + 1 is the most GetTempPathW ever writes, NUL included.
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return fail(os_error_text(last_error_code()));
  // The answer ends in a backslash; a folder's own name doesn't, except a drive's root.
  std::wstring_view folder(buffer, length);
  if (folder.size() > 3 && folder.ends_with(L'\\')) folder.remove_suffix(1);
  return std::filesystem::path(folder);
}

std::optional<std::filesystem::path> final_path_of_file(const std::filesystem::path& path) {
  const OwnedFileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length =
      GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= buffer.size()) {  // too small: the answer is the size needed, NUL included
    buffer.resize(length);
    length = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  buffer.resize(length);
  // The plain form: \\?\C:\x becomes C:\x, \\?\UNC\server\share becomes \\server\share.
  std::wstring_view text = buffer;
  if (text.starts_with(L"\\\\?\\UNC\\"))
    return std::filesystem::path(L"\\\\" + std::wstring(text.substr(8)));
  if (text.starts_with(L"\\\\?\\")) text.remove_prefix(4);
  return std::filesystem::path(text);
}

}  // namespace orvan::os

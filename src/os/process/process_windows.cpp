// Process creation on Windows: CreateProcessW with the caller's flags, the
// environment, current folder and inheritable handles of this process, and
// both handles of the new process closed at once.
#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "base/utf.hpp"
#include "os/files/path_join.hpp"
#include "os/os_error.hpp"
#include "os/process/process.hpp"
#include "os/win32_last_error.hpp"
#include "os/win32_owned.hpp"

namespace orvan::os {
namespace {

std::wstring wide_from_utf8(std::string_view utf8) {
  const std::u16string units = utf8_to_utf16(utf8_with_replacements(utf8)).value_or(u"");
  return std::wstring(units.begin(), units.end());
}

// A folder the system reports through a "give me the path" call, or nothing.
template <class Call>
std::filesystem::path system_folder(Call call) {
  std::vector<wchar_t> buffer(32768);
  const UINT length = call(buffer.data(), static_cast<UINT>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return {};
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

std::filesystem::path own_folder() {
  return system_folder([](wchar_t* buffer, UINT size) {
           return static_cast<UINT>(GetModuleFileNameW(nullptr, buffer, size));
         })
      .parent_path();
}

std::vector<std::filesystem::path> search_folders() {
  std::vector<std::filesystem::path> folders = {own_folder(), system_folder(GetSystemDirectoryW),
                                                system_folder(GetWindowsDirectoryW)};
  std::vector<wchar_t> path(32768);
  const DWORD length =
      GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
  if (length > 0 && length < path.size()) {
    const auto listed =
        split_search_path(path_to_utf8_lossy(std::wstring(path.data(), length)), ';');
    folders.insert(folders.end(), listed.begin(), listed.end());
  }
  return folders;
}

bool is_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

Result<std::filesystem::path> program_path(const StartRequest& request) {
  if (request.target != StartRequest::Target::system_program) return request.program;
  auto found = search_program(path_to_utf8_lossy(request.program) + ".exe", search_folders(),
                              is_regular_file);
  if (!found) return fail(kProgramNotFound);
  return *found;
}

class WindowsLauncher final : public ProcessLauncher {
 public:
  Status start(const StartRequest& request) const override {
    auto program = program_path(request);
    if (!program) return fail(program.error());
    std::wstring command_line =
        wide_from_utf8(windows_command_line(path_to_utf8_lossy(*program), request.arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        request.flags | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                        &created))
      return fail(os_error_text(last_error_code()));
    // Never waited for: both handles go at once.
    const OwnedHandle process(created.hProcess);
    const OwnedHandle thread(created.hThread);
    return {};
  }
};

}  // namespace

const ProcessLauncher& system_launcher() {
  static const WindowsLauncher launcher;
  return launcher;
}

}  // namespace orvan::os

// Process creation on Windows: CreateProcessW with the caller's flags, the
// environment, current folder and inheritable handles of this process, and
// both handles of the new process closed at once.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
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

// Text for the system exactly as given, or nothing: a byte that isn't UTF-8
// is never replaced on the way.
std::optional<std::wstring> wide_exactly(std::string_view utf8) {
  const std::optional<std::u16string> units = utf8_to_utf16(utf8);
  if (!units) return std::nullopt;
  return std::wstring(units->begin(), units->end());
}

// The folders of PATH as the system gives them, split in UTF-16, so that no
// folder is turned into another on the way.
std::vector<std::filesystem::path> split_wide_search_path(std::wstring_view list) {
  std::vector<std::filesystem::path> folders;
  while (true) {
    const auto end = list.find(L';');
    folders.emplace_back(list.substr(0, end));
    if (end == std::wstring_view::npos) return folders;
    list.remove_prefix(end + 1);
  }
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
    const auto listed = split_wide_search_path(std::wstring_view(path.data(), length));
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
  const std::optional<std::string> name = path_to_argument(request.program);
  if (!name) return fail(kArgumentNotIntact);
  auto found = search_program(*name + ".exe", search_folders(), is_regular_file);
  if (!found) return fail(kProgramNotFound);
  return *found;
}

// The new process gets a handle of its own on a pinned file, closed when it
// ends: the file stays pinned while it runs, also after this process is gone
// (the shell ends right after starting its own installer). A process that
// ended already needs none.
void give_pin(const PinnedFile& pinned, HANDLE process) {
  // The platform-free header carries the HANDLE as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr) a HANDLE back from its integer
  const auto file = reinterpret_cast<HANDLE>(pinned.native_handle());
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), file, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
}

class WindowsLauncher final : public ProcessLauncher {
 public:
  Status start(const StartRequest& request) const override {
    auto program = program_path(request);
    if (!program) return fail(program.error());
    // The program in the system's own form, quoted; Windows names hold no double quote.
    const std::optional<std::wstring> arguments =
        wide_exactly(windows_argument_list(request.arguments));
    if (!arguments) return fail(kArgumentNotIntact);
    std::wstring command_line = L'"' + program->native() + L'"' + *arguments;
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
    if (request.pinned != nullptr) give_pin(*request.pinned, process.get());
    return {};
  }
};

}  // namespace

const ProcessLauncher& system_launcher() {
  static const WindowsLauncher launcher;
  return launcher;
}

}  // namespace orvan::os

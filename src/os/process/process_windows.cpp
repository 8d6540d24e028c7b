// Process creation on Windows: CreateProcessW with the caller's flags, the
// environment and current folder of this process, the standard handles and a
// pinned file's handle as the only ones inherited, and both handles of the new
// process closed at once.
#include "os/process/process.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf.hpp"
#include "os/files/path_join.hpp"
#include "os/os_error.hpp"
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
  // A length that reaches the buffer size means the path didn't fit, so it counts as no answer.
  // The empty path returned is later skipped by search_program.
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

// Taking an error code keeps an unreadable folder from throwing; it just counts as holding no such
// file.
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

// Whether this process's handle is one a child may inherit.
bool inheritable(HANDLE handle) {
  DWORD flags = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

// The one handle a started program inherits beyond the standard handles: its
// own on a pinned file, closed when it ends. It keeps the file pinned while
// that program runs, also after this process is gone (the shell ends right
// after starting its own installer), and the program passes it on to what it
// starts with inheritance: `cmd /C start` to the interpreter of the script,
// which reads the script by its path for as long as it runs. Only the copy
// made for this start is inheritable, and only for the moment of it.
Result<OwnedHandle> inheritable_pin(const PinnedFile& pinned) {
  // The platform-free header carries the HANDLE as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr) a HANDLE back from its integer
  const auto file = reinterpret_cast<HANDLE>(pinned.native_handle());
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return fail(os_error_text(last_error_code()));
  return OwnedHandle(copy);
}

// What a new process inherits, named one by one: the standard handles this
// process has as inheritable ones, and the pin. Nothing else this process
// holds inheritable (a command host's pipes, another library's handles)
// reaches an installer.
class InheritedHandles {
 public:
  explicit InheritedHandles(HANDLE pin) {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
      add(GetStdHandle(which));
    add(pin);
  }
  ~InheritedHandles() {
    if (initialized_) DeleteProcThreadAttributeList(list());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  // Fills in the list that `startup` hands CreateProcessW; the system's error
  // when it can't. Nothing to inherit leaves `startup` without a list.
  Status attach(STARTUPINFOEXW& startup) {
    if (handles_.empty()) return {};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size))
      return fail(os_error_text(last_error_code()));
    initialized_ = true;
    if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return fail(os_error_text(last_error_code()));
    startup.lpAttributeList = list();
    return {};
  }
  bool any() const { return !handles_.empty(); }

 private:
  void add(HANDLE handle) {
    if (inheritable(handle) && std::ranges::find(handles_, handle) == handles_.end())
      handles_.push_back(handle);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  bool initialized_ = false;
};

// How long a start waits for a program that only starts another (`cmd /C
// start`) to have done so: moments, unless the machine is very busy.
constexpr DWORD kRelayWaitMs = 30'000;

// Gives every process still in `job` but `relay` a handle of its own on the
// pinned file, closed when it ends: the interpreter that `start` opened for
// a script reads it by its path for as long as it runs, and `start` doesn't
// pass on what it inherited. A process is named by its id, so the handle is
// given only once the process opened by that id is seen to be in the job.
void pin_in_job(HANDLE job, DWORD relay, HANDLE file) {
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[255];
  } ids{};
  ids.list.NumberOfAssignedProcesses = 256;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
    return;
  const std::span<const ULONG_PTR> listed(ids.list.ProcessIdList,
                                          std::min<DWORD>(ids.list.NumberOfProcessIdsInList, 256));
  for (const ULONG_PTR id : listed) {
    if (id == relay) continue;
    const OwnedHandle process(
        OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(id)));
    BOOL member = FALSE;
    if (!process || !IsProcessInJob(process.get(), job, &member) || !member) continue;
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), file, process.get(), &copy, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  }
}

// A program that relays is created suspended in a job of its own, so that
// whatever it starts is found in that job once it has ended. Nothing is
// limited: the job's processes keep running after the job handle is gone.
Result<OwnedHandle> join_new_job(HANDLE process) {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job || !AssignProcessToJobObject(job.get(), process))
    return fail(os_error_text(last_error_code()));
  return job;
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
    OwnedHandle pin;
    if (request.pinned != nullptr) {
      auto copy = inheritable_pin(*request.pinned);
      if (!copy) return fail(copy.error());
      pin = std::move(*copy);
    }
    InheritedHandles inherited(pin.get());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    if (Status listed = inherited.attach(startup); !listed) return listed;
    const bool relay = request.relays && request.pinned != nullptr;
    const DWORD flags = request.flags | CREATE_UNICODE_ENVIRONMENT |
                        (inherited.any() ? EXTENDED_STARTUPINFO_PRESENT : 0) |
                        (relay ? CREATE_SUSPENDED : 0);
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr,
                        inherited.any() ? TRUE : FALSE, flags, nullptr, nullptr,
                        &startup.StartupInfo, &created))
      return fail(os_error_text(last_error_code()));
    // Never waited for, but for a relay's moment: both handles go at once.
    const OwnedHandle process(created.hProcess);
    const OwnedHandle thread(created.hThread);
    if (!relay) return {};
    auto job = join_new_job(process.get());
    if (!job) {
      TerminateProcess(process.get(), 1);
      return fail(job.error());
    }
    ResumeThread(thread.get());
    WaitForSingleObject(process.get(), kRelayWaitMs);
    pin_in_job(job->get(), created.dwProcessId, pin.get());
    return {};
  }
};

}  // namespace

// Built on the first call and kept until the process ends, so callers may hold on to the
// reference.
const ProcessLauncher& system_launcher() {
  static const WindowsLauncher launcher;
  return launcher;
}

}  // namespace orvan::os

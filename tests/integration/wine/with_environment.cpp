// Runs a program with environment variables set from inside Windows: Wine
// fills USERPROFILE, LOCALAPPDATA, ProgramFiles, TEMP and a few others from
// its registry whatever the Unix environment says, so a test hands them over
// under other names and this program puts them in place.
//
//   ORVAN_SET_<NAME>=<value>   sets <NAME> to <value>
//   ORVAN_UNSET=<NAME>;<NAME>  removes these
//
//   with_environment.exe PROGRAM [ARG...]
//
// The rest of the command line reaches PROGRAM as written; the standard
// handles are passed on, and the exit status is PROGRAM's.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::wstring_view kSetPrefix = L"ORVAN_SET_";
constexpr wchar_t kUnsetList[] = L"ORVAN_UNSET";
constexpr int kStartAttempts = 3;
constexpr DWORD kStartRetryPauseMs = 250;

struct HandleClose {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleClose>;

struct EnvironmentBlockFree {
  void operator()(wchar_t* block) const noexcept { FreeEnvironmentStringsW(block); }
};

// Every NAME=value pair of this process's environment, copied out of the block.
std::vector<std::wstring> environment_entries() {
  const std::unique_ptr<wchar_t, EnvironmentBlockFree> block(GetEnvironmentStringsW());
  std::vector<std::wstring> entries;
  for (const wchar_t* entry = block.get(); entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1)
    entries.emplace_back(entry);
  return entries;
}

void apply_settings() {
  for (const std::wstring& entry : environment_entries()) {
    if (!entry.starts_with(kSetPrefix)) continue;
    const auto equals = entry.find(L'=', kSetPrefix.size());
    if (equals == std::wstring::npos) continue;
    const std::wstring name = entry.substr(kSetPrefix.size(), equals - kSetPrefix.size());
    SetEnvironmentVariableW(name.c_str(), entry.c_str() + equals + 1);
    SetEnvironmentVariableW(entry.substr(0, equals).c_str(), nullptr);
  }
}

void apply_removals() {
  std::vector<wchar_t> list(32768);
  const DWORD length =
      GetEnvironmentVariableW(kUnsetList, list.data(), static_cast<DWORD>(list.size()));
  if (length == 0 || length >= list.size()) return;
  std::wstring_view names(list.data(), length);
  while (!names.empty()) {
    const auto end = names.find(L';');
    const std::wstring name(names.substr(0, end));
    if (!name.empty()) SetEnvironmentVariableW(name.c_str(), nullptr);
    names.remove_prefix(end == std::wstring_view::npos ? names.size() : end + 1);
  }
  SetEnvironmentVariableW(kUnsetList, nullptr);
}

// The command line after this program's own name, which ends at the closing
// quote when it starts with one and at the first blank otherwise.
std::wstring rest_of_command_line() {
  std::wstring_view line = GetCommandLineW();
  std::size_t end = 0;
  if (line.starts_with(L'"')) {
    end = line.find(L'"', 1);
    end = end == std::wstring_view::npos ? line.size() : end + 1;
  } else {
    end = line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = line.size();
  }
  line.remove_prefix(end);
  while (line.starts_with(L' ') || line.starts_with(L'\t')) line.remove_prefix(1);
  return std::wstring(line);
}

HANDLE inheritable_standard_handle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

}  // namespace

int main() {
  std::wstring command = rest_of_command_line();
  if (command.empty()) {
    std::fputs("usage: with_environment PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  apply_settings();
  apply_removals();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable_standard_handle(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable_standard_handle(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable_standard_handle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION created{};
  // Wine on busy cores has now and then failed to start a program that is
  // there; the program is tried twice more before the failure is reported.
  DWORD error = 0;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (attempt > 0) Sleep(kStartRetryPauseMs);
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       nullptr, nullptr, &startup, &created)) {
      error = 0;
      break;
    }
    error = GetLastError();
  }
  if (error != 0) {
    std::fprintf(stderr, "with_environment: could not start the program (error %lu)\n", error);
    return 127;
  }
  const OwnedHandle process(created.hProcess);
  const OwnedHandle thread(created.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.get(), &status);
  return static_cast<int>(status);
}

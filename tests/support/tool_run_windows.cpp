#include "support/tool_run.hpp"

#include <windows.h>
#include <aclapi.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace orvan::test {

namespace {

// The SID of the user this process runs as.
std::vector<std::byte> current_user() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::byte> user(size);
  const bool ok = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  if (!ok) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  std::vector<std::byte> copy(GetLengthSid(sid));
  CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
  return copy;
}

}  // namespace

std::string process_tag() { return std::to_string(GetCurrentProcessId()); }

ToolRun run_program(const std::filesystem::path& program, const std::string& arguments,
                    bool with_errors) {
  // Started directly, not through cmd: under Wine on busy cores cmd has been
  // seen not to find a program that is there ("Can't recognize", 9009).
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  if (!CreatePipe(&reader, &writer, &inherited, 0)) return {-1, ""};
  const std::unique_ptr<void, BOOL (*)(HANDLE)> read_end(reader, CloseHandle);
  std::unique_ptr<void, BOOL (*)(HANDLE)> write_end(writer, CloseHandle);
  SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
  const std::unique_ptr<void, BOOL (*)(HANDLE)> nothing(
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr),
      CloseHandle);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = writer;
  startup.hStdError = with_errors ? writer : nothing.get();
  // The line as a shell would pass it: the program by its full path, quoted,
  // then the arguments as written (in the code page narrow text is in).
  const std::string line =
      "\"" + std::filesystem::absolute(program).make_preferred().string() + "\" " + arguments;
  std::wstring command(
      static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, line.c_str(), -1, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_ACP, 0, line.c_str(), -1, command.data(),
                      static_cast<int>(command.size()));
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &started))
    return {-1, ""};
  const std::unique_ptr<void, BOOL (*)(HANDLE)> process(started.hProcess, CloseHandle);
  CloseHandle(started.hThread);
  write_end.reset();  // the child's copy is the only writer left
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return {-1, out};
  // The tool writes CRLF line ends, read back as LF.
  for (auto at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at + 1))
    out.erase(at, 1);
  return {static_cast<int>(code), out};
}

// Owner only: every entry of the file's DACL allows this user, the file's
// owner, or the system itself (SYSTEM can read every file on Windows anyway,
// and Wine lists it on every file); nobody else, Everyone and Users included.
bool is_owner_only(const std::filesystem::path& file) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> owned(descriptor, LocalFree);
  const std::vector<std::byte> user = current_user();
  if (dacl == nullptr || user.empty() || !EqualSid(owner, const_cast<std::byte*>(user.data())))
    return false;  // no DACL at all would mean access for everybody
  bool user_allowed = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return false;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denials take nothing away
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (EqualSid(sid, const_cast<std::byte*>(user.data()))) {
      user_allowed = true;
    } else if (!IsWellKnownSid(sid, WinLocalSystemSid)) {
      return false;
    }
  }
  return user_allowed;
}

}  // namespace orvan::test

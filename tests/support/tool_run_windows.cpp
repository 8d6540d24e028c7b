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
  // cmd.exe runs the line: the program by its full Windows path, quoted.
  const std::string path = std::filesystem::absolute(program).make_preferred().string();
  // Text mode: the tool writes CRLF line ends, read back as LF.
  // cmd /C drops the outer quotes of the whole line, so the line gets a pair of its own.
  std::string command = "\"\"" + path + "\" " + arguments + (with_errors ? " 2>&1\"" : " 2>NUL\"");
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::_popen(command.c_str(), "r"), ::_pclose);
  if (!pipe) return {-1, ""};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return {::_pclose(pipe.release()), out};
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

#include "os/environment.hpp"

#include <windows.h>

#include <vector>

#include "base/utf.hpp"
#include "os/win32_text.hpp"

namespace orvan::os {
namespace {

// The variable read as UTF-16, the form Windows keeps it in; the narrow
// environment would have been through the ANSI code page already.
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> variable(std::string_view name) const override {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    const auto wide_name = utf8_to_utf16(name);
    if (!wide_name) return std::nullopt;
    const std::wstring key = wide(*wide_name);
    std::vector<wchar_t> buffer(64);
    while (true) {
      SetLastError(ERROR_SUCCESS);
      const DWORD got =
          GetEnvironmentVariableW(key.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
      if (got == 0) {
        // 0 is also the length of a variable set to the empty text.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      // Too small: the answer is the size needed, NUL included. The value may
      // change between calls, so ask again with that size.
      if (got >= buffer.size()) {
        buffer.resize(got);
        continue;
      }
      return utf16_to_utf8(utf16_view(buffer.data(), got));
    }
  }
};

}  // namespace

const Environment& system_environment() {
  static const ProcessEnvironment environment;
  return environment;
}

}  // namespace orvan::os

#include "shell/webview2/hresult_text.hpp"

#include <cstdio>

#include "os/os_error.hpp"

namespace orvan::shell::webview2 {

std::string describe_hresult(HRESULT result) {
  char code[24];
  std::snprintf(code, sizeof code, "(error 0x%08lX)", static_cast<unsigned long>(result));
  // Failures that wrap a Win32 error number read as that error.
  if (HRESULT_FACILITY(result) == FACILITY_WIN32)
    return os::os_error_text(HRESULT_CODE(result)) + " " + code;
  return code;
}

}  // namespace orvan::shell::webview2

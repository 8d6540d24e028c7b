// A DLL named like the WebView2 loader, planted where a search path would
// find it: if it is ever loaded, it leaves a marker file (the path in
// ORVAN_PLANTED_MARKER) behind.
#include <windows.h>

#include <cstdio>

namespace {

void leave_marker() {
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"ORVAN_PLANTED_MARKER", path, MAX_PATH) == 0) return;
  HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT
    __stdcall GetAvailableCoreWebView2BrowserVersionString(const wchar_t*, wchar_t** version) {
  leave_marker();
  *version = nullptr;
  return E_FAIL;
}

extern "C" __declspec(dllexport) HRESULT
    __stdcall CreateCoreWebView2EnvironmentWithOptions(const wchar_t*, const wchar_t*, void*,
                                                       void*) {
  leave_marker();
  return E_FAIL;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) leave_marker();
  return TRUE;
}

// A WebView2 loader whose runtime is there but never answers: it names a
// version, takes every environment request and never completes one, as a
// runtime blocked by a policy or a scanner does.
#include <windows.h>
#include <objbase.h>

#include <cstring>

extern "C" __declspec(dllexport) HRESULT
    __stdcall GetAvailableCoreWebView2BrowserVersionString(const wchar_t*, wchar_t** version) {
  constexpr wchar_t kVersion[] = L"144.0.3719.77";
  *version = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof kVersion));
  if (*version == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*version, kVersion, sizeof kVersion);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT
    __stdcall CreateCoreWebView2EnvironmentWithOptions(const wchar_t*, const wchar_t*, void*,
                                                       void*) {
  return S_OK;  // and the completion never comes
}

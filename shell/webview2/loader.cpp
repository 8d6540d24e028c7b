// The WebView2 loader DLL beside the program, loaded by its full path.
#include "shell/webview2/loader.hpp"

#include <filesystem>
#include <string>

#include "os/os_error.hpp"
#include "os/win32_last_error.hpp"
#include "os/win32_owned.hpp"
#include "shell/webview2/com_ptr.hpp"
#include "shell/webview2/hresult_text.hpp"
#include "shell/webview2/wide_text.hpp"

namespace orvan::shell::webview2 {
namespace {

constexpr wchar_t kLoaderFile[] = L"WebView2Loader.dll";

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

using OwnedModule = os::Win32Owned<HMODULE, FreeLibrary>;

// Keeps the DLL loaded together with the two entry points taken from it. Both pointers lead into
// the module's code, so they are valid only while module_ is held.
class LoaderEnvironmentMaker final : public EnvironmentMaker {
 public:
  LoaderEnvironmentMaker(OwnedModule module, CreateEnvironment create, BrowserVersion version)
      : module_(std::move(module)), create_(create), version_(version) {}

  Status find_runtime() override {
    LPWSTR version = nullptr;
    const HRESULT result = version_(nullptr, &version);
    // Owned before the result is looked at, so the text is freed on every way out.
    const CoTaskText owned(version);
    if (FAILED(result)) return fail(describe_runtime_failure(result));
    // A call that succeeds but names no version counts as no runtime, and is given the code that
    // describe_runtime_failure words as "not installed".
    if (!owned || *owned == L'\0')
      return fail(describe_runtime_failure(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
    return {};
  }

  HRESULT create_environment(
      const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) override {
    // The null browser folder matches the one find_runtime passes, so both calls look for the same
    // installed runtime. The returned result only tells whether the work was started; the
    // environment itself arrives through done.
    return create_(nullptr, user_data_folder.c_str(), options, done);
  }

 private:
  OwnedModule module_;
  CreateEnvironment create_;
  BrowserVersion version_;
};

Result<std::filesystem::path> program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return fail("the program's own path is unknown: " + os::os_error_text(os::last_error_code()));
    // A path that fits is reported without its terminator, so its length is below the buffer size;
    // a cut-off one reports the full size. With 260 characters of room, a 259-character path is
    // accepted and a longer one goes round again.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    // Doubling from 260 gives 520, 1040 and so on up to 33280, the first size past this limit; a
    // path that doesn't fit there ends the loop.
    if (path.size() >= 32768) return fail("the program's own path is too long");
    path.resize(path.size() * 2);
  }
}

// GetProcAddress answers a generic pointer; the loader's exports have these types.
template <class Function>
Function entry_point(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(  // NOLINT(bugprone-casting-through-void) exported C function
      reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::string describe_runtime_failure(HRESULT result) {
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    return "the Microsoft Edge WebView2 Runtime is not installed";
  return "the Microsoft Edge WebView2 Runtime can't be used: " + describe_hresult(result);
}

Result<std::unique_ptr<EnvironmentMaker>> load_loader_beside_program() {
  auto folder = program_folder();
  if (!folder) return fail(folder.error());
  const std::wstring path = (*folder / kLoaderFile).wstring();
  // Asked before loading, so an absent file gets its own message instead of the general loading
  // error.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return fail("WebView2Loader.dll is missing beside the program");
  // A full path and only the system folder for what it needs in turn: no
  // search path, current folder or PATH entry is ever asked.
  OwnedModule module(LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module)
    return fail("WebView2Loader.dll beside the program can't be loaded: " +
                os::os_error_text(os::last_error_code()));
  auto create =
      entry_point<CreateEnvironment>(module.get(), "CreateCoreWebView2EnvironmentWithOptions");
  auto version =
      entry_point<BrowserVersion>(module.get(), "GetAvailableCoreWebView2BrowserVersionString");
  // Checked before the maker exists, so its methods can call both pointers without testing them.
  // On this return the module's owner unloads the DLL again.
  if (create == nullptr || version == nullptr)
    return fail("WebView2Loader.dll beside the program is not a WebView2 loader");
  // Ownership of the DLL moves into the maker, which keeps it loaded until the maker is destroyed.
  return std::unique_ptr<EnvironmentMaker>(
      std::make_unique<LoaderEnvironmentMaker>(std::move(module), create, version));
}

}  // namespace orvan::shell::webview2

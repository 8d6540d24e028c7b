/*
 * Holds the settings a web view environment is created with and answers them through the SDK's COM
 * options interface. make_environment_options moves the settings into a new reference-counted
 * object; its getters then hand out each text as a fresh copy for the caller to free, and its
 * setters replace the stored value. A text that was never set is kept apart from an empty one and
 * travels as a null pointer in both directions.
 */
#include "shell/webview2/environment_options.hpp"

#include <cstring>
#include <optional>

#include "shell/webview2/com_object.hpp"

namespace orvan::shell::webview2 {
namespace {

// Text that may be unset, which the SDK's own options answer with null.
HRESULT copy_out_unless_unset(const std::optional<std::wstring>& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  if (!text) {
    *out = nullptr;
    return S_OK;
  }
  return copy_out(*text, out);
}

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(EnvironmentSettings settings)
      : target_version_(std::move(settings.target_compatible_browser_version)) {
    // Empty arguments leave the field unset, so the getter answers null instead of an empty
    // string. The target version is stored as given, even when empty.
    if (!settings.additional_browser_arguments.empty())
      browser_arguments_ = std::move(settings.additional_browser_arguments);
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out_unless_unset(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return assign(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out_unless_unset(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    return assign(language_, value);
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out_unless_unset(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return assign(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  ~EnvironmentOptions() override = default;
  // Only the first option set: the newer ones keep their defaults.
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions);
  }

  // As the SDK's: null unsets, any other text (the empty one too) is kept.
  static HRESULT assign(std::optional<std::wstring>& field, LPCWSTR value) {
    if (value == nullptr) field.reset();
    else field = value;
    return S_OK;
  }

  std::optional<std::wstring> browser_arguments_;  // unset: none
  std::optional<std::wstring> language_;           // unset: the system's
  std::optional<std::wstring> target_version_;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // The terminator is counted and copied too: "abc" takes 4 wide characters, 8 bytes with Windows'
  // 2-byte wchar_t.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  // *out is already null here, so the caller is left with nothing to free.
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentSettings settings) {
  // The object starts with one reference and this ComPtr constructor adds none, so the count stays
  // exact and the last Release deletes it.
  return ComPtr<ICoreWebView2EnvironmentOptions>(new EnvironmentOptions(std::move(settings)));
}

}  // namespace orvan::shell::webview2

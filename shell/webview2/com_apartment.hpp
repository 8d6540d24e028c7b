#pragma once
// COM on the calling thread as a single-threaded apartment, for as long as
// the guard lives: every WebView2 object is made and used on that thread.
#include <objbase.h>

#include <memory>

#include "base/result.hpp"

namespace orvan::shell::webview2 {

class ComApartment {
 public:
  static Result<std::unique_ptr<ComApartment>> enter() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (result == RPC_E_CHANGED_MODE)
      return fail("COM is in a multi-threaded apartment on the window's thread");
    if (FAILED(result)) return fail("COM can't be started on the window's thread");
    return std::unique_ptr<ComApartment>(new ComApartment());
  }
  ~ComApartment() { CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  ComApartment() = default;
};

}  // namespace orvan::shell::webview2

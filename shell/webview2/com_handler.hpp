#pragma once
// WebView2's completion and event handlers made from a function: each
// handler interface has one Invoke, implemented here by calling the
// function. Nothing is thrown back into the caller: a function that throws
// is noted on stderr and its call answers E_FAIL.
#include <objbase.h>

#include <functional>
#include <utility>

#include "shell/guarded_task.hpp"
#include "shell/webview2/com_object.hpp"
#include "shell/webview2/com_ptr.hpp"

namespace orvan::shell::webview2 {

template <class Method>
struct InvokeSignature;
template <class Interface, class... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  using Function = std::function<HRESULT(Args...)>;
};

template <class Interface, class Function>
class Handler;

template <class Interface, class... Args>
class Handler<Interface, std::function<HRESULT(Args...)>> final : public ComObject<Interface> {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> function)
      : iid_(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    HRESULT result = E_FAIL;
    run_guarded("a web view handler", [&] { result = function_(args...); });
    return result;
  }

 private:
  ~Handler() override = default;
  bool answers(REFIID iid) const override { return IsEqualIID(iid, iid_); }

  const IID& iid_;
  std::function<HRESULT(Args...)> function_;
};

// A handler of Interface (whose IID is iid) that calls function.
template <class Interface, class Function>
ComPtr<Interface> make_handler(const IID& iid, Function function) {
  using Signature = typename InvokeSignature<decltype(&Interface::Invoke)>::Function;
  return ComPtr<Interface>(new Handler<Interface, Signature>(iid, Signature(std::move(function))));
}

}  // namespace orvan::shell::webview2

#pragma once
// Owners for what COM hands out: a reference on an interface, and text the
// callee allocated with CoTaskMemAlloc. WRL's ComPtr is not in mingw-w64.
#include <objbase.h>

#include <memory>
#include <string>
#include <utility>

namespace orvan::shell::webview2 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller holds.
  explicit ComPtr(T* pointer) noexcept : pointer_(pointer) {}
  ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // A new reference on an object the caller does not own.
  static ComPtr add_ref(T* pointer) noexcept {
    if (pointer != nullptr) pointer->AddRef();
    return ComPtr(pointer);
  }

  T* get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  // For an out-parameter: drops what is held and lets the callee fill it.
  T** put() noexcept {
    reset();
    return &pointer_;
  }
  void reset() noexcept {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }

  // The object's interface U (by its IID), or nothing when it has none.
  template <class U>
  ComPtr<U> query(const IID& iid) const noexcept {
    ComPtr<U> other;
    if (pointer_ != nullptr) pointer_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* pointer_ = nullptr;
};

struct CoTaskMemFreer {
  void operator()(wchar_t* text) const noexcept { CoTaskMemFree(text); }
};
// Text an interface returned through an LPWSTR* out-parameter.
using CoTaskText = std::unique_ptr<wchar_t, CoTaskMemFreer>;

// Reads such text into an owner; nothing when the call failed or gave none.
template <class Call>
CoTaskText take_text(Call&& call) {
  LPWSTR text = nullptr;
  if (FAILED(std::forward<Call>(call)(&text))) {
    CoTaskMemFree(text);
    return nullptr;
  }
  return CoTaskText(text);
}

}  // namespace orvan::shell::webview2

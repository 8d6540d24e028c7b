#pragma once
// IUnknown for the COM objects this program makes itself (handlers, the
// environment options): made with new and one reference, gone at the last
// Release; it answers IUnknown and each interface answers() names.
#include <objbase.h>

#include <atomic>

namespace orvan::shell::webview2 {

template <class Interface>
class ComObject : public Interface {
 public:
  // Reached only through the last Release: the objects are made with new and
  // handed out with their one reference.
  virtual ~ComObject() = default;
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || answers(iid)) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual bool answers(REFIID iid) const = 0;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace orvan::shell::webview2

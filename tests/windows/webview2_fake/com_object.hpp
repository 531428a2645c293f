#pragma once

// Reference counting and QueryInterface for the runtime's objects: each implements one chain of
// interfaces (ICoreWebView2 ... ICoreWebView2_22), so every interface of the chain is the same
// pointer.

#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <utility>

#include "adaptor/webview2/com.hpp"

namespace velmo::test_runtime {

template <typename Base, const IID&... Iids>
class ComObject : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) {
      return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || (IsEqualIID(iid, Iids) || ...)) {
      *out = static_cast<Base*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A new object, owned by the returned pointer.
template <typename T, typename... Args>
velmo::webview2::ComPtr<T> make_object(Args&&... args) {
  return velmo::webview2::ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace velmo::test_runtime

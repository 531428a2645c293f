#pragma once

// Owners for COM objects, and COM objects made from callables: the engine's completion and
// event handlers are one-method interfaces (Invoke), so one template serves them all.

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace velmo::webview2 {

// Holds one reference to a COM object and releases it when done.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  static ComPtr adopt(T* raw) {
    ComPtr owner;
    owner.ptr_ = raw;
    return owner;
  }
  // Adds a reference of its own.
  static ComPtr retain(T* raw) {
    if (raw) {
      raw->AddRef();
    }
    return adopt(raw);
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) {
      ptr_->AddRef();
    }
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(ptr_, nullptr)) {
      old->Release();
    }
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // The out-parameter of a call that returns a new reference; what was held is released.
  T** put() {
    reset();
    return &ptr_;
  }
  // The object as another of its interfaces; empty when it has none.
  template <typename U>
  ComPtr<U> query(REFIID iid) const {
    ComPtr<U> other;
    if (ptr_ && FAILED(ptr_->QueryInterface(iid, reinterpret_cast<void**>(other.put())))) {
      other.reset();
    }
    return other;
  }

 private:
  T* ptr_ = nullptr;
};

template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Callback;

// A COM object of a one-method handler interface whose Invoke calls `function`.
template <typename Interface, typename Owner, typename... Args>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public Interface {
 public:
  Callback(REFIID iid, std::function<HRESULT(Args...)> function)
      : iid_(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) {
      return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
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
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return function_ ? function_(args...) : S_OK;
  }

 private:
  IID iid_;
  std::function<HRESULT(Args...)> function_;
  std::atomic<ULONG> references_{1};
};

// make_callback<ICoreWebView2FooEventHandler>(IID_ICoreWebView2FooEventHandler, lambda): the
// handler, owned by the returned pointer; whoever it is given to takes references of its own.
template <typename Interface, typename Function>
ComPtr<Interface> make_callback(REFIID iid, Function&& function) {
  return ComPtr<Interface>::adopt(new Callback<Interface>(iid, std::forward<Function>(function)));
}

// A string allocated with CoTaskMemAlloc, as every LPWSTR the engine returns; freed when done.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }

  // The out-parameter of a call that returns a new string.
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  // Empty for a null string.
  std::wstring_view view() const { return text_ ? std::wstring_view(text_) : std::wstring_view(); }

 private:
  LPWSTR text_ = nullptr;
};

// Gives the caller of a property getter a CoTaskMemAlloc copy of `text`, which it frees.
inline HRESULT co_task_copy(std::wstring_view text, LPWSTR* out) {
  if (!out) {
    return E_POINTER;
  }
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  *out = copy;
  if (!copy) {
    return E_OUTOFMEMORY;
  }
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  return S_OK;
}

// "<the system's description> (0x8007xxxx)" for a failed call's result.
std::string hresult_text(HRESULT result);

}  // namespace velmo::webview2

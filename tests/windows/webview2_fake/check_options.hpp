/*
 * Implements by hand the COM objects that describe a WebView2 environment: an options object and
 * the custom scheme registration it hands out. The answers are fixed, so the getters return
 * constants and every setter returns E_NOTIMPL. Callers start from make_options, reach the scheme
 * list by querying the options for ICoreWebView2EnvironmentOptions4, and release what they
 * receive.
 */
#pragma once

// The environment options the runtime check hands to the loader: a language and one custom
// scheme, written as the program writes its own (no WRL).

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <string>
#include <vector>

#include "adaptor/webview2/com.hpp"

namespace velmo::runtime_check {

using velmo::webview2::co_task_copy;
using velmo::webview2::ComPtr;

class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) {
      return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) ||
        IsEqualIID(iid, IID_ICoreWebView2CustomSchemeRegistration)) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      // The pointer handed out carries its own reference, which the caller must release.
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
      // The class is final, so this is the complete object and deleting it needs no virtual
      // destructor. Nothing may touch a member afterwards, which is why the count was copied to a
      // local.
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return co_task_copy(L"velmo-ipc", name);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return give(TRUE, value); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  // Returns an array and two strings that are separate COM task allocations; the caller owns and
  // frees all three. The list holds pointers, so sizeof list is the size of an array of two.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) {
      return E_POINTER;
    }
    const wchar_t* list[] = {L"https://app.velmo.test", L"https://*.velmo.test"};
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof list));
    for (UINT32 i = 0; i < 2; ++i) {
      co_task_copy(list[i], &(*origins)[i]);
    }
    *count = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    return give(TRUE, value);
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

 private:
  // Shared by the BOOL getters, so that each rejects a null pointer in the same way.
  static HRESULT give(BOOL value, BOOL* out) {
    if (!out) {
      return E_POINTER;
    }
    *out = value;
    return S_OK;
  }
  // Starts at 1: whoever creates the object already holds a reference and must not add one for
  // itself.
  std::atomic<ULONG> references_{1};
};

// The two interfaces are separate bases with different addresses, so a pointer to one can't be
// used as the other. Both share the single AddRef, Release and count below.
class Options final : public ICoreWebView2EnvironmentOptions,
                      public ICoreWebView2EnvironmentOptions4 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) {
      return E_POINTER;
    }
    // IUnknown is always answered through the same base, since COM compares these pointers to tell
    // whether two interfaces belong to one object. The explicit cast also settles which of the two
    // IUnknown bases is meant.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return co_task_copy(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return co_task_copy(L"fa-IR", value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_task_copy(L"140.0.3719.77", value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (!value) {
      return E_POINTER;
    }
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }
  // Each call creates a new registration. Its initial reference passes to the caller, so no AddRef
  // is made here; the caller releases the object and frees the array that holds it.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations) {
      return E_POINTER;
    }
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    (*registrations)[0] = new SchemeRegistration();
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// The new object's initial reference is handed to adopt, so the pointer takes over ownership
// without a further AddRef here.
inline ComPtr<ICoreWebView2EnvironmentOptions> make_options() {
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new Options());
}

}  // namespace velmo::runtime_check

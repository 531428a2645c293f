/*
 * Implements the COM objects from which the engine reads its start-up options and custom schemes.
 * make_environment_options wraps each SchemeRegistration in a counted object and gives the list to
 * one EnvironmentOptions, whose GetCustomSchemeRegistrations later hands out a counted reference
 * to each. Objects of both classes start with one reference, held by their creator, and delete
 * themselves when Release brings the count to zero. Strings and arrays leave through
 * out-parameters in task memory that the caller frees.
 */
#include "adaptor/webview2/environment_options.hpp"

#include <atomic>
#include <utility>

namespace velmo::webview2 {
namespace {

#ifndef VELMO_WEBVIEW2_TARGET_VERSION
#error "VELMO_WEBVIEW2_TARGET_VERSION names the runtime version the SDK was built for"
#endif

// An array of CoTaskMemAlloc strings handed out through an out-parameter.
HRESULT copy_strings(const std::vector<std::wstring>& strings, UINT32* count, LPWSTR** out) {
  if (!count || !out) {
    return E_POINTER;
  }
  *count = 0;
  *out = nullptr;
  // No strings is a success with a null array and a zero count, so callers must go by the count.
  if (strings.empty()) {
    return S_OK;
  }
  auto* array = static_cast<LPWSTR*>(CoTaskMemAlloc(strings.size() * sizeof(LPWSTR)));
  if (!array) {
    return E_OUTOFMEMORY;
  }
  for (std::size_t i = 0; i < strings.size(); ++i) {
    // A failed copy undoes the earlier ones: if the third fails (i = 2), strings 0 and 1 are
    // freed, then the array. The outputs are set only after the loop, so the caller still sees
    // null and zero and has nothing to free.
    if (HRESULT copied = co_task_copy(strings[i], &array[i]); FAILED(copied)) {
      for (std::size_t j = 0; j < i; ++j) {
        CoTaskMemFree(array[j]);
      }
      CoTaskMemFree(array);
      return copied;
    }
  }
  *out = array;
  *count = static_cast<UINT32>(strings.size());
  return S_OK;
}

// One scheme's settings as a COM object. The name is fixed at construction, while the two flags
// and the origin list can be replaced through the setters.
class SchemeRegistrationObject final : public ICoreWebView2CustomSchemeRegistration {
 public:
  explicit SchemeRegistrationObject(SchemeRegistration registration)
      : registration_(std::move(registration)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) {
      return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) ||
        IsEqualIID(iid, IID_ICoreWebView2CustomSchemeRegistration)) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      // The pointer handed out is a reference of its own, which the receiver gives back with
      // Release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone after the delete. The atomic
    // decrement lets just one caller see zero, even when two threads release at once.
    ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return co_task_copy(registration_.name, name);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    if (!value) {
      return E_POINTER;
    }
    *value = registration_.treat_as_secure ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    // BOOL is an int, so any nonzero value counts: a 2 is stored as true and read back as TRUE,
    // which is 1.
    registration_.treat_as_secure = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    return copy_strings(registration_.allowed_origins, count, origins);
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count > 0 && !origins) {
      return E_POINTER;
    }
    // The new list is built apart and moved in at the end, so the old one stays whole until the
    // copy is complete. A null entry becomes an empty string, since a std::wstring cannot be built
    // from a null pointer.
    std::vector<std::wstring> kept;
    for (UINT32 i = 0; i < count; ++i) {
      kept.emplace_back(origins[i] ? origins[i] : L"");
    }
    registration_.allowed_origins = std::move(kept);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    if (!value) {
      return E_POINTER;
    }
    *value = registration_.has_authority ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    registration_.has_authority = value != FALSE;
    return S_OK;
  }

 private:
  // Private, so that Release is the way to destroy the object: one on the stack, or a delete from
  // outside, does not compile.
  ~SchemeRegistrationObject() = default;

  SchemeRegistration registration_;
  std::atomic<ULONG> references_{1};
};

// One object for the four option interfaces the shell sets anything in; the engine asks for
// the later ones through QueryInterface and keeps its defaults for the rest.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions2,
                                 public ICoreWebView2EnvironmentOptions3,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  explicit EnvironmentOptions(std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes)
      : schemes_(std::move(schemes)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) {
      return E_POINTER;
    }
    // Each of the four bases has its own vtable pointer and so its own address inside the object;
    // the static_casts pick the one that matches the interface asked for. IUnknown goes through
    // the first base each time, because COM compares IUnknown pointers to tell whether two
    // interfaces belong to the same object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions2)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions2*>(this);
    } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions3)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions3*>(this);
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

  // ICoreWebView2EnvironmentOptions
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return co_task_copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null resets the option to empty text, as in the other string setters here.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return co_task_copy(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_task_copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    return get_flag(single_sign_on_, allow);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    // The flags of this class are kept as given, so a 2 set here is read back as 2, unlike the
    // scheme flags, which are normalised.
    single_sign_on_ = allow;
    return S_OK;
  }

  // ICoreWebView2EnvironmentOptions2
  HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override {
    return get_flag(exclusive_folder_, value);
  }
  HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) override {
    exclusive_folder_ = value;
    return S_OK;
  }

  // ICoreWebView2EnvironmentOptions3
  HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override {
    return get_flag(custom_crash_reporting_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) override {
    custom_crash_reporting_ = value;
    return S_OK;
  }

  // ICoreWebView2EnvironmentOptions4
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations) {
      return E_POINTER;
    }
    *count = 0;
    *registrations = nullptr;
    if (schemes_.empty()) {
      return S_OK;
    }
    auto* array = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!array) {
      return E_OUTOFMEMORY;
    }
    // The caller releases each registration and frees the array.
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      array[i] = schemes_[i].get();
      // This reference is the caller's, on top of the one schemes_ keeps. Without it, the caller's
      // Release would use up the reference held here and leave schemes_ with a dangling pointer.
      array[i]->AddRef();
    }
    *registrations = array;
    *count = static_cast<UINT32>(schemes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count > 0 && !registrations) {
      return E_POINTER;
    }
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> kept;
    for (UINT32 i = 0; i < count; ++i) {
      // The array's references remain the caller's, so each entry is retained here, not adopted.
      kept.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::retain(registrations[i]));
    }
    // The old registrations are let go only after the new ones are retained, so passing in objects
    // that are already held does not destroy them midway.
    schemes_ = std::move(kept);
    return S_OK;
  }

 private:
  ~EnvironmentOptions() = default;

  static HRESULT get_flag(BOOL flag, BOOL* out) {
    if (!out) {
      return E_POINTER;
    }
    *out = flag;
    return S_OK;
  }

  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
  std::wstring arguments_;
  std::wstring language_;
  // Starts from the build's macro, which has to expand to a wide string; the other options start
  // empty or FALSE. The engine uses it to judge whether an installed runtime is recent enough.
  std::wstring target_version_ = VELMO_WEBVIEW2_TARGET_VERSION;
  BOOL single_sign_on_ = FALSE;
  BOOL exclusive_folder_ = FALSE;
  BOOL custom_crash_reporting_ = FALSE;
  // Starts at one for the pointer that new returns, so the first owner must take it over without
  // another AddRef.
  std::atomic<ULONG> references_{1};
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    std::vector<SchemeRegistration> schemes) {
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> registrations;
  for (SchemeRegistration& scheme : schemes) {
    // adopt takes over the reference the object was created with; retaining it instead would leave
    // the count one too high, and the object would never be deleted. The scheme's strings are
    // moved out of the by-value parameter, so the caller's own list is not touched.
    registrations.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(
        new SchemeRegistrationObject(std::move(scheme))));
  }
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      static_cast<ICoreWebView2EnvironmentOptions*>(
          new EnvironmentOptions(std::move(registrations))));
}

}  // namespace velmo::webview2

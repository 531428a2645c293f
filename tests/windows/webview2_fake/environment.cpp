/*
 * Turns the options a program passes into JSON and answers the environment calls of the test
 * runtime. options_json asks the options object for one interface version after another and reads
 * the properties through small helpers that free what the getters allocate. The Environment
 * methods record a call before they check its arguments, so refused calls are in the record too.
 * Creating a controller is only started here: the handler and a failure flag taken from a process
 * variable go on to create_controller_later.
 */
#include "environment.hpp"

#include <string>

#include "controller_creation.hpp"
#include "registry.hpp"
#include "runtime_release.hpp"
#include "ui_thread.hpp"
#include "web_resource.hpp"

namespace velmo::test_runtime {
namespace {

constexpr const char* kEnvironment = "ICoreWebView2Environment";

// Gives an empty string for a variable that is unset, empty or too long. On success the API
// returns the length without the terminator, and for a small buffer the size needed with it: 255
// characters return 255 and are taken, 256 characters return 257 and are dropped.
std::wstring variable(const wchar_t* name) {
  wchar_t value[256];
  DWORD size = GetEnvironmentVariableW(name, value, 256);
  return size > 0 && size < 256 ? std::wstring(value, size) : std::wstring();
}

// A getter that fails or gives a null pointer yields JSON null, which keeps "no value" apart from
// an empty string.
template <typename Interface>
Json text_of(Interface* object, HRESULT (STDMETHODCALLTYPE Interface::*get)(LPWSTR*)) {
  LPWSTR value = nullptr;
  Json text = nullptr;
  if (SUCCEEDED((object->*get)(&value)) && value) {
    text = utf8(value);
  }
  // The getter's string belongs to the caller. CoTaskMemFree ignores null, so one call serves both
  // outcomes.
  CoTaskMemFree(value);
  return text;
}

// Null means the getter failed; false means it succeeded and said FALSE. A BOOL may hold any
// nonzero value for true, hence the comparison with FALSE.
template <typename Interface>
Json flag_of(Interface* object, HRESULT (STDMETHODCALLTYPE Interface::*get)(BOOL*)) {
  BOOL value = FALSE;
  return SUCCEEDED((object->*get)(&value)) ? Json(value != FALSE) : Json(nullptr);
}

Json scheme_json(ICoreWebView2CustomSchemeRegistration* scheme) {
  Json out = Json::object();
  out["scheme"] = text_of(scheme, &ICoreWebView2CustomSchemeRegistration::get_SchemeName);
  out["treat_as_secure"] =
      flag_of(scheme, &ICoreWebView2CustomSchemeRegistration::get_TreatAsSecure);
  out["has_authority"] =
      flag_of(scheme, &ICoreWebView2CustomSchemeRegistration::get_HasAuthorityComponent);
  UINT32 count = 0;
  LPWSTR* origins = nullptr;
  Json allowed = Json::array();
  // The caller owns both the array and each string in it, so the loop frees the strings and the
  // array goes after it. A failed call leaves the JSON array empty.
  if (SUCCEEDED(scheme->GetAllowedOrigins(&count, &origins)) && origins) {
    for (UINT32 i = 0; i < count; ++i) {
      allowed.push_back(utf8_or_empty(origins[i]));
      CoTaskMemFree(origins[i]);
    }
  }
  CoTaskMemFree(origins);
  out["allowed_origins"] = std::move(allowed);
  return out;
}

// The object is borrowed, so retain takes a reference for the temporary to give back. Callers test
// the result to see whether the object has the interface.
template <typename Interface>
ComPtr<Interface> as(IUnknown* object, REFIID iid) {
  return ComPtr<IUnknown>::retain(object).query<Interface>(iid);
}

}  // namespace

// Without options the result is null, not an empty object. Keys of an interface that the object
// lacks are left out, while "schemes" is present as an array even then.
Json options_json(IUnknown* options) {
  if (!options) {
    return nullptr;
  }
  Json out = Json::object();
  if (auto one =
          as<ICoreWebView2EnvironmentOptions>(options, IID_ICoreWebView2EnvironmentOptions)) {
    using O = ICoreWebView2EnvironmentOptions;
    out["additional_browser_arguments"] = text_of(one.get(), &O::get_AdditionalBrowserArguments);
    out["language"] = text_of(one.get(), &O::get_Language);
    out["target_compatible_browser_version"] =
        text_of(one.get(), &O::get_TargetCompatibleBrowserVersion);
    out["allow_single_sign_on_using_os_primary_account"] =
        flag_of(one.get(), &O::get_AllowSingleSignOnUsingOSPrimaryAccount);
  }
  if (auto two =
          as<ICoreWebView2EnvironmentOptions2>(options, IID_ICoreWebView2EnvironmentOptions2)) {
    out["exclusive_user_data_folder_access"] =
        flag_of(two.get(), &ICoreWebView2EnvironmentOptions2::get_ExclusiveUserDataFolderAccess);
  }
  if (auto three =
          as<ICoreWebView2EnvironmentOptions3>(options, IID_ICoreWebView2EnvironmentOptions3)) {
    out["is_custom_crash_reporting_enabled"] =
        flag_of(three.get(), &ICoreWebView2EnvironmentOptions3::get_IsCustomCrashReportingEnabled);
  }
  Json schemes = Json::array();
  if (auto four =
          as<ICoreWebView2EnvironmentOptions4>(options, IID_ICoreWebView2EnvironmentOptions4)) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** list = nullptr;
    if (SUCCEEDED(four->GetCustomSchemeRegistrations(&count, &list)) && list) {
      for (UINT32 i = 0; i < count; ++i) {
        if (list[i]) {
          schemes.push_back(scheme_json(list[i]));
          // Each registration comes with a reference for the caller, dropped once its properties
          // are read; the array itself is freed separately.
          list[i]->Release();
        }
      }
    }
    CoTaskMemFree(list);
  }
  out["schemes"] = std::move(schemes);
  if (auto five =
          as<ICoreWebView2EnvironmentOptions5>(options, IID_ICoreWebView2EnvironmentOptions5)) {
    out["enable_tracking_prevention"] =
        flag_of(five.get(), &ICoreWebView2EnvironmentOptions5::get_EnableTrackingPrevention);
  }
  if (auto six =
          as<ICoreWebView2EnvironmentOptions6>(options, IID_ICoreWebView2EnvironmentOptions6)) {
    out["are_browser_extensions_enabled"] =
        flag_of(six.get(), &ICoreWebView2EnvironmentOptions6::get_AreBrowserExtensionsEnabled);
  }
  return out;
}

// S_OK means only that the creation was accepted. A missing handler or a parent that is no window
// is refused in the returned result, and the handler does not hear of it.
HRESULT STDMETHODCALLTYPE Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  record(kEnvironment, "CreateCoreWebView2Controller",
         Json{{"parent", static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent))}});
  if (!handler) {
    return E_POINTER;
  }
  if (!IsWindow(parent)) {
    return E_INVALIDARG;
  }
  // Read at each call, so a changed variable counts from the next controller on.
  const bool fail = variable(L"VELMO_TEST_RUNTIME_FAIL") == L"controller";
  return create_controller_later(
             parent,
             ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler),
             fail)
             ? S_OK
             : E_UNEXPECTED;
}

// Content, reason and headers may each be null; null texts count as empty. Only a missing response
// pointer is refused.
HRESULT STDMETHODCALLTYPE Environment::CreateWebResourceResponse(
    IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
    ICoreWebView2WebResourceResponse** response) {
  record(kEnvironment, "CreateWebResourceResponse",
         Json{{"content", content != nullptr},
              {"status", status},
              {"reason", utf8_or_empty(reason)},
              {"headers", utf8_or_empty(headers)}});
  if (!response) {
    return E_POINTER;
  }
  *response =
      new WebResourceResponse(ComPtr<IStream>::retain(content), status, reason ? reason : L"",
                              parse_header_text(headers ? headers : L""));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Environment::get_BrowserVersionString(LPWSTR* version) {
  record(kEnvironment, "get_BrowserVersionString");
  return co_task_copy(runtime_version(), version);
}

}  // namespace velmo::test_runtime

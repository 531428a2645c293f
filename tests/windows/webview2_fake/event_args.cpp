/*
 * Answers the calls a program's event handlers make on the args objects. Getters hand back a fact
 * given at construction, a constant, or an answer stored earlier by a setter, mostly through
 * give_value and give_text, which record the call first. Setters keep the program's decision in
 * the object, where the accessors in the header let the firing code read it without adding to the
 * record. Objects handed out get a reference for the caller.
 */
#include "event_args.hpp"

namespace velmo::test_runtime {
namespace {

// Recording comes before the null check, so a call refused with E_POINTER still shows in the
// record. T is deduced from both value and out, which must agree: a bool member with a BOOL* would
// deduce bool and int and not compile, so those callers name BOOL themselves.
template <typename T>
HRESULT give_value(const char* object, const char* method, T value, T* out) {
  record(object, method);
  if (!out) {
    return E_POINTER;
  }
  *out = value;
  return S_OK;
}

// Leaves the handling of out to co_task_copy, whose result goes straight back to the program.
HRESULT give_text(const char* object, const char* method, const std::wstring& text, LPWSTR* out) {
  record(object, method);
  return co_task_copy(text, out);
}

// Names of the first interface versions. Methods that a later version added pass that version's
// name instead, so the record tells which interface declares them.
constexpr const char* kStarting = "ICoreWebView2NavigationStartingEventArgs";
constexpr const char* kNewWindow = "ICoreWebView2NewWindowRequestedEventArgs";
constexpr const char* kFailed = "ICoreWebView2ProcessFailedEventArgs";

}  // namespace

NavigationStartingArgs::NavigationStartingArgs(std::wstring uri, bool user_initiated,
                                               bool redirected, UINT64 id,
                                               COREWEBVIEW2_NAVIGATION_KIND kind)
    : uri_(std::move(uri)),
      user_initiated_(user_initiated),
      redirected_(redirected),
      id_(id),
      kind_(kind) {}

HRESULT STDMETHODCALLTYPE NavigationStartingArgs::get_Uri(LPWSTR* uri) {
  return give_text(kStarting, "get_Uri", uri_, uri);
}
HRESULT STDMETHODCALLTYPE NavigationStartingArgs::get_IsUserInitiated(BOOL* value) {
  return give_value<BOOL>(kStarting, "get_IsUserInitiated", user_initiated_, value);
}
HRESULT STDMETHODCALLTYPE NavigationStartingArgs::get_IsRedirected(BOOL* value) {
  return give_value<BOOL>(kStarting, "get_IsRedirected", redirected_, value);
}
// Each call gives the same headers object, not a copy, so a change made through one pointer is
// seen through the next.
HRESULT STDMETHODCALLTYPE
NavigationStartingArgs::get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) {
  record(kStarting, "get_RequestHeaders");
  if (!headers) {
    return E_POINTER;
  }
  *headers = headers_.get();
  // This reference is the caller's to release. Without it, the caller's Release would use up the
  // one headers_ holds.
  headers_->AddRef();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE NavigationStartingArgs::get_Cancel(BOOL* cancel) {
  return give_value<BOOL>(kStarting, "get_Cancel", cancel_, cancel);
}
// The last call wins: a handler may cancel and a later one may take it back with FALSE.
HRESULT STDMETHODCALLTYPE NavigationStartingArgs::put_Cancel(BOOL cancel) {
  record(kStarting, "put_Cancel", Json{{"cancel", cancel != FALSE}});
  cancel_ = cancel != FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE NavigationStartingArgs::get_NavigationId(UINT64* id) {
  return give_value(kStarting, "get_NavigationId", id_, id);
}
// Kept as the third interface's method in the record, unlike the getters above, which belong to
// the first.
HRESULT STDMETHODCALLTYPE
NavigationStartingArgs::get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* kind) {
  return give_value("ICoreWebView2NavigationStartingEventArgs3", "get_NavigationKind", kind_, kind);
}

HRESULT STDMETHODCALLTYPE ContentLoadingArgs::get_IsErrorPage(BOOL* value) {
  return give_value<BOOL>("ICoreWebView2ContentLoadingEventArgs", "get_IsErrorPage",
                          error_page_ ? TRUE : FALSE, value);
}
HRESULT STDMETHODCALLTYPE ContentLoadingArgs::get_NavigationId(UINT64* id) {
  return give_value("ICoreWebView2ContentLoadingEventArgs", "get_NavigationId", id_, id);
}

// The values are stored as given and not checked against each other, so the code that fires the
// event must pass a success flag, error status and HTTP status that fit together.
NavigationCompletedArgs::NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                                 int http_status, UINT64 id)
    : success_(success), status_(status), http_status_(http_status), id_(id) {}

HRESULT STDMETHODCALLTYPE NavigationCompletedArgs::get_IsSuccess(BOOL* value) {
  return give_value<BOOL>("ICoreWebView2NavigationCompletedEventArgs", "get_IsSuccess", success_,
                          value);
}
HRESULT STDMETHODCALLTYPE
NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) {
  return give_value("ICoreWebView2NavigationCompletedEventArgs", "get_WebErrorStatus", status_,
                    status);
}
HRESULT STDMETHODCALLTYPE NavigationCompletedArgs::get_NavigationId(UINT64* id) {
  return give_value("ICoreWebView2NavigationCompletedEventArgs", "get_NavigationId", id_, id);
}
HRESULT STDMETHODCALLTYPE NavigationCompletedArgs::get_HttpStatusCode(int* status) {
  return give_value("ICoreWebView2NavigationCompletedEventArgs2", "get_HttpStatusCode",
                    http_status_, status);
}

HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::get_Uri(LPWSTR* uri) {
  return give_text(kNewWindow, "get_Uri", uri_, uri);
}
// Holds a reference of its own, so the window stays alive after the handler returns. A second call
// replaces the first window and releases it. Setting a window does not mark the event as handled;
// that takes put_Handled.
HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::put_NewWindow(ICoreWebView2* window) {
  record(kNewWindow, "put_NewWindow", Json{{"window", window != nullptr}});
  new_window_ = ComPtr<ICoreWebView2>::retain(window);
  return S_OK;
}
// Having no window yet is no error: the result is S_OK with a null pointer.
HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::get_NewWindow(ICoreWebView2** window) {
  record(kNewWindow, "get_NewWindow");
  if (!window) {
    return E_POINTER;
  }
  *window = new_window_.get();
  // Only a real window can take the caller's reference; null is passed out as it is.
  if (*window) {
    (*window)->AddRef();
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::put_Handled(BOOL handled) {
  record(kNewWindow, "put_Handled", Json{{"handled", handled != FALSE}});
  handled_ = handled != FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::get_Handled(BOOL* handled) {
  return give_value<BOOL>(kNewWindow, "get_Handled", handled_, handled);
}
HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::get_IsUserInitiated(BOOL* value) {
  return give_value<BOOL>(kNewWindow, "get_IsUserInitiated", user_initiated_, value);
}
// The deferral is given the same Completion that completion() shows to the firing code, which is
// how finishing one can be noticed by the other.
HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  return give_deferral(kNewWindow, completion_, deferral);
}
// The name is empty for every new-window event, whatever the page asked for.
HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::get_Name(LPWSTR* name) {
  return give_text("ICoreWebView2NewWindowRequestedEventArgs2", "get_Name", L"", name);
}

HRESULT STDMETHODCALLTYPE
ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  return give_value(kFailed, "get_ProcessFailedKind", kind_, kind);
}
// Reason, exit code and both texts are the same for each failure; only the kind varies between
// objects. A test that needs another exit code than 1 has to add a field.
HRESULT STDMETHODCALLTYPE
ProcessFailedArgs::get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) {
  return give_value("ICoreWebView2ProcessFailedEventArgs2", "get_Reason",
                    COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED, reason);
}
HRESULT STDMETHODCALLTYPE ProcessFailedArgs::get_ExitCode(int* code) {
  return give_value("ICoreWebView2ProcessFailedEventArgs2", "get_ExitCode", 1, code);
}
HRESULT STDMETHODCALLTYPE ProcessFailedArgs::get_ProcessDescription(LPWSTR* description) {
  return give_text("ICoreWebView2ProcessFailedEventArgs2", "get_ProcessDescription", L"",
                   description);
}
HRESULT STDMETHODCALLTYPE ProcessFailedArgs::get_FailureSourceModulePath(LPWSTR* path) {
  return give_text("ICoreWebView2ProcessFailedEventArgs3", "get_FailureSourceModulePath", L"",
                   path);
}

namespace {
constexpr const char* kKey = "ICoreWebView2AcceleratorKeyPressedEventArgs";
}  // namespace

HRESULT STDMETHODCALLTYPE AcceleratorKeyArgs::get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) {
  return give_value(kKey, "get_KeyEventKind", kind_, kind);
}
HRESULT STDMETHODCALLTYPE AcceleratorKeyArgs::get_VirtualKey(UINT* key) {
  return give_value(kKey, "get_VirtualKey", key_, key);
}
// The value uses the layout of a key message's lParam: the low 16 bits hold the repeat count, so 1
// means one press. Bit 30, the previous key state, and bit 31, the transition state, stay 0, as
// does the scan code.
HRESULT STDMETHODCALLTYPE AcceleratorKeyArgs::get_KeyEventLParam(INT* lparam) {
  // A first press: repeat count 1, the key up before.
  return give_value<INT>(kKey, "get_KeyEventLParam", 1, lparam);
}
HRESULT STDMETHODCALLTYPE
AcceleratorKeyArgs::get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) {
  // The braces zero every other member, so the scan code and the flags agree with the lParam value
  // of 1 above.
  COREWEBVIEW2_PHYSICAL_KEY_STATUS first{};
  first.RepeatCount = 1;
  return give_value(kKey, "get_PhysicalKeyStatus", first, status);
}
HRESULT STDMETHODCALLTYPE AcceleratorKeyArgs::get_Handled(BOOL* handled) {
  return give_value<BOOL>(kKey, "get_Handled", handled_ ? TRUE : FALSE, handled);
}
// Any nonzero BOOL is stored as true. The firing code reads it back through handled().
HRESULT STDMETHODCALLTYPE AcceleratorKeyArgs::put_Handled(BOOL handled) {
  record(kKey, "put_Handled", Json{{"handled", handled != FALSE}});
  handled_ = handled != FALSE;
  return S_OK;
}

namespace {
constexpr const char* kExternal = "ICoreWebView2LaunchingExternalUriSchemeEventArgs";
}  // namespace

HRESULT STDMETHODCALLTYPE ExternalSchemeArgs::get_Uri(LPWSTR* uri) {
  return give_text(kExternal, "get_Uri", uri_, uri);
}
// The origin is reported as empty text with the result of the copy, not as a failure.
HRESULT STDMETHODCALLTYPE ExternalSchemeArgs::get_InitiatingOrigin(LPWSTR* origin) {
  return give_text(kExternal, "get_InitiatingOrigin", L"", origin);
}
HRESULT STDMETHODCALLTYPE ExternalSchemeArgs::get_IsUserInitiated(BOOL* value) {
  return give_value<BOOL>(kExternal, "get_IsUserInitiated", user_initiated_, value);
}
HRESULT STDMETHODCALLTYPE ExternalSchemeArgs::get_Cancel(BOOL* cancel) {
  return give_value<BOOL>(kExternal, "get_Cancel", cancel_, cancel);
}
// The flag starts as false, so a handler that makes no call here leaves cancelled() false.
HRESULT STDMETHODCALLTYPE ExternalSchemeArgs::put_Cancel(BOOL cancel) {
  record(kExternal, "put_Cancel", Json{{"cancel", cancel != FALSE}});
  cancel_ = cancel != FALSE;
  return S_OK;
}

}  // namespace velmo::test_runtime

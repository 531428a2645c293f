/*
 * Carries the facts of one event to the program's handlers and their answers back. The firing code
 * constructs an object with the facts, lets the handlers run, then asks plain C++ accessors such
 * as cancelled() or handled(), which are no COM methods and leave no record. Facts do not change
 * after construction; answers start as false or empty and change through the put methods.
 * Interface methods not overridden here fall to the generated stubs.
 */
#pragma once

// The args of the navigation, new-window, process and close events the runtime fires.

#include <memory>
#include <string>

#include "com_object.hpp"
#include "deferral.hpp"
#include "generated_stubs.hpp"
#include "web_resource.hpp"

namespace velmo::test_runtime {

// The first of three classes that carry a navigation id. The firing code must give the start,
// content-loading and completed args of one navigation the same id, since that is how a program
// matches them.
class NavigationStartingArgs final
    : public ComObject<ICoreWebView2NavigationStartingEventArgs3_stubs,
                       IID_ICoreWebView2NavigationStartingEventArgs,
                       IID_ICoreWebView2NavigationStartingEventArgs2,
                       IID_ICoreWebView2NavigationStartingEventArgs3> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user_initiated, bool redirected, UINT64 id,
                         COREWEBVIEW2_NAVIGATION_KIND kind);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* kind) override;
  // Tells the final answer only after the handlers have run; before that it is the initial false.
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  bool user_initiated_;
  bool redirected_;
  UINT64 id_;
  COREWEBVIEW2_NAVIGATION_KIND kind_;
  bool cancel_ = false;
  // Each object makes its own headers from an empty list at construction, so get_RequestHeaders
  // can use the pointer without a null check.
  ComPtr<RequestHeaders> headers_ = make_object<RequestHeaders>(HeaderList{});
};

// The id comes first and the error flag defaults to false, so an ordinary page needs only its id.
class ContentLoadingArgs final : public ComObject<ICoreWebView2ContentLoadingEventArgs_stubs,
                                                  IID_ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id, bool error_page = false)
      : id_(id), error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  UINT64 id_;
  bool error_page_;
};

// The outcome of a navigation in three separate values. The HTTP status belongs to the second
// interface version, so a program has to query for that version to read it.
class NavigationCompletedArgs final
    : public ComObject<ICoreWebView2NavigationCompletedEventArgs2_stubs,
                       IID_ICoreWebView2NavigationCompletedEventArgs,
                       IID_ICoreWebView2NavigationCompletedEventArgs2> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status,
                          UINT64 id);
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override;

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  int http_status_;
  UINT64 id_;
};

// An event with two independent answers, a window and a handled flag, which may also come late: a
// handler can take a deferral and return before it has decided. The firing code therefore has to
// look at completion() as well as at the two answers.
class NewWindowRequestedArgs final
    : public ComObject<ICoreWebView2NewWindowRequestedEventArgs3_stubs,
                       IID_ICoreWebView2NewWindowRequestedEventArgs,
                       IID_ICoreWebView2NewWindowRequestedEventArgs2,
                       IID_ICoreWebView2NewWindowRequestedEventArgs3> {
 public:
  NewWindowRequestedArgs(std::wstring uri, bool user_initiated)
      : uri_(std::move(uri)), user_initiated_(user_initiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override;

  // Stays false when a handler only supplies a window, so check new_window_set() too.
  bool handled() const { return handled_; }
  // The cast is spelled out because an explicit conversion to bool does not apply by itself in a
  // return statement.
  bool new_window_set() const { return static_cast<bool>(new_window_); }
  // Returns a reference to the member. Copy the shared_ptr to keep the Completion beyond the life
  // of the args.
  const std::shared_ptr<Completion>& completion() const { return completion_; }

 private:
  std::wstring uri_;
  bool user_initiated_;
  bool handled_ = false;
  // An owning reference: the program's window cannot go away while these args hold it.
  ComPtr<ICoreWebView2> new_window_;
  // Made with the args, before anyone asks for a deferral, so completion() is not null even when
  // no handler defers.
  std::shared_ptr<Completion> completion_ = std::make_shared<Completion>();
};

// A key that the engine reports before the page gets it. The modifiers are not in it: the
// program reads them with GetKeyState (the runtime sets the UI thread's key state meanwhile).
class AcceleratorKeyArgs final
    : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs2_stubs,
                       IID_ICoreWebView2AcceleratorKeyPressedEventArgs,
                       IID_ICoreWebView2AcceleratorKeyPressedEventArgs2> {
 public:
  // The key is a Windows virtual-key code, given back unchanged by get_VirtualKey.
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) : kind_(kind), key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override;
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override;
  HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  // Read by the firing code after the handlers; true means the program took the key for itself.
  bool handled() const { return handled_; }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  bool handled_ = false;
};

// The engine about to start the program the system has for an address's scheme.
class ExternalSchemeArgs final
    : public ComObject<ICoreWebView2LaunchingExternalUriSchemeEventArgs_stubs,
                       IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
 public:
  // Takes the address by value and moves it in, so a caller with a temporary string pays for no
  // copy.
  ExternalSchemeArgs(std::wstring uri, bool user_initiated)
      : uri_(std::move(uri)), user_initiated_(user_initiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* origin) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  // Mirrors the last put_Cancel, or false where no handler called it.
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  bool user_initiated_;
  bool cancel_ = false;
};

// One object answers for three interface versions, but only the kind is stored; the other getters
// return constants, so two failures of the same kind look alike to the program.
class ProcessFailedArgs final
    : public ComObject<
          ICoreWebView2ProcessFailedEventArgs3_stubs, IID_ICoreWebView2ProcessFailedEventArgs,
          IID_ICoreWebView2ProcessFailedEventArgs2, IID_ICoreWebView2ProcessFailedEventArgs3> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override;
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override;
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override;
  HRESULT STDMETHODCALLTYPE get_FailureSourceModulePath(LPWSTR* path) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

}  // namespace velmo::test_runtime

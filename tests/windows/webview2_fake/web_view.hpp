#pragma once

// The view: ICoreWebView2 ... ICoreWebView2_22. It keeps what the program set up (scripts,
// request filters, handlers, settings) and fires the engine's events, on the UI thread.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "com_object.hpp"
#include "event_args.hpp"
#include "generated_stubs.hpp"
#include "settings.hpp"
#include "web_messages.hpp"
#include "web_resource.hpp"

namespace velmo::test_runtime {

struct RequestFilter {
  std::wstring uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
};

struct NavigationStart {
  std::wstring uri;
  bool frame = false;
  bool user_initiated = false;
  bool redirected = false;
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
};

class WebView final
    : public ComObject<
          ICoreWebView2_22_stubs, IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
          IID_ICoreWebView2_4, IID_ICoreWebView2_5, IID_ICoreWebView2_6, IID_ICoreWebView2_7,
          IID_ICoreWebView2_8, IID_ICoreWebView2_9, IID_ICoreWebView2_10, IID_ICoreWebView2_11,
          IID_ICoreWebView2_12, IID_ICoreWebView2_13, IID_ICoreWebView2_14, IID_ICoreWebView2_15,
          IID_ICoreWebView2_16, IID_ICoreWebView2_17, IID_ICoreWebView2_18, IID_ICoreWebView2_19,
          IID_ICoreWebView2_20, IID_ICoreWebView2_21, IID_ICoreWebView2_22> {
 public:
  WebView() = default;

  // The interfaces of the runtime release this build stands for (runtime_release.hpp).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) override;

  // The documents: the top-level one (frame 0) and each frame's, while the frame lives.
  Document* document(UINT32 frame);
  // A new frame in the document of `parent` (0: the top-level one), loading `uri` unless the
  // program cancels its navigation. {"frame": id, "uri": what it shows}.
  Json add_frame(UINT32 parent, const std::wstring& uri, bool sandboxed, const std::wstring& csp);
  // The frame's document is replaced by one from `uri`. {"cancel"}.
  Json navigate_frame(UINT32 frame, const std::wstring& uri, bool sandboxed,
                      const std::wstring& csp);
  // The document posts a message with chrome.webview.postMessage. {"delivered"} or {"thrown"}.
  Json post_message(UINT32 frame, const Json& message);
  // The CSP header of the next top-level document the view commits.
  void set_next_policy(std::wstring csp) { next_policy_ = std::move(csp); }

  // Whether a kept filter takes a request of this URI, context and source kind.
  bool filtered(std::wstring_view uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind) const;
  // Fires WebResourceRequested with `args` (the caller checked the filters).
  void fire_request(WebResourceRequestedArgs* args);
  // Fires (Frame)NavigationStarting; true when a handler cancelled it.
  bool fire_navigation_starting(const NavigationStart& start, UINT64 id);
  // What follows a navigation that was not cancelled: the view's new source, its document's
  // request, ContentLoading and NavigationCompleted. `done` gets {"committed",
  // "document_response"}.
  void commit(const std::wstring& uri, UINT64 id, std::function<void(Json)> done);
  // A navigation that did not go ahead was not cancelled but failed (no connection, a
  // certificate error): the engine's error page for `uri`, then NavigationCompleted with
  // IsSuccess FALSE, `status` and no HTTP status.
  void fail_navigation(const std::wstring& uri, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status);
  void fire_new_window(NewWindowRequestedArgs* args);
  // LaunchingExternalUriScheme for a top-level navigation to a scheme the system has a program
  // for; true when the engine starts it (no handler cancelled).
  bool fire_external_scheme(const std::wstring& uri, bool user_initiated);
  void fire_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // The top document's renderer runs and answers: false after it exited or hung, until a
  // navigation (Reload included) commits a new document. A page that is gone sends nothing.
  bool page_alive() const { return page_alive_; }
  void fire_close_requested();
  template <typename Handler, typename Args>
  void fire(const char* event, Args* args);

  UINT64 next_navigation_id() { return ++navigation_id_; }
  // The id given last, 0 before the first navigation.
  UINT64 latest_navigation_id() const { return navigation_id_; }
  EventTable& event_table() { return events_; }
  Json state() const;

 protected:
  EventTable& events() override { return events_; }

 private:
  void start_navigation(std::wstring uri, COREWEBVIEW2_NAVIGATION_KIND kind);
  // A document just created, with the settings in effect now.
  void load(Document& document, const std::wstring& uri, bool sandboxed, const std::wstring& csp);
  // Destroys the frames inside `frame`'s document (0: every frame).
  void destroy_frames_in(UINT32 frame);
  void finish_commit(Json response, UINT64 id, const std::function<void(Json)>& done);

  ComPtr<Settings> settings_ = make_object<Settings>();
  EventTable events_;
  std::wstring source_;
  std::vector<std::pair<std::wstring, std::wstring>> scripts_;  // id, source
  std::vector<std::wstring> executed_;
  std::vector<RequestFilter> filters_;
  Json document_response_ = nullptr;
  UINT64 navigation_id_ = 0;
  bool page_alive_ = true;
  Document top_;
  std::wstring next_policy_;
  std::map<UINT32, ComPtr<Frame>> frames_;  // every frame alive, by id
  UINT32 next_frame_ = 1;
  unsigned next_script_id_ = 0;
  unsigned print_dialogs_ = 0;
};

template <typename Handler, typename Args>
void WebView::fire(const char* event, Args* args) {
  for (auto& handler : events_.handlers<Handler>(event)) {
    handler->Invoke(this, args);
  }
}

// A filter's URI pattern: `*` stands for any run of characters.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text);

}  // namespace velmo::test_runtime

#include "web_view.hpp"

#include "names.hpp"
#include "runtime_release.hpp"
#include "ui_thread.hpp"

namespace velmo::test_runtime {
namespace {

constexpr const char* kView = "ICoreWebView2";

// The answer of a completion handler, later on the UI thread, as the engine gives it.
template <typename Handler>
void answer_later(Handler* handler, std::wstring result) {
  if (!handler) {
    return;
  }
  UiThread::instance().post(
      [handler = ComPtr<Handler>::retain(handler), result = std::move(result)] {
        handler->Invoke(S_OK, result.c_str());
      });
}

}  // namespace

bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
  // Greedy matching with one point to come back to, for the last `*` seen.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::wstring_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') {
    ++p;
  }
  return p == pattern.size();
}

HRESULT STDMETHODCALLTYPE WebView::QueryInterface(REFIID iid, void** out) {
  if (out && !runtime_has(iid)) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  return ComObject::QueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE WebView::get_Settings(ICoreWebView2Settings** settings) {
  record(kView, "get_Settings");
  if (!settings) {
    return E_POINTER;
  }
  *settings = settings_.get();
  settings_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::get_Source(LPWSTR* uri) {
  record(kView, "get_Source");
  // Before the first navigation the view shows a blank page.
  return co_task_copy(source_.empty() ? L"about:blank" : source_, uri);
}

void WebView::start_navigation(std::wstring uri, COREWEBVIEW2_NAVIGATION_KIND kind) {
  UiThread::instance().post([self = ComPtr<WebView>::retain(this), uri = std::move(uri), kind] {
    const UINT64 id = self->next_navigation_id();
    // "Navigations initiated via WebView2 APIs are considered as user initiated"
    // (ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated, WebView2.idl of SDK
    // 1.0.3719.77); Reload's is of the kind RELOAD (ICoreWebView2NavigationStartingEventArgs3).
    NavigationStart start{uri};
    start.user_initiated = true;
    start.kind = kind;
    if (self->fire_navigation_starting(start, id)) {
      auto args = make_object<NavigationCompletedArgs>(
          false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0, id);
      self->fire<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted", args.get());
      return;
    }
    self->commit(uri, id, nullptr);
  });
}

HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
  record(kView, "Navigate", Json{{"uri", utf8_or_empty(uri)}});
  if (!uri || !*uri) {
    return E_INVALIDARG;
  }
  start_navigation(uri, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::Reload() {
  record(kView, "Reload");
  if (!source_.empty()) {
    start_navigation(source_, COREWEBVIEW2_NAVIGATION_KIND_RELOAD);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  record(kView, "ExecuteScript", Json{{"script", utf8_or_empty(script)}});
  if (!script) {
    return E_INVALIDARG;
  }
  executed_.emplace_back(script);
  answer_later(handler, L"null");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  record(kView, "AddScriptToExecuteOnDocumentCreated", Json{{"script", utf8_or_empty(script)}});
  if (!script) {
    return E_INVALIDARG;
  }
  std::wstring id = std::to_wstring(++next_script_id_);
  scripts_.emplace_back(id, script);
  answer_later(handler, id);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  record(kView, "RemoveScriptToExecuteOnDocumentCreated", Json{{"id", utf8_or_empty(id)}});
  if (id) {
    std::erase_if(scripts_, [&](const auto& script) { return script.first == id; });
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  record(kView, "AddWebResourceRequestedFilter",
         Json{{"uri", utf8_or_empty(uri)}, {"context", context_name(context)}});
  if (!uri || !known_context(context)) {
    return E_INVALIDARG;
  }
  // The older filter sees the main frame's documents only.
  filters_.push_back({uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  return RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
}

HRESULT STDMETHODCALLTYPE WebView::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  record("ICoreWebView2_22", "AddWebResourceRequestedFilterWithRequestSourceKinds",
         Json{{"uri", utf8_or_empty(uri)},
              {"context", context_name(context)},
              {"kinds", kinds_names(kinds)}});
  // WebView2.idl (SDK 1.0.3719.77), ICoreWebView2_22: the filter is for requests of the kinds
  // in requestSourceKinds, and the call returns E_INVALIDARG for an invalid argument; a filter
  // of no kind at all matches nothing and is taken as one (the strict reading).
  if (!uri || !known_context(context) || kinds == 0) {
    return E_INVALIDARG;
  }
  filters_.push_back({uri, context, kinds});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::RemoveWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  record("ICoreWebView2_22", "RemoveWebResourceRequestedFilterWithRequestSourceKinds",
         Json{{"uri", utf8_or_empty(uri)},
              {"context", context_name(context)},
              {"kinds", kinds_names(kinds)}});
  if (!uri) {
    return E_INVALIDARG;
  }
  auto removed = std::erase_if(filters_, [&](const RequestFilter& filter) {
    return filter.uri == uri && filter.context == context && filter.kinds == kinds;
  });
  return removed ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT STDMETHODCALLTYPE WebView::get_BrowserProcessId(UINT32* id) {
  record(kView, "get_BrowserProcessId");
  if (!id) {
    return E_POINTER;
  }
  *id = GetCurrentProcessId();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::PostWebMessageAsJson(LPCWSTR json) {
  record(kView, "PostWebMessageAsJson", Json{{"length", json ? std::wcslen(json) : 0}});
  return post_web_message(
      top_, json,
      ComPtr<IUnknown>::retain(static_cast<IUnknown*>(static_cast<ICoreWebView2*>(this))));
}

HRESULT STDMETHODCALLTYPE WebView::PostWebMessageAsString(LPCWSTR text) {
  record(kView, "PostWebMessageAsString");
  if (!text) {
    return E_INVALIDARG;
  }
  const std::wstring json = wide_text(Json(utf8(text)).dump());
  return post_web_message(
      top_, json.c_str(),
      ComPtr<IUnknown>::retain(static_cast<IUnknown*>(static_cast<ICoreWebView2*>(this))));
}

HRESULT STDMETHODCALLTYPE WebView::ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) {
  record("ICoreWebView2_16", "ShowPrintUI", Json{{"kind", static_cast<int>(kind)}});
  if (kind != COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER &&
      kind != COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM) {
    return E_INVALIDARG;
  }
  ++print_dialogs_;
  return S_OK;
}

Document* WebView::document(UINT32 frame) {
  if (frame == 0) {
    return &top_;
  }
  auto found = frames_.find(frame);
  return found == frames_.end() ? nullptr : &found->second->document();
}

void WebView::load(Document& document, const std::wstring& uri, bool sandboxed,
                   const std::wstring& csp) {
  const unsigned generation = document.generation + 1;
  document = Document{};
  document.generation = generation;
  document.uri = uri;
  document.sandboxed = sandboxed;
  document.csp = csp;
  document.web_messages = settings_->value("IsWebMessageEnabled") == true;
}

void WebView::destroy_frames_in(UINT32 frame) {
  std::vector<UINT32> inside;
  for (const auto& [id, child] : frames_) {
    if (child->parent() == frame) {
      inside.push_back(id);
    }
  }
  for (UINT32 id : inside) {
    destroy_frames_in(id);
    auto found = frames_.find(id);
    if (found != frames_.end()) {
      ComPtr<Frame> gone = found->second;
      frames_.erase(found);
      gone->destroy();
    }
  }
}

Json WebView::add_frame(UINT32 parent, const std::wstring& uri, bool sandboxed,
                        const std::wstring& csp) {
  ComPtr<Frame> parent_frame;
  if (parent != 0) {
    auto found = frames_.find(parent);
    if (found == frames_.end()) {
      return Json{{"error", "no frame " + std::to_string(parent)}};
    }
    parent_frame = found->second;
  }
  const UINT32 id = next_frame_++;
  auto frame = make_object<Frame>(id, parent);
  load(frame->document(), L"about:blank", sandboxed, csp);
  frames_[id] = frame;
  // FrameCreated: ICoreWebView2_4 for a frame of the top-level document, ICoreWebView2Frame7
  // for "a new direct descendant iframe" of a frame.
  auto created = make_object<FrameCreatedArgs>(frame);
  if (parent_frame) {
    parent_frame->fire<ICoreWebView2FrameChildFrameCreatedEventHandler>("FrameCreated",
                                                                        created.get());
  } else {
    fire<ICoreWebView2FrameCreatedEventHandler>("FrameCreated", created.get());
  }
  Json navigated = navigate_frame(id, uri, sandboxed, csp);
  return Json{{"frame", id}, {"cancel", navigated["cancel"]}, {"uri", utf8(frame->document().uri)}};
}

Json WebView::navigate_frame(UINT32 frame, const std::wstring& uri, bool sandboxed,
                             const std::wstring& csp) {
  auto found = frames_.find(frame);
  if (found == frames_.end()) {
    return Json{{"error", "no frame " + std::to_string(frame)}};
  }
  ComPtr<Frame> target = found->second;
  const UINT64 id = next_navigation_id();
  if (fire_navigation_starting(NavigationStart{uri, true}, id)) {
    return Json{{"cancel", true}};
  }
  destroy_frames_in(frame);
  load(target->document(), uri, sandboxed, csp);
  auto loading = make_object<ContentLoadingArgs>(id);
  target->fire<ICoreWebView2FrameContentLoadingEventHandler>("ContentLoading", loading.get());
  return Json{{"cancel", false}};
}

Json WebView::post_message(UINT32 frame, const Json& message) {
  Document* from = document(frame);
  if (!from) {
    return Json{{"error", "no frame " + std::to_string(frame)}};
  }
  if (!page_alive_) {
    // The page that would send it is gone (its renderer exited or hangs).
    return Json{{"delivered", false}, {"page_gone", true}};
  }
  // "If set to false ... window.chrome.webview.postMessage fails by throwing".
  if (!from->web_messages) {
    return Json{{"delivered", false}, {"thrown", "web messages are off for this document"}};
  }
  const bool is_string = message.is_string();
  auto args = make_object<WebMessageArgs>(
      from->uri, wide_text(message.dump(-1, ' ', false, Json::error_handler_t::replace)),
      is_string ? wide_text(message.get<std::string>()) : std::wstring(), is_string);
  // The view's WebMessageReceived is for "the top-level document of the WebView", a frame's for
  // "the frame document": a frame's message goes to that frame's handlers alone.
  std::size_t handlers = 0;
  if (frame == 0) {
    auto list = events_.handlers<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived");
    handlers = list.size();
    for (auto& handler : list) {
      handler->Invoke(this, args.get());
    }
  } else {
    ComPtr<Frame> sender = frames_[frame];
    auto list = sender->event_table().handlers<ICoreWebView2FrameWebMessageReceivedEventHandler>(
        "WebMessageReceived");
    handlers = list.size();
    for (auto& handler : list) {
      handler->Invoke(sender.get(), args.get());
    }
  }
  return Json{{"delivered", handlers > 0}};
}

bool WebView::filtered(std::wstring_view uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                       COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind) const {
  for (const RequestFilter& filter : filters_) {
    if ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
        (filter.kinds & kind) != 0 && wildcard_match(filter.uri, uri)) {
      return true;
    }
  }
  return false;
}

void WebView::fire_request(WebResourceRequestedArgs* args) {
  fire<ICoreWebView2WebResourceRequestedEventHandler>(
      "WebResourceRequested", static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
  args->completion()->handlers_returned();
}

bool WebView::fire_navigation_starting(const NavigationStart& start, UINT64 id) {
  auto args = make_object<NavigationStartingArgs>(start.uri, start.user_initiated, start.redirected,
                                                  id, start.kind);
  fire<ICoreWebView2NavigationStartingEventHandler>(
      start.frame ? "FrameNavigationStarting" : "NavigationStarting",
      static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.get()));
  return args->cancelled();
}

void WebView::commit(const std::wstring& uri, UINT64 id, std::function<void(Json)> done) {
  source_ = uri;
  // A new document, in a new renderer where the old one was gone.
  page_alive_ = true;
  destroy_frames_in(0);
  load(top_, uri, false, next_policy_);
  next_policy_.clear();
  if (!filtered(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT)) {
    finish_commit(nullptr, id, done);
    return;
  }
  auto request = make_object<WebResourceRequest>(uri, L"GET", ComPtr<IStream>(), HeaderList{});
  auto args = make_object<WebResourceRequestedArgs>(
      ComPtr<ICoreWebView2WebResourceRequest>::retain(request.get()),
      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
  fire_request(args.get());
  args->completion()->then([self = ComPtr<WebView>::retain(this), args, id, done] {
    self->finish_commit(response_json(args->response()), id, done);
  });
}

void WebView::finish_commit(Json response, UINT64 id, const std::function<void(Json)>& done) {
  document_response_ = response;
  auto loading = make_object<ContentLoadingArgs>(id);
  fire<ICoreWebView2ContentLoadingEventHandler>("ContentLoading", loading.get());
  int status = 200;
  if (response.is_object() && response["status"].is_number_integer()) {
    status = response["status"].get<int>();
  }
  const bool success = status < 400;
  auto completed = make_object<NavigationCompletedArgs>(
      success, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, status, id);
  fire<ICoreWebView2NavigationCompletedEventHandler>(
      "NavigationCompleted",
      static_cast<ICoreWebView2NavigationCompletedEventArgs*>(completed.get()));
  if (done) {
    done(Json{{"committed", true}, {"document_response", std::move(response)}});
  }
}

void WebView::fail_navigation(const std::wstring& uri, UINT64 id,
                              COREWEBVIEW2_WEB_ERROR_STATUS status) {
  // The engine shows its error page for the address (ContentLoading's IsErrorPage: "TRUE if
  // the loaded content is an error page"); the panel's document is gone.
  source_ = uri;
  destroy_frames_in(0);
  load(top_, uri, false, {});
  document_response_ = nullptr;
  auto loading = make_object<ContentLoadingArgs>(id, true);
  fire<ICoreWebView2ContentLoadingEventHandler>("ContentLoading", loading.get());
  auto completed = make_object<NavigationCompletedArgs>(false, status, 0, id);
  fire<ICoreWebView2NavigationCompletedEventHandler>(
      "NavigationCompleted",
      static_cast<ICoreWebView2NavigationCompletedEventArgs*>(completed.get()));
}

bool WebView::fire_external_scheme(const std::wstring& uri, bool user_initiated) {
  auto args = make_object<ExternalSchemeArgs>(uri, user_initiated);
  fire<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
      "LaunchingExternalUriScheme",
      static_cast<ICoreWebView2LaunchingExternalUriSchemeEventArgs*>(args.get()));
  return !args->cancelled();
}

void WebView::fire_new_window(NewWindowRequestedArgs* args) {
  fire<ICoreWebView2NewWindowRequestedEventHandler>(
      "NewWindowRequested", static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
  args->completion()->handlers_returned();
}

void WebView::fire_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // COREWEBVIEW2_PROCESS_FAILED_KIND in WebView2.idl (SDK 1.0.3719.77): after
  // RENDER_PROCESS_EXITED "a new render process is created automatically and navigated to an
  // error page" (the panel is gone until Reload); RENDER_PROCESS_UNRESPONSIVE: the main frame's
  // renderer does not answer, and the event is "raised every few seconds until the process
  // becomes responsive" (the strict reading: it stays so until a new load); a frame's renderer
  // (FRAME_RENDER_PROCESS_EXITED) leaves the top document as it was.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
      kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
    page_alive_ = false;
  }
  auto args = make_object<ProcessFailedArgs>(kind);
  fire<ICoreWebView2ProcessFailedEventHandler>(
      "ProcessFailed", static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.get()));
}

void WebView::fire_close_requested() {
  fire<ICoreWebView2WindowCloseRequestedEventHandler, IUnknown>("WindowCloseRequested", nullptr);
}

Json WebView::state() const {
  Json scripts = Json::array();
  for (const auto& script : scripts_) {
    scripts.push_back(utf8(script.second));
  }
  Json executed = Json::array();
  for (const auto& script : executed_) {
    executed.push_back(utf8(script));
  }
  Json filters = Json::array();
  for (const RequestFilter& filter : filters_) {
    filters.push_back(Json{{"uri", utf8(filter.uri)},
                           {"context", context_name(filter.context)},
                           {"kinds", kinds_names(filter.kinds)}});
  }
  return Json{{"source", utf8(source_)},
              {"page_alive", page_alive_},
              {"scripts", std::move(scripts)},
              {"filters", std::move(filters)},
              {"settings", settings_->values()},
              {"handlers", events_.counts()},
              {"document_response", document_response_},
              {"executed", std::move(executed)},
              {"frames", frames_.size()},
              {"print_dialogs", print_dialogs_}};
}

}  // namespace velmo::test_runtime

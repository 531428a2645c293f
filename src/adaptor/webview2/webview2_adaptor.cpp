#include "adaptor/webview2/webview2_adaptor.hpp"

#include <optional>
#include <utility>

#include "adaptor/webview2/channel_requests.hpp"
#include "adaptor/webview2/downloads.hpp"
#include "adaptor/webview2/message_pump.hpp"
#include "adaptor/webview2/permissions.hpp"
#include "adaptor/webview2/top_level_script.hpp"
#include "adaptor/webview2/user_message.hpp"
#include "os/process.hpp"
#include "os/wide_text.hpp"
#include "shell/process_end.hpp"

namespace velmo::webview2 {
namespace {

constexpr const wchar_t* kLoopClassName = L"VelmoWalletLoop";
constexpr UINT kRunStart = WM_APP + 1;  // lparam: the std::function<void()> to run
constexpr UINT kQuit = WM_APP + 2;

constexpr const wchar_t* kChannelFilter = L"velmo-ipc://localhost/*";
constexpr const wchar_t* kLocalFilter = L"velmo://*";

// A renderer that keeps failing is reloaded at most this often per minute; after that the view
// shows the engine's own error page.
constexpr unsigned kMaxReloadsPerMinute = 3;
constexpr ULONGLONG kReloadWindowMs = 60'000;

bool is_scheme(std::wstring_view uri, std::wstring_view scheme) {
  if (uri.size() <= scheme.size() || uri[scheme.size()] != L':') {
    return false;
  }
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (towlower(uri[i]) != scheme[i]) {
      return false;
    }
  }
  return true;
}

std::string failure(std::string_view what, HRESULT result) {
  return std::string(what) + ": " + hresult_text(result);
}

// Pages reach native code through the channel alone: no web messages and no host objects, and,
// as in the Linux engine's defaults, no developer tools.
void restrict_settings(ICoreWebView2* web_view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(web_view->get_Settings(settings.put())) || !settings) {
    return;
  }
  settings->put_IsWebMessageEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
}

}  // namespace

Result<std::unique_ptr<WebView2Adaptor>> WebView2Adaptor::create(
    ComPtr<ICoreWebView2Environment> environment) {
  static const ATOM loop_class = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WebView2Adaptor::loop_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kLoopClassName;
    return RegisterClassExW(&window_class);
  }();
  if (!loop_class) {
    return fail("cannot register the event loop's window class: " +
                os::os_error_text(GetLastError()));
  }
  std::unique_ptr<WebView2Adaptor> adaptor(new WebView2Adaptor(std::move(environment)));
  adaptor->loop_window_ = CreateWindowExW(0, kLoopClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!adaptor->loop_window_) {
    return fail("cannot create the event loop's window: " + os::os_error_text(GetLastError()));
  }
  return adaptor;
}

WebView2Adaptor::~WebView2Adaptor() {
  views_.clear();
  if (loop_window_) {
    DestroyWindow(loop_window_);
  }
}

LRESULT CALLBACK WebView2Adaptor::loop_procedure(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  switch (message) {
    case kRunStart:
      (*reinterpret_cast<std::function<void()>*>(lparam))();
      return 0;
    case kQuit:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void WebView2Adaptor::attach(shell::Shell& shell) {
  // The schemes were registered with the environment, which holds them for the browser
  // process's life; the guards are set per view.
  shell_ = &shell;
}

WebView2Adaptor::View* WebView2Adaptor::find(host::ViewId id) {
  auto it = views_.find(id);
  return it == views_.end() ? nullptr : it->second.get();
}

Result<ComPtr<ICoreWebView2Controller>> WebView2Adaptor::create_controller(
    const MainWindow& window) {
  struct Outcome {
    std::optional<HRESULT> result;
    ComPtr<ICoreWebView2Controller> controller;
  };
  auto outcome = std::make_shared<Outcome>();
  auto handler = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [outcome](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        outcome->result = result;
        outcome->controller = ComPtr<ICoreWebView2Controller>::retain(controller);
        return S_OK;
      });
  HRESULT started = environment_->CreateCoreWebView2Controller(window.handle(), handler.get());
  if (FAILED(started)) {
    return fail(failure("cannot create the web view", started));
  }
  // The window may be closed meanwhile; the answer is still awaited, so that nothing of the
  // engine's arrives for a view that is gone.
  if (!pump_until([&outcome] { return outcome->result.has_value(); })) {
    return fail("the event loop ended while the web view was being created");
  }
  if (FAILED(*outcome->result) || !outcome->controller) {
    return fail(failure("cannot create the web view", *outcome->result));
  }
  return std::move(outcome->controller);
}

Status WebView2Adaptor::add_scripts(ICoreWebView2* web_view,
                                    const std::vector<host::InitScript>& scripts) {
  struct Progress {
    std::size_t done = 0;
    HRESULT first_failure = S_OK;
  };
  auto progress = std::make_shared<Progress>();
  std::size_t started = 0;
  for (const host::InitScript& script : scripts) {
    const std::wstring source =
        os::to_wide(script.top_level_only ? top_level_only_script(script.source) : script.source);
    auto handler = make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [progress](HRESULT result, LPCWSTR) -> HRESULT {
          ++progress->done;
          if (FAILED(result) && SUCCEEDED(progress->first_failure)) {
            progress->first_failure = result;
          }
          return S_OK;
        });
    HRESULT added = web_view->AddScriptToExecuteOnDocumentCreated(source.c_str(), handler.get());
    if (FAILED(added)) {
      progress->first_failure = added;
      break;
    }
    ++started;
  }
  // Every script is in place before the first navigation.
  if (!pump_until([&progress, started] { return progress->done >= started; })) {
    return fail("the event loop ended while the page scripts were being added");
  }
  if (FAILED(progress->first_failure)) {
    return fail(failure("cannot add a page script", progress->first_failure));
  }
  return {};
}

Status WebView2Adaptor::subscribe(host::ViewId id, View& view) {
  ICoreWebView2* web_view = view.web_view.get();
  auto web_view_22 = view.web_view.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  auto web_view_4 = view.web_view.query<ICoreWebView2_4>(IID_ICoreWebView2_4);
  if (!web_view_22 || !web_view_4) {
    return fail("the WebView2 Runtime is too old for this program; update it from " +
                std::string(kRuntimeDownloadAddress));
  }
  // Requests from the view's documents, their frames and dedicated workers; filters are in
  // place before the first navigation.
  for (const wchar_t* filter : {kChannelFilter, kLocalFilter}) {
    HRESULT added = web_view_22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
    if (FAILED(added)) {
      return fail(failure("cannot filter the shell's requests", added));
    }
  }

  EventRegistrationToken token{};
  HRESULT result = web_view->add_WebResourceRequested(
      make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this, id](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            CoTaskString uri;
            if (!args || FAILED(args->get_Request(request.put())) || !request ||
                FAILED(request->get_Uri(uri.put()))) {
              return S_OK;
            }
            if (is_scheme(uri.view(), L"velmo-ipc")) {
              take_channel_request(*shell_, environment_.get(), args, id);
            } else if (is_scheme(uri.view(), L"velmo")) {
              serve_local_request(*shell_, environment_.get(), args);
            }
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(result)) {
    return fail(failure("cannot take the shell's requests", result));
  }

  auto navigation = [this, id](ICoreWebView2* sender,
                               ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
    if (View* found = find(id); found && sender && args) {
      found->guard.decide(sender, args);
    }
    return S_OK;
  };
  web_view->add_NavigationStarting(make_callback<ICoreWebView2NavigationStartingEventHandler>(
                                       IID_ICoreWebView2NavigationStartingEventHandler, navigation)
                                       .get(),
                                   &token);
  web_view->add_FrameNavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler, navigation)
          .get(),
      &token);
  // No page opens another window: the request is handled without one.
  web_view->add_NewWindowRequested(
      make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            if (args) {
              args->put_Handled(TRUE);
            }
            return S_OK;
          })
          .get(),
      &token);
  web_view->add_ContentLoading(
      make_callback<ICoreWebView2ContentLoadingEventHandler>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [this, id](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            CoTaskString source;
            View* found = find(id);
            if (found && sender && SUCCEEDED(sender->get_Source(source.put()))) {
              found->committed_document = os::to_utf8(source.view());
            }
            shell_->document_committed(id);
            return S_OK;
          })
          .get(),
      &token);
  // A page's window.close() closes the window as its close button does.
  web_view->add_WindowCloseRequested(make_callback<ICoreWebView2WindowCloseRequestedEventHandler>(
                                         IID_ICoreWebView2WindowCloseRequestedEventHandler,
                                         [this, id](ICoreWebView2*, IUnknown*) -> HRESULT {
                                           if (View* found = find(id)) {
                                             found->window->request_close();
                                           }
                                           return S_OK;
                                         })
                                         .get(),
                                     &token);
  web_view->add_ProcessFailed(
      make_callback<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this, id](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (args && SUCCEEDED(args->get_ProcessFailedKind(&kind))) {
              process_failed(id, kind);
            }
            return S_OK;
          })
          .get(),
      &token);
  if (Status guarded = guard_permissions(
          web_view, host::channel_grants_of_any_window(shell_->config().permissions));
      !guarded) {
    return guarded;
  }
  web_view_4->add_DownloadStarting(
      make_callback<ICoreWebView2DownloadStartingEventHandler>(
          IID_ICoreWebView2DownloadStartingEventHandler,
          [this, id](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
            if (args) {
              const View* found = find(id);
              decide_download(shell_->config().permissions,
                              found ? found->committed_document : std::string(), args);
            }
            return S_OK;
          })
          .get(),
      &token);
  return {};
}

Status WebView2Adaptor::open_window(const shell::WindowPlan& plan) {
  const host::ViewId id = plan.view;
  auto window = MainWindow::create(plan, [this, id] { window_destroyed(id); });
  if (!window) {
    return std::unexpected(window.error());
  }
  (*window)->show(plan.maximized);
  auto controller = create_controller(**window);
  if (!controller) {
    // The engine starts its browser process for the first web view: a runtime that cannot
    // start shows here, and is explained like a missing one.
    if (views_.empty()) {
      window->reset();
      stop_for_missing_engine(shell_->config().product_name, controller.error());
    }
    return std::unexpected(controller.error());
  }
  if (!(*window)->handle()) {
    // Closed by the user while the view was made: the shell has been told already.
    (*controller)->Close();
    return {};
  }
  auto view = std::make_unique<View>(
      View{std::move(*window), *controller, {}, NavigationGuard(plan.address), {}, 0, 0});
  if (HRESULT got = view->controller->get_CoreWebView2(view->web_view.put());
      FAILED(got) || !view->web_view) {
    return fail(failure("cannot reach the web view", got));
  }
  restrict_settings(view->web_view.get());
  turn_off_form_saving(view->web_view.get());
  if (Status subscribed = subscribe(id, *view); !subscribed) {
    return subscribed;
  }
  if (Status added = add_scripts(view->web_view.get(), plan.scripts); !added) {
    return added;
  }
  if (!view->window->handle()) {
    view->controller->Close();
    return {};
  }
  view->window->set_controller(view->controller);
  ICoreWebView2* web_view = view->web_view.get();
  views_[id] = std::move(view);
  if (HRESULT navigated = web_view->Navigate(os::to_wide(plan.address).c_str());
      FAILED(navigated)) {
    views_.erase(id);
    return fail(failure("cannot load " + plan.address, navigated));
  }
  return {};
}

void WebView2Adaptor::window_destroyed(host::ViewId id) {
  views_.erase(id);
  if (shell_) {
    shell_->window_closed(id);
  }
}

void WebView2Adaptor::process_failed(host::ViewId id, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // Every view of the environment is gone with it, and nothing of the shell can go on.
      tell_user(shell_->config().product_name,
                engine_stopped_text("the WebView2 browser process exited"));
      shell::abort_process("the browser engine stopped", "the WebView2 browser process exited");
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: {
      // The page is gone and the view shows the engine's error page: load the page again,
      // unless it keeps failing.
      View* view = find(id);
      if (!view || !view->web_view) {
        return;
      }
      const ULONGLONG now = GetTickCount64();
      if (now - view->reload_window_start > kReloadWindowMs) {
        view->reload_window_start = now;
        view->recent_reloads = 0;
      }
      if (view->recent_reloads < kMaxReloadsPerMinute) {
        ++view->recent_reloads;
        view->web_view->Reload();
      }
      return;
    }
    default:
      // A hung renderer may recover, a frame's or a helper's process is the engine's to
      // restart: the page stays as it is.
      return;
  }
}

void WebView2Adaptor::evaluate_script(host::ViewId id, std::string_view script) {
  View* view = find(id);
  if (!view || !view->web_view) {
    return;
  }
  view->web_view->ExecuteScript(os::to_wide(script).c_str(),
                                make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                    IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                    [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; })
                                    .get());
}

void WebView2Adaptor::run_loop(std::function<void()> at_start) {
  // The loop's first step; `at_start` lives on this frame until the loop ends.
  PostMessageW(loop_window_, kRunStart, 0, reinterpret_cast<LPARAM>(&at_start));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void WebView2Adaptor::quit_loop() {
  PostMessageW(loop_window_, kQuit, 0, 0);
}

}  // namespace velmo::webview2

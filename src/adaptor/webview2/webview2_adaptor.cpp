#include "adaptor/webview2/webview2_adaptor.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "adaptor/webview2/downloads.hpp"
#include "adaptor/webview2/frame_channel.hpp"
#include "adaptor/webview2/load_failures.hpp"
#include "adaptor/webview2/message_pump.hpp"
#include "adaptor/webview2/permissions.hpp"
#include "adaptor/webview2/runtime_version.hpp"
#include "adaptor/webview2/top_level_script.hpp"
#include "adaptor/webview2/user_message.hpp"
#include "adaptor/webview2/window_keys.hpp"
#include "os/process.hpp"
#include "os/wide_text.hpp"
#include "shell/failure_page.hpp"
#include "shell/process_end.hpp"
#include "url/url.hpp"

namespace velmo::webview2 {
namespace {

constexpr const wchar_t* kLoopClassName = L"VelmoWalletLoop";
constexpr UINT kRunStart = WM_APP + 1;  // lparam: the std::function<void()> to run
constexpr UINT kQuit = WM_APP + 2;
constexpr UINT kEngineStopped = WM_APP + 3;  // the browser process is gone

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

// Pages reach native code through the channel alone: web messages, which carry it, and no host
// objects, and, as in the Linux engine's defaults, no developer tools. The setting applies to
// documents loaded after it is set (IsWebMessageEnabled, WebView2.idl), so before the first
// navigation.
void restrict_settings(ICoreWebView2* web_view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(web_view->get_Settings(settings.put())) || !settings) {
    return;
  }
  settings->put_IsWebMessageEnabled(TRUE);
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
  SetWindowLongPtrW(adaptor->loop_window_, GWLP_USERDATA,
                    reinterpret_cast<LONG_PTR>(adaptor.get()));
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
    case kEngineStopped:
      // Out of the engine's event handler: the message box runs a loop of its own.
      tell_user(reinterpret_cast<WebView2Adaptor*>(GetWindowLongPtrW(window, GWLP_USERDATA))
                    ->shell_->config()
                    .product_name,
                engine_stopped_text("the WebView2 browser process exited"));
      shell::exit_process_now(kEngineMissingStatus);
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
  // The window may be closed meanwhile (the engine then answers E_ABORT, before DestroyWindow
  // returns); the answer is still awaited, so that nothing of the engine's arrives for a view
  // that is gone.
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
  auto web_view_18 = view.web_view.query<ICoreWebView2_18>(IID_ICoreWebView2_18);
  if (!web_view_22 || !web_view_4 || !web_view_18) {
    // Checked before the environment was made; a runtime that still lacks them is too old
    // all the same.
    CoTaskString version;
    environment_->get_BrowserVersionString(version.put());
    stop_for_old_runtime(shell_->config().product_name, std::wstring(version.view()));
  }
  // The local origin's requests from the view's documents, their frames and dedicated workers;
  // the filter is in place before the first navigation.
  if (HRESULT added = web_view_22->AddWebResourceRequestedFilterWithRequestSourceKinds(
          kLocalFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
      FAILED(added)) {
    return fail(failure("cannot filter the shell's requests", added));
  }
  view.channel = std::make_unique<WebMessageChannel>(*shell_, id);
  if (Status served = view.channel->serve(web_view); !served) {
    return served;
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
            if (is_scheme(uri.view(), L"velmo")) {
              serve_local_request(*shell_, environment_.get(), args);
            }
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(result)) {
    return fail(failure("cannot take the shell's requests", result));
  }

  auto navigation = [this, id](bool in_frame) {
    return [this, id, in_frame](ICoreWebView2* sender,
                                ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
      if (View* found = find(id); found && sender && args) {
        navigation_starting(*found, sender, args, in_frame);
      }
      return S_OK;
    };
  };
  web_view->add_NavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler, navigation(false))
          .get(),
      &token);
  web_view->add_FrameNavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler, navigation(true))
          .get(),
      &token);
  // No page opens another window: the request is handled without one, and the user's own
  // request for a web or mail address goes to the desktop's program for it.
  web_view->add_NewWindowRequested(
      make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [this, id](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            if (!args) {
              return S_OK;
            }
            if (View* found = find(id)) {
              found->links.new_window(args);
            } else {
              args->put_Handled(TRUE);
            }
            return S_OK;
          })
          .get(),
      &token);
  // The engine's own start of the system's program for a scheme (a dialog, then the program):
  // never. What leaves the window is decided at NavigationStarting and NewWindowRequested and
  // handed over by the shell; "If set to TRUE, the external URI scheme will not be launched,
  // and the default dialog is not displayed" (ICoreWebView2LaunchingExternalUriSchemeEventArgs,
  // WebView2.idl of SDK 1.0.3719.77). NavigationStarting comes "regardless" of this Cancel,
  // and the documentation does not say that cancelling it stops the launch.
  web_view_18->add_LaunchingExternalUriScheme(
      make_callback<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
          IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
          [](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) -> HRESULT {
            if (args) {
              args->put_Cancel(TRUE);
            }
            return S_OK;
          })
          .get(),
      &token);
  web_view->add_NavigationCompleted(
      make_callback<ICoreWebView2NavigationCompletedEventHandler>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [this, id](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            if (View* found = find(id); found && args) {
              navigation_completed(*found, args);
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
            if (found && found->channel) {
              found->channel->document_committed();
            }
            shell_->document_committed(id);
            return S_OK;
          })
          .get(),
      &token);
  // A page's window.close() is not heard (no WindowCloseRequested handler): the window is the
  // program, which a page's script must not end; the user closes it.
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
            if (const View* found = find(id); found && args) {
              decide_download(shell_->config().permissions, found->committed_document,
                              found->guard.chains(), args);
            } else if (args) {
              args->put_Cancel(TRUE);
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
  if (!(*window)->handle()) {
    // Closed by the user while the engine started (a cold start takes seconds): the shell has
    // been told already, and ends as a closed window ends it, without a word.
    if (controller) {
      (*controller)->Close();
    }
    return {};
  }
  if (!controller) {
    // The engine starts its browser process for the first web view: a runtime that cannot
    // start shows here, and is explained like a missing one.
    if (views_.empty()) {
      window->reset();
      stop_for_missing_engine(shell_->config().product_name, controller.error());
    }
    return std::unexpected(controller.error());
  }
  auto view = std::make_unique<View>(View{std::move(*window),
                                          *controller,
                                          {},
                                          NavigationGuard(plan.address),
                                          LinkGuard(shell_->window_hosts()),
                                          nullptr,
                                          {},
                                          0,
                                          0,
                                          0,
                                          {}});
  if (HRESULT got = view->controller->get_CoreWebView2(view->web_view.put());
      FAILED(got) || !view->web_view) {
    return fail(failure("cannot reach the web view", got));
  }
  restrict_settings(view->web_view.get());
  turn_off_form_saving(view->web_view.get());
  if (Status subscribed = subscribe(id, *view); !subscribed) {
    return subscribed;
  }
  if (Status subscribed = subscribe_controller(id, *view); !subscribed) {
    return subscribed;
  }
  // The plan's scripts, then the channel's event half for every document, frames included.
  std::vector<host::InitScript> scripts = plan.scripts;
  scripts.push_back({frame_channel_script(), false});
  if (Status added = add_scripts(view->web_view.get(), scripts); !added) {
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

Status WebView2Adaptor::subscribe_controller(host::ViewId id, View& view) {
  EventRegistrationToken token{};
  // The window's keys, before the page gets them: "If the Handled property is set to TRUE then
  // this prevents the WebView from performing the default action for this accelerator key"
  // (ICoreWebView2AcceleratorKeyPressedEventArgs, WebView2.idl of SDK 1.0.3719.77). The event
  // comes for every accelerator whatever AreBrowserAcceleratorKeysEnabled says (its doc), so the
  // engine's other browser keys (find on the page) stay; developer tools are off
  // (AreDevToolsEnabled), their keys with them.
  HRESULT added = view.controller->add_AcceleratorKeyPressed(
      make_callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
          [this, id](ICoreWebView2Controller*,
                     ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            if (!args || FAILED(args->get_KeyEventKind(&kind)) ||
                FAILED(args->get_VirtualKey(&key)) ||
                (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
                 kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)) {
              return S_OK;
            }
            const shell::WindowCommand command = shell::window_command(key_press_of(key));
            View* found = find(id);
            if (command == shell::WindowCommand::kNone || !found) {
              return S_OK;
            }
            args->put_Handled(TRUE);
            carry_out(*found, command);
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(added)) {
    return fail(failure("cannot take the window's keys", added));
  }
  // Ctrl with the wheel is the engine's own zoom (IsZoomControlEnabled, on by default: "When
  // disabled, the user is not able to zoom using Ctrl++, Ctrl+-, or Ctrl+mouse wheel"); its
  // levels are kept to the window's 30 % to 300 %.
  view.controller->add_ZoomFactorChanged(
      make_callback<ICoreWebView2ZoomFactorChangedEventHandler>(
          IID_ICoreWebView2ZoomFactorChangedEventHandler,
          [](ICoreWebView2Controller* controller, IUnknown*) -> HRESULT {
            double zoom = 1.0;
            if (!controller || FAILED(controller->get_ZoomFactor(&zoom))) {
              return S_OK;
            }
            const double kept =
                std::clamp(zoom, shell::next_zoom(0.0, -1), shell::next_zoom(100.0, 1));
            if (kept != zoom) {
              controller->put_ZoomFactor(kept);
            }
            return S_OK;
          })
          .get(),
      &token);
  // A file dropped outside a page's drop zone makes the engine show it: that navigation to a
  // file: address is refused (host/link_policy), and the panel stays. External drops stay on
  // (AllowExternalDrop, ICoreWebView2Controller4: "the capability that dragging objects from
  // outside the bounds of webview2 and dropping into webview2 is allowed or disallowed"; off
  // would take the files from a page's drop zone too).
  if (auto controller_4 =
          view.controller.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
    controller_4->put_AllowExternalDrop(TRUE);
  }
  return {};
}

void WebView2Adaptor::navigation_starting(View& view, ICoreWebView2* sender,
                                          ICoreWebView2NavigationStartingEventArgs* args,
                                          bool in_frame) {
  CoTaskString target;
  if (FAILED(args->get_Uri(target.put()))) {
    // A target that cannot be read cannot be judged.
    args->put_Cancel(TRUE);
    return;
  }
  // Empty when the view has no document yet.
  CoTaskString current;
  sender->get_Source(current.put());
  const std::string target_text = os::to_utf8(target.view());
  const std::string current_text = os::to_utf8(current.view());
  if (view.links.refuses(args, target_text, current_text, in_frame)) {
    args->put_Cancel(TRUE);
    return;
  }
  view.guard.decide(args, target_text, current_text, in_frame);
  BOOL cancelled = FALSE;
  UINT64 navigation = 0;
  if (!in_frame && SUCCEEDED(args->get_Cancel(&cancelled)) && !cancelled &&
      SUCCEEDED(args->get_NavigationId(&navigation))) {
    view.top_navigation = navigation;
    view.top_navigation_target = target_text;
  }
}

void WebView2Adaptor::navigation_completed(View& view,
                                           ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  UINT64 navigation = 0;
  if (FAILED(args->get_IsSuccess(&success)) || success ||
      FAILED(args->get_WebErrorStatus(&status)) || FAILED(args->get_NavigationId(&navigation)) ||
      navigation != view.top_navigation) {
    return;
  }
  int http_status = 0;
  ComPtr<ICoreWebView2NavigationCompletedEventArgs> held =
      ComPtr<ICoreWebView2NavigationCompletedEventArgs>::retain(args);
  if (auto args_2 = held.query<ICoreWebView2NavigationCompletedEventArgs2>(
          IID_ICoreWebView2NavigationCompletedEventArgs2)) {
    args_2->get_HttpStatusCode(&http_status);
  }
  const std::optional<shell::LoadFailure> lost = load_failure_of(success, status, http_status);
  auto failed = url::parse(view.top_navigation_target);
  if (!lost || !failed || (failed->scheme != "https" && failed->scheme != "http")) {
    return;
  }
  navigate_own(view, shell::failure_page_address(failed->href(), *lost));
}

void WebView2Adaptor::navigate_own(View& view, const std::string& address) {
  view.guard.expect_shell_load(address);
  view.links.expect_own_navigation(address);
  view.web_view->Navigate(os::to_wide(address).c_str());
}

void WebView2Adaptor::carry_out(View& view, shell::WindowCommand command) {
  switch (command) {
    case shell::WindowCommand::kNone:
      return;
    case shell::WindowCommand::kReload: {
      // The failure page's reload is its button: the address that failed, again.
      CoTaskString source;
      view.web_view->get_Source(source.put());
      if (auto failed = shell::failed_address(os::to_utf8(source.view()))) {
        navigate_own(view, *failed);
      } else {
        view.web_view->Reload();
      }
      return;
    }
    case shell::WindowCommand::kZoomIn:
    case shell::WindowCommand::kZoomOut: {
      double zoom = 1.0;
      if (SUCCEEDED(view.controller->get_ZoomFactor(&zoom))) {
        view.controller->put_ZoomFactor(
            shell::next_zoom(zoom, command == shell::WindowCommand::kZoomIn ? 1 : -1));
      }
      return;
    }
    case shell::WindowCommand::kZoomReset:
      view.controller->put_ZoomFactor(1.0);
      return;
    case shell::WindowCommand::kPrint:
      // The browser's print preview, as Ctrl+P gives it in the engine (ICoreWebView2_16).
      if (auto web_view_16 = view.web_view.query<ICoreWebView2_16>(IID_ICoreWebView2_16)) {
        web_view_16->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER);
      }
      return;
  }
}

void WebView2Adaptor::window_destroyed(host::ViewId id) {
  views_.erase(id);
  if (shell_) {
    shell_->window_closed(id);
  }
}

void WebView2Adaptor::process_failed(host::ViewId id, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // What each kind means for the view (COREWEBVIEW2_PROCESS_FAILED_KIND in WebView2.idl;
  // https://learn.microsoft.com/microsoft-edge/webview2/concepts/process-related-events).
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The view is closed with it, and every view of the environment hears of it; nothing of
      // the shell can go on. One message, from the loop.
      if (!engine_stopped_) {
        engine_stopped_ = true;
        if (!PostMessageW(loop_window_, kEngineStopped, 0, 0)) {
          tell_user(shell_->config().product_name,
                    engine_stopped_text("the WebView2 browser process exited"));
          shell::exit_process_now(kEngineMissingStatus);
        }
      }
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The panel is gone and the view shows the engine's error page; Reload recovers it.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // The panel does not answer (and is reported again every few seconds while so); a new
      // load of it is the documented way out.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      // Some of the panel's frames show an error page instead; loading the panel again brings
      // them back.
      reload_failed_view(id);
      return;
    default:
      // A GPU, utility or helper process: the engine starts another itself, and the page stays.
      return;
  }
}

void WebView2Adaptor::reload_failed_view(host::ViewId id) {
  View* view = find(id);
  if (!view || !view->web_view) {
    return;
  }
  // A panel that keeps failing is reloaded at most kMaxReloadsPerMinute times a minute; after
  // that the view keeps the engine's error page.
  const ULONGLONG now = GetTickCount64();
  if (view->recent_reloads == 0 || now - view->reload_window_start > kReloadWindowMs) {
    view->reload_window_start = now;
    view->recent_reloads = 0;
  }
  if (view->recent_reloads < kMaxReloadsPerMinute) {
    ++view->recent_reloads;
    view->web_view->Reload();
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

void WebView2Adaptor::deliver_event(host::ViewId id, std::string_view event,
                                    std::string_view payload_json, std::string_view) {
  if (View* view = find(id); view && view->channel) {
    view->channel->deliver_event(event, payload_json);
  }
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

void WebView2Adaptor::quit_loop(int status) {
  // A full queue (or a loop window gone) would leave the shell running after it was asked to
  // end: the process ends here instead, with the status the shell would have ended with.
  if (!PostMessageW(loop_window_, kQuit, 0, 0)) {
    shell::exit_process_now(status);
  }
}

}  // namespace velmo::webview2

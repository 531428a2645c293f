#pragma once

// The WebView2 engine adaptor: carries out what the portable shell decides.

#include <windows.h>

#include <WebView2.h>

#include <map>
#include <memory>
#include <string>

#include "adaptor/webview2/com.hpp"
#include "adaptor/webview2/links.hpp"
#include "adaptor/webview2/local_origin.hpp"
#include "adaptor/webview2/main_window.hpp"
#include "adaptor/webview2/web_message_channel.hpp"
#include "shell/engine_adaptor.hpp"
#include "shell/shell.hpp"
#include "shell/window_keys.hpp"

namespace velmo::webview2 {

class WebView2Adaptor final : public shell::EngineAdaptor {
 public:
  // `environment` has the shell's schemes registered (create_shell_environment). Main thread,
  // with COM initialized single-threaded.
  static Result<std::unique_ptr<WebView2Adaptor>> create(
      ComPtr<ICoreWebView2Environment> environment);
  WebView2Adaptor(const WebView2Adaptor&) = delete;
  WebView2Adaptor& operator=(const WebView2Adaptor&) = delete;
  ~WebView2Adaptor() override;

  void attach(shell::Shell& shell) override;
  Status open_window(const shell::WindowPlan& plan) override;
  void evaluate_script(host::ViewId view, std::string_view script) override;
  void deliver_event(host::ViewId view, std::string_view event, std::string_view payload_json,
                     std::string_view script) override;
  host::PageTransport page_transport() const override { return host::PageTransport::kWebMessage; }
  void run_loop(std::function<void()> at_start) override;
  void quit_loop(int status) override;

 private:
  struct View {
    std::unique_ptr<MainWindow> window;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> web_view;
    NavigationGuard guard;
    LinkGuard links;
    std::unique_ptr<WebMessageChannel> channel;
    // The address of the document the view last committed (UTF-8), for the download rule.
    std::string committed_document;
    unsigned recent_reloads = 0;
    ULONGLONG reload_window_start = 0;
    // The top document's navigation under way and its latest address (a redirect's included),
    // for a failure reported by navigation id alone.
    UINT64 top_navigation = 0;
    std::string top_navigation_target;
  };

  explicit WebView2Adaptor(ComPtr<ICoreWebView2Environment> environment)
      : environment_(std::move(environment)) {}

  static LRESULT CALLBACK loop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  Result<ComPtr<ICoreWebView2Controller>> create_controller(const MainWindow& window);
  Status add_scripts(ICoreWebView2* web_view, const std::vector<host::InitScript>& scripts);
  Status subscribe(host::ViewId id, View& view);
  Status subscribe_controller(host::ViewId id, View& view);
  void navigation_starting(View& view, ICoreWebView2* sender,
                           ICoreWebView2NavigationStartingEventArgs* args, bool in_frame);
  void navigation_completed(View& view, ICoreWebView2NavigationCompletedEventArgs* args);
  // Loads `address` as the program's own navigation (the failure page, a retry).
  void navigate_own(View& view, const std::string& address);
  void carry_out(View& view, shell::WindowCommand command);
  void window_destroyed(host::ViewId id);
  void process_failed(host::ViewId id, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void reload_failed_view(host::ViewId id);
  View* find(host::ViewId id);

  shell::Shell* shell_ = nullptr;  // set by attach(); outlives the adaptor's engine objects
  ComPtr<ICoreWebView2Environment> environment_;
  bool engine_stopped_ = false;  // the browser process's exit has been reported
  HWND loop_window_ = nullptr;   // message-only; receives the loop's start and quit requests
  std::map<host::ViewId, std::unique_ptr<View>> views_;  // main thread
};

}  // namespace velmo::webview2

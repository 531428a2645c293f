#pragma once

// The GTK 3 / WebKitGTK 4.1 back end of the host interface.

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/shell_config.hpp"
#include "host/app.hpp"
#include "host/runtime.hpp"
#include "adaptor/gtk/channel_filter_gtk.hpp"

namespace velmo::gtk {

// Shared with exit requests from other threads; outlives the application object.
struct ExitState {
  std::atomic<int> status{0};
  std::atomic<bool> loop_running{false};
};

class GtkApp final : public host::App {
 public:
  GtkApp(config::ShellConfig config, host::CommandHandler handler);
  ~GtkApp() override;

  // Registers the local-origin and channel schemes on the web context.
  void register_schemes();

  const config::ShellConfig& config() const override { return config_; }
  host::ManagedState& state() override { return state_; }
  Status create_window(const host::WindowOptions& options) override;
  Status emit(std::string_view event, std::string_view payload_json) override;
  host::ExitRequest exit_request() override;

  std::shared_ptr<ExitState> exit_state() const { return exit_state_; }

 private:
  struct View {
    WebKitWebView* web_view = nullptr;
    std::string window_label;
  };

  static void on_local_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_channel_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_window_destroy(GtkWidget* window, gpointer self);

  void serve_local(WebKitURISchemeRequest* request);
  void answer_channel(WebKitURISchemeRequest* request, host::ChannelRequest channel_request);
  void respond(WebKitURISchemeRequest* request, const host::ChannelResponse& response);
  host::PageContext page_of(WebKitURISchemeRequest* request) const;
  // The compiled channel filter for a window label, compiled once per distinct rule list.
  Result<WebKitUserContentFilter*> channel_filter(const std::string& window_label);
  host::ViewId view_id_of(WebKitWebView* web_view) const;

  config::ShellConfig config_;
  host::ManagedState state_;
  host::Runtime runtime_;
  WebKitWebContext* context_ = nullptr;
  std::map<host::ViewId, View> views_;                   // main thread only
  std::map<std::string, UniqueFilter> channel_filters_;  // by rule list text
  host::ViewId next_view_id_ = 1;
  int open_windows_ = 0;
  std::shared_ptr<ExitState> exit_state_ = std::make_shared<ExitState>();
};

}  // namespace velmo::gtk

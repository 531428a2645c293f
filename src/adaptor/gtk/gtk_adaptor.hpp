#pragma once

// The GTK 3 / WebKitGTK 4.1 engine adaptor: carries out what the portable shell decides.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "adaptor/gtk/engine_folders.hpp"
#include "adaptor/gtk/owned.hpp"
#include "adaptor/gtk/page_permissions.hpp"
#include "adaptor/gtk/script_channel.hpp"
#include "shell/engine_adaptor.hpp"
#include "shell/shell.hpp"

namespace velmo::gtk {

class GtkAdaptor final : public shell::EngineAdaptor {
 public:
  // `folders` are the engine's, already owner-only.
  explicit GtkAdaptor(EngineFolders folders) : folders_(std::move(folders)) {}

  void attach(shell::Shell& shell) override;
  Status open_window(const shell::WindowPlan& plan) override;
  void evaluate_script(host::ViewId view, std::string_view script) override;
  void run_loop(std::function<void()> at_start) override;
  void quit_loop(int status) override;
  host::PageTransport page_transport() const override { return host::PageTransport::kScriptWorld; }

 private:
  static void on_local_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_window_destroy(GtkWidget* window, gpointer self);

  // The compiled filter for a rule list, compiled once per distinct list.
  Result<WebKitUserContentFilter*> channel_filter(const std::string& rules);

  EngineFolders folders_;
  shell::Shell* shell_ = nullptr;        // set by attach(); outlives the adaptor's engine objects
  WebKitWebContext* context_ = nullptr;  // the engine's default context
  std::unique_ptr<ScriptChannel> channel_;              // made by attach()
  std::unique_ptr<PagePermissions> permissions_;        // made by attach()
  std::map<host::ViewId, WebKitWebView*> views_;        // owned by their windows; main thread
  std::map<std::string, OwnedFilter> channel_filters_;  // by rule list text
};

}  // namespace velmo::gtk

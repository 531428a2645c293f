#pragma once

// Carries out the shell's rule for the engine's permission requests (notifications, camera,
// microphone, location, clipboard, ...; host/permission_requests.hpp): a request of a page of
// one of the service's origins is asked about once, in a dialog over its window, and the
// answer is kept in the engine's data folder; any other is denied without a question.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "adaptor/gtk/engine_folders.hpp"
#include "adaptor/gtk/owned.hpp"
#include "host/channel_filter.hpp"
#include "host/permission_store.hpp"

namespace velmo::gtk {

// The file of kept answers in the engine's data folder.
std::filesystem::path permission_file(const EngineFolders& folders);

class PagePermissions {
 public:
  // `store_file` holds the kept answers; `grants` are the service's origins.
  PagePermissions(std::filesystem::path store_file, host::ChannelGrants grants);
  PagePermissions(const PagePermissions&) = delete;
  PagePermissions& operator=(const PagePermissions&) = delete;

  // Tells each new web process of `context` the notification answers kept from earlier runs,
  // so that Notification.permission reads right at once. Before the first web view.
  void attach(WebKitWebContext* context);
  // Decides the requests of `web_view`, and lets its pages use the camera and microphone
  // (the engine's stand-ins in a test build); before it loads anything.
  void guard(WebKitWebView* web_view);

 private:
  struct Question {
    std::string origin;
    host::PermissionKind kind;
    ObjectRef<GtkWindow> window;  // a destroyed window is hidden: its questions go unasked
    std::vector<ObjectRef<WebKitPermissionRequest>> requests;
  };

  static gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                                        gpointer self);
  static void on_initialize_notifications(WebKitWebContext* context, gpointer self);
  static gboolean on_query_permission_state(WebKitWebView* web_view,
                                            WebKitPermissionStateQuery* query, gpointer self);
  // The kept answer for `kind`; for the camera or the microphone alone, an answer for both
  // counts where there is none of its own.
  std::optional<host::PermissionAnswer> kept(const std::string& origin,
                                             host::PermissionKind kind) const;

  void decide(WebKitWebView* web_view, WebKitPermissionRequest* request);
  void ask_next();
  void answered(host::PermissionAnswer answer);
  void unanswered();

  host::PermissionStore store_;
  host::ChannelGrants grants_;
  WebKitWebContext* context_ = nullptr;
  std::deque<Question> questions_;  // the front one is shown while `asking_`
  bool asking_ = false;
};

}  // namespace velmo::gtk

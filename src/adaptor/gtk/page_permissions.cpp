/*
 * Settles the permission requests and state queries of guarded views from kept answers, the
 * channel grants and, where these leave it open, the user. A request goes to decide, which settles
 * it at once or queues it in questions_; ask_next shows one dialog at a time for the front
 * question, and answered or unanswered settles that question's requests and calls ask_next again.
 * Requests are judged by the top document's origin, which guard has recorded at each commit,
 * queries by the querying frame's own. Handlers hold a plain pointer to the object, so it must
 * outlive them.
 */
#include "adaptor/gtk/page_permissions.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "adaptor/gtk/permission_dialog.hpp"
#include "config/build_settings.hpp"

namespace velmo::gtk {
namespace {

// On a view: the origin of the document its main frame has committed.
constexpr const char* kTopOriginKey = "velmo-permission-top-origin";

using OwnedOrigin = std::unique_ptr<WebKitSecurityOrigin, Releaser<webkit_security_origin_unref>>;

// Empty when there is no address, or when the engine has no origin or no text for it.
std::string origin_of(const char* address) {
  if (!address) {
    return {};
  }
  OwnedOrigin origin(webkit_security_origin_new_for_uri(address));
  OwnedString text(origin ? webkit_security_origin_to_string(origin.get()) : nullptr);
  return text ? std::string(text.get()) : std::string();
}

// The origin of the committed top document; empty before the first commit. The view's own
// address will not do: during a load it already names the address being loaded.
std::string top_origin(WebKitWebView* web_view) {
  auto* origin =
      static_cast<const std::string*>(g_object_get_data(G_OBJECT(web_view), kTopOriginKey));
  return origin ? *origin : std::string();
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    // At the commit the view's address does name the shown document. Setting the key again frees
    // the origin of the page before.
    give_data(web_view, kTopOriginKey,
              std::make_unique<std::string>(origin_of(webkit_web_view_get_uri(web_view))));
  }
}

// Maps the engine's request type to the shell's kind; a type not listed becomes kOther.
host::PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return host::PermissionKind::kNotifications;
  }
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Tested before the devices, so that screen sharing is not taken for a camera.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return host::PermissionKind::kScreenCapture;
    }
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    // One combined kind, so the user gets one question instead of two.
    if (audio && video) {
      return host::PermissionKind::kCameraAndMicrophone;
    }
    return video ? host::PermissionKind::kCamera : host::PermissionKind::kMicrophone;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return host::PermissionKind::kLocation;
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return host::PermissionKind::kClipboardRead;
  }
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    return host::PermissionKind::kMediaKeySystem;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    return host::PermissionKind::kDeviceInfo;
  }
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    return host::PermissionKind::kWebsiteDataAccess;
  }
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
    return host::PermissionKind::kPointerLock;
  }
  return host::PermissionKind::kOther;
}

void carry_out(WebKitPermissionRequest* request, bool allow) {
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

// The topmost ancestor of a view that is in no window is not a window itself, hence the checks;
// null makes decide refuse the request.
GtkWindow* window_of(WebKitWebView* web_view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
  return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// A list of new security origins for the engine, freed with the list.
struct OriginList {
  GList* list = nullptr;
  explicit OriginList(const std::vector<std::string>& origins) {
    for (const std::string& origin : origins) {
      // An address that yields no origin is left out of the list.
      if (WebKitSecurityOrigin* made = webkit_security_origin_new_for_uri(origin.c_str())) {
        list = g_list_prepend(list, made);
      }
    }
  }
  // A copy would free the same list twice.
  OriginList(const OriginList&) = delete;
  OriginList& operator=(const OriginList&) = delete;
  ~OriginList() {
    g_list_free_full(list, [](gpointer origin) {
      webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(origin));
    });
  }
};

host::PromptLanguage desktop_language() {
  return host::prompt_language([](const char* name) { return std::getenv(name); });
}

}  // namespace

std::filesystem::path permission_file(const EngineFolders& folders) {
  return folders.data / "permissions.json";
}

PagePermissions::PagePermissions(std::filesystem::path store_file, host::ChannelGrants grants)
    : store_(host::PermissionStore::load(std::move(store_file))), grants_(std::move(grants)) {}

void PagePermissions::attach(WebKitWebContext* context) {
  context_ = context;
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(&PagePermissions::on_initialize_notifications), this);
}

// Call before the view's first load: without the first commit top_origin stays empty, and requests
// would be judged for no origin.
void PagePermissions::guard(WebKitWebView* web_view) {
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  // Off by default in the engine; without it pages cannot ask for camera or microphone at all.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (config::build_settings().mock_capture_devices) {
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }
  g_signal_connect(web_view, "permission-request",
                   G_CALLBACK(&PagePermissions::on_permission_request), this);
  g_signal_connect(web_view, "query-permission-state",
                   G_CALLBACK(&PagePermissions::on_query_permission_state), this);
}

// Tells the engine the kept notification answers, so that pages read the right state without
// asking. Refusals are passed on for any origin, since they grant nothing.
void PagePermissions::on_initialize_notifications(WebKitWebContext* context, gpointer self) {
  auto* permissions = static_cast<PagePermissions*>(self);
  auto kept = [permissions](host::PermissionAnswer answer) {
    std::vector<std::string> origins;
    for (std::string& origin :
         permissions->store_.origins_with(host::PermissionKind::kNotifications, answer)) {
      // Only the service's origins are told as allowed, whatever the file says.
      if (answer == host::PermissionAnswer::kDeny ||
          host::is_service_origin(permissions->grants_, origin)) {
        origins.push_back(std::move(origin));
      }
    }
    return origins;
  };
  OriginList allowed(kept(host::PermissionAnswer::kAllow));
  OriginList denied(kept(host::PermissionAnswer::kDeny));
  webkit_web_context_initialize_notification_permissions(context, allowed.list, denied.list);
}

// The kept answer for a kind, where one for camera and microphone together also covers each alone.
// The kind's own answer wins: with the camera refused and both allowed, the camera stays refused
// and the microphone is allowed. It does not work the other way: two single answers do not answer
// the combined question.
std::optional<host::PermissionAnswer> PagePermissions::kept(const std::string& origin,
                                                            host::PermissionKind kind) const {
  auto own = store_.answer(origin, kind);
  if (!own &&
      (kind == host::PermissionKind::kCamera || kind == host::PermissionKind::kMicrophone)) {
    return store_.answer(origin, host::PermissionKind::kCameraAndMicrophone);
  }
  return own;
}

// Reports a state without asking the user. TRUE means the query was finished here, so each case
// has to call finish.
gboolean PagePermissions::on_query_permission_state(WebKitWebView*,
                                                    WebKitPermissionStateQuery* query,
                                                    gpointer self) {
  auto* permissions = static_cast<PagePermissions*>(self);
  auto kind = host::permission_kind_from_query_name(webkit_permission_state_query_get_name(query));
  if (!kind) {
    return FALSE;  // the engine's own answer: prompt
  }
  // The querying frame's own origin, which the engine gives here (unlike for requests).
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  OwnedString text(origin ? webkit_security_origin_to_string(origin) : nullptr);
  std::string querying = text ? std::string(text.get()) : std::string();
  switch (host::queried_state(permissions->grants_, querying, permissions->kept(querying, *kind))) {
    case host::QueriedState::kGranted:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
      break;
    case host::QueriedState::kDenied:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
      break;
    case host::QueriedState::kPrompt:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_PROMPT);
      break;
  }
  return TRUE;
}

gboolean PagePermissions::on_permission_request(WebKitWebView* web_view,
                                                WebKitPermissionRequest* request, gpointer self) {
  static_cast<PagePermissions*>(self)->decide(web_view, request);
  return TRUE;  // every request is decided here, never by the engine's default
}

// Each way out either settles the request or puts it in the queue with a reference. The two
// special kinds come first; then the grants and the kept answer; only what is still open becomes a
// question.
void PagePermissions::decide(WebKitWebView* web_view, WebKitPermissionRequest* request) {
  std::string origin = top_origin(web_view);
  host::PermissionKind kind = kind_of(request);
  if (kind == host::PermissionKind::kWebsiteDataAccess) {
    // Asked for by a frame of the requesting domain inside the current one: both must be
    // the service's.
    auto* access = WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request);
    const char* requesting =
        webkit_website_data_access_permission_request_get_requesting_domain(access);
    if (!requesting || !host::is_service_origin(grants_, std::string("https://") + requesting)) {
      carry_out(request, false);
      return;
    }
  }
  if (kind == host::PermissionKind::kDeviceInfo) {
    // The names of the cameras and microphones are no question of their own: the service's
    // pages see them once the user has let them use one.
    constexpr std::array kCaptures{host::PermissionKind::kCamera, host::PermissionKind::kMicrophone,
                                   host::PermissionKind::kCameraAndMicrophone};
    // One allowed kind is enough: with the camera refused and the microphone allowed, the names
    // are shown. A kind that would still have to be asked counts as no.
    bool may_capture = std::ranges::any_of(kCaptures, [&](host::PermissionKind capture) {
      return host::permission_step(grants_, origin, store_.answer(origin, capture)) ==
             host::PermissionStep::kAllow;
    });
    carry_out(request, may_capture);
    return;
  }
  host::PermissionStep step = host::permission_step(grants_, origin, kept(origin, kind));
  if (step != host::PermissionStep::kAsk) {
    carry_out(request, step == host::PermissionStep::kAllow);
    return;
  }
  // The same question already waiting takes this request too: one answer for both.
  for (Question& question : questions_) {
    // The window is not compared, so a request from another view joins the question even while its
    // dialog is open.
    if (question.origin == origin && question.kind == kind) {
      question.requests.push_back(retain(request));
      return;
    }
  }
  // A dialog needs a window to belong to; without one the request is refused, and nothing is kept.
  GtkWindow* window = window_of(web_view);
  if (!window) {
    carry_out(request, false);
    return;
  }
  // Holds references to the window and the request, because both are used after this signal
  // handler has returned.
  Question question{origin, kind, retain(window), {}};
  question.requests.push_back(retain(request));
  questions_.push_back(std::move(question));
  ask_next();
}

// Works through the queue until a dialog is open or nothing is left. The question being asked
// stays at the front meanwhile, so that decide can still add requests to it; answered or
// unanswered removes it.
void PagePermissions::ask_next() {
  while (!asking_ && !questions_.empty()) {
    Question& question = questions_.front();
    // An answer given meanwhile (to a question of the same origin and kind) decides it.
    auto answer = kept(question.origin, question.kind);
    // If camera and microphone were just allowed together, a waiting question for the camera alone
    // is settled here without a dialog. With no answer and a hidden window the requests are
    // refused, as an empty answer does not equal kAllow.
    if (answer || !gtk_widget_get_visible(GTK_WIDGET(question.window.get()))) {
      for (auto& request : question.requests) {
        carry_out(request.get(), answer == host::PermissionAnswer::kAllow);
      }
      questions_.pop_front();
      continue;
    }
    // Set before the dialog is asked for, as its callback clears it. It also ends this loop.
    asking_ = true;
    // A question whose window goes is answered kNone, as the dialog goes with it.
    ask_permission(question.window.get(),
                   host::prompt_text(desktop_language(), question.origin, question.kind),
                   [this](DialogAnswer answer) {
                     // Cleared first, because both paths below end in ask_next, which does nothing
                     // while it is set.
                     asking_ = false;
                     if (answer == DialogAnswer::kNone) {
                       unanswered();
                       return;
                     }
                     answered(answer == DialogAnswer::kAllow ? host::PermissionAnswer::kAllow
                                                             : host::PermissionAnswer::kDeny);
                   });
  }
}

void PagePermissions::answered(host::PermissionAnswer answer) {
  // Taken off the queue before anything is settled, so that a new request cannot join a question
  // already answered. The answer is kept before ask_next runs, which lets it settle waiting
  // questions too.
  Question question = std::move(questions_.front());
  questions_.pop_front();
  // Kept in memory for this run even where the file cannot be written.
  (void)store_.keep(question.origin, question.kind, answer);
  for (auto& request : question.requests) {
    carry_out(request.get(), answer == host::PermissionAnswer::kAllow);
  }
  ask_next();
}

// The dialog went without a choice: the waiting requests are refused, as a page must not be left
// without a reply.
void PagePermissions::unanswered() {
  // Nothing is kept: the question comes again with the page's next request.
  for (auto& request : questions_.front().requests) {
    carry_out(request.get(), false);
  }
  questions_.pop_front();
  // With no answer kept, the next question is judged just as before.
  ask_next();
}

}  // namespace velmo::gtk

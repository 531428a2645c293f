/*
 * Shows web pages in GTK windows and answers two URI schemes for them: velmo serves pages embedded
 * in the configuration, velmo-ipc carries a page's requests to the command runtime.
 * register_schemes() has to run before create_window(), which builds its web views on the context
 * stored there. A channel request is first checked for refusal, then its body is read
 * asynchronously, and only then does the runtime produce the answer. Windows and web views carry
 * the same numeric id, the key into views_ by which requests, events and signals are matched to a
 * window. Closing the last window ends the main loop, and so does an exit request.
 */
#include "adaptor/gtk/gtk_app.hpp"

#include <unistd.h>

#include <cstring>
#include <variant>
#include <vector>

#include "host/channel_body.hpp"
#include "host/channel_filter.hpp"
#include "host/permission_check.hpp"
#include "adaptor/gtk/downloads.hpp"
#include "adaptor/gtk/local_origin.hpp"
#include "adaptor/gtk/sandbox.hpp"

namespace velmo::gtk {
namespace {

// The id is stored as the pointer value itself, not as the address of a number, so nothing has to
// be freed with the object.
constexpr const char* kViewIdKey = "velmo-view-id";

// A channel request whose body is still being read from the engine.
struct PendingRequest {
  // Borrowed, so the app must outlive every read in progress. The request and the body are
  // references held by this struct, released by hand in Reader::done because the struct has no
  // destructor of its own.
  GtkApp* app;
  WebKitURISchemeRequest* request;
  GInputStream* body;
  host::ChannelRequest channel_request;
  host::BodyCollector collector;
};

// A missing header gives nullopt and a present but empty one gives an empty string, so the two
// stay distinguishable. The value is copied out of the engine's header list.
std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Only the text beside the status code depends on this table: a 500, for example, is still sent as
// 500, with the phrase "Error".
const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    default:
      return "Error";
  }
}

}  // namespace

// The runtime is given the member config_, since the parameter has been moved from by then. This
// relies on config_ being declared before runtime_, because members are initialised in declaration
// order.
GtkApp::GtkApp(config::ShellConfig config, host::CommandHandler handler)
    : config_(std::move(config)), runtime_(config_, std::move(handler)) {}

GtkApp::~GtkApp() = default;

void GtkApp::register_schemes() {
  context_ = webkit_web_context_get_default();
  // Before any web process starts.
  enable_sandbox(context_);
  guard_downloads(context_, config_.permissions);
  // The engine keeps the bare this pointer as callback data, with no destroy function, so the app
  // has to stay alive for as long as pages can make requests.
  webkit_web_context_register_uri_scheme(context_, "velmo", &GtkApp::on_local_request, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(context_, "velmo-ipc", &GtkApp::on_channel_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "velmo");
  // A local scheme, like file: — remote pages can neither display, frame nor load it.
  webkit_security_manager_register_uri_scheme_as_local(security, "velmo");
  // Without the secure mark every call from an https page is blocked as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, "velmo-ipc");
  // Lets pages of other origins call the scheme under the CORS rules; respond() supplies the
  // matching Access-Control-Allow-Origin header.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velmo-ipc");
}

Status GtkApp::create_window(const host::WindowOptions& options) {
  // Fetched before any GTK object is created, so a failure here can return with nothing to
  // release.
  auto filter = channel_filter(options.label);
  if (!filter) {
    return std::unexpected(filter.error());
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_filter(content, *filter);
  // The copy into a string provides the terminating null that the engine's C call needs and a
  // string_view does not promise. The content manager takes its own reference to the script, so
  // the local one is dropped straight away.
  auto add_script = [content](std::string_view source, bool top_level_only) {
    std::string text(source);
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(),
                               top_level_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                              : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  // Only the top frame gets the page API; the init scripts below each choose their own reach.
  if (config_.global_page_api) {
    add_script(host::page_api_script(), true);
  }
  for (const host::InitScript& script : options.init_scripts) {
    add_script(script.source, script.top_level_only);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) {
    g_object_unref(content);
    return fail("cannot create a window");
  }
  // The context and the content manager can be set only while the view is being constructed, hence
  // g_object_new with properties instead of setters afterwards.
  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                "user-content-manager", content, nullptr));
  // The view holds its own reference by now, and if it could not be made the manager is no longer
  // needed, so this is right on both paths.
  g_object_unref(content);
  if (!web_view) {
    // GTK owns a toplevel window until it is destroyed, so returning alone would leak it. The
    // destroy handler is not connected yet, so open_windows_ is not touched.
    gtk_widget_destroy(window);
    return fail("cannot create a web view");
  }

  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.inner_size.width,
                              options.inner_size.height);
  GdkGeometry hints{};
  hints.min_width = options.min_inner_size.width;
  hints.min_height = options.min_inner_size.height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  const config::WindowIcon& icon = config_.default_window_icon;
  // A 32 by 32 icon needs 32 * 32 * 4 = 4096 bytes. Starting the product with size_t keeps it from
  // overflowing in a narrower type, and the width test rejects an empty icon, whose 0 bytes would
  // otherwise match. The pixbuf borrows these pixels without copying them, so config_ must keep
  // them in place while the icon is in use.
  if (icon.rgba.size() == std::size_t{icon.width} * icon.height * 4 && icon.width > 0) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);
  }

  // Both objects get the id because the signals hand over different ones: load-changed passes the
  // web view, destroy passes the window. The count raised below is lowered again in
  // on_window_destroy, so nothing between here and the end of this method may fail without
  // destroying the window.
  const host::ViewId id = next_view_id_++;
  g_object_set_data(G_OBJECT(web_view), kViewIdKey, reinterpret_cast<gpointer>(id));
  g_object_set_data(G_OBJECT(window), kViewIdKey, reinterpret_cast<gpointer>(id));
  views_[id] = View{web_view, options.label};
  ++open_windows_;
  g_signal_connect(web_view, "load-changed", G_CALLBACK(&GtkApp::on_load_changed), this);
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkApp::on_window_destroy), this);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  if (options.maximized) {
    gtk_window_maximize(GTK_WINDOW(window));
  }
  std::string address = std::visit(
      [](const auto& a) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, host::ExternalAddress>) {
          return a.url;
        } else {
          // One leading slash is dropped before the separator is added, so "/a.html" and "a.html"
          // both end in "/a.html", and an empty path becomes the origin followed by "/".
          return std::string(host::kLocalOrigin) + "/" +
                 (a.path.starts_with("/") ? a.path.substr(1) : a.path);
        }
      },
      options.address);
  guard_local_origin(web_view, address);
  // The engine keeps pages of a local scheme from reading other local addresses, their own
  // origin included, unless this is set; remote pages cannot reach local ones either way. Only a
  // view that opens on the local origin needs it: one on the panel never shows a local page.
  if (!std::holds_alternative<host::ExternalAddress>(options.address)) {
    webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(web_view),
                                                         TRUE);
  }
  // Loading starts last, so the filter, the scripts, the signal handlers and the settings already
  // apply to the first document.
  webkit_web_view_load_uri(web_view, address.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(web_view));
  return {};
}

// Filters are cached by the text of their rules, not by label, so two windows with identical rules
// share one compiled filter. The returned pointer is borrowed from channel_filters_. A failed
// compilation is not stored, so the next window with those rules tries again.
Result<WebKitUserContentFilter*> GtkApp::channel_filter(const std::string& window_label) {
  std::string rules = host::channel_filter_rules(config_.permissions, window_label);
  auto it = channel_filters_.find(rules);
  if (it == channel_filters_.end()) {
    auto filter = compile_channel_filter(rules);
    if (!filter) {
      return std::unexpected(filter.error());
    }
    it = channel_filters_.emplace(std::move(rules), std::move(*filter)).first;
  }
  return it->second.get();
}

Status GtkApp::emit(std::string_view event, std::string_view payload_json) {
  // The runtime decides which views get the event and builds a script for each. A view that is no
  // longer in views_ is skipped, and the scripts run without a callback, so an error inside a page
  // does not reach the caller: the status returned is success either way.
  for (const auto& [id, script] : runtime_.event_scripts(event, payload_json)) {
    auto it = views_.find(id);
    if (it == views_.end()) {
      continue;
    }
    webkit_web_view_evaluate_javascript(it->second.web_view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  return {};
}

// The returned function captures a copy of exit_state_ and not this, so it does not touch the app
// object. The status is stored before the loop is asked to quit, so it is already in place when
// the loop ends.
host::ExitRequest GtkApp::exit_request() {
  return [state = exit_state_](int status) {
    state->status.store(status);
    if (!state->loop_running.load()) {
      // Nothing would deliver the request: end at once.
      _exit(status);
    }
    // gtk_main_quit has to run on the loop's own thread. An idle source may be added from another
    // thread, and its callback then runs inside the loop, once, at high priority.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  };
}

// Yields 0 both for a null view and for one that was never given an id.
host::ViewId GtkApp::view_id_of(WebKitWebView* web_view) const {
  return web_view
             ? reinterpret_cast<host::ViewId>(g_object_get_data(G_OBJECT(web_view), kViewIdKey))
             : 0;
}

void GtkApp::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self) {
  // Commit is the moment a new document replaces the old one, so listeners registered by the old
  // page are dropped here; dropping them at the start of a load would also hit loads that never
  // replace the page.
  if (event == WEBKIT_LOAD_COMMITTED) {
    auto* app = static_cast<GtkApp*>(self);
    app->runtime_.forget_listeners(app->view_id_of(web_view));
  }
}

void GtkApp::on_window_destroy(GtkWidget* window, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  auto id = reinterpret_cast<host::ViewId>(g_object_get_data(G_OBJECT(window), kViewIdKey));
  app->runtime_.forget_listeners(id);
  app->views_.erase(id);
  // The count is lowered only after the view has been removed from the runtime and the map, so
  // nothing refers to it when the loop is told to quit.
  if (--app->open_windows_ == 0) {
    app->exit_state_->status.store(0);
    gtk_main_quit();
  }
}

void GtkApp::on_local_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkApp*>(self)->serve_local(request);
}

void GtkApp::serve_local(WebKitURISchemeRequest* request) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view prefix = "velmo://localhost/";
  if (!uri.starts_with(prefix) && uri != host::kLocalOrigin) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown local host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null or empty path asks for "/", so the bare origin and the origin with a slash find the
  // same page.
  auto page = config::find_embedded_page(config_, path && *path ? path : "/");
  if (!page) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the page's bytes in place, with no copy and no free function, so they must
  // remain valid until the engine has finished reading.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(page->data(), static_cast<gssize>(page->size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page->size()), "text/html");
  g_object_unref(stream);
}

void GtkApp::on_channel_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  host::ChannelRequest channel_request;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  channel_request.method = method ? method : "";
  channel_request.uri = webkit_uri_scheme_request_get_uri(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  channel_request.origin = header(headers, "Origin");
  channel_request.content_type = header(headers, "Content-Type");

  // The method, the Origin, the permission and the body's kind decide before the body is
  // touched: the engine's body call cannot read every kind (see host::body_kind).
  if (auto refused = app->runtime_.refusal(channel_request, app->page_of(request))) {
    app->respond(request, *refused);
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    app->answer_channel(request, std::move(channel_request));
    return;
  }
  // The request is referenced because it is answered after this callback has returned. From here
  // the struct belongs to the read loop, which deletes it in its final step.
  auto* pending = new PendingRequest{app, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body,
                                     std::move(channel_request), host::BodyCollector()};

  // Reads the body to its end, or until it is over the limit, then answers.
  struct Reader {
    static void next(PendingRequest* p) {
      std::span<std::uint8_t> room = p->collector.space();
      g_input_stream_read_async(p->body, room.data(), room.size(), G_PRIORITY_DEFAULT, nullptr,
                                &Reader::done, p);
    }
    static void done(GObject* source, GAsyncResult* result, gpointer data) {
      auto* p = static_cast<PendingRequest*>(data);
      GError* error = nullptr;
      gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
      // Each successful read starts the next, so only one is in flight at a time. A 10-byte body
      // takes two: the first returns 10 and is committed, the second returns 0 and falls through
      // to the answer. A negative count means an error, and a refused commit also stops the
      // reading.
      if (n > 0 && p->collector.commit(static_cast<std::size_t>(n))) {
        next(p);
        return;
      }
      if (error) {
        p->channel_request.body_failure =
            std::string("cannot read the request body: ") + error->message;
        g_error_free(error);
      } else if (p->collector.over_limit()) {
        p->channel_request.body_failure = std::string(host::kBodyTooLarge);
      }
      // Failures come this way too: the request is still answered, with body_failure telling the
      // runtime what went wrong. The references are released only after the answer, which needs
      // the request.
      p->channel_request.body = p->collector.take();
      p->app->answer_channel(p->request, std::move(p->channel_request));
      g_object_unref(p->body);
      g_object_unref(p->request);
      delete p;
    }
  };
  Reader::next(pending);
}

host::PageContext GtkApp::page_of(WebKitURISchemeRequest* request) const {
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  host::PageContext page;
  page.view = view_id_of(web_view);
  // The label is filled in only if the map holds this very view under its id; otherwise it keeps
  // its default value. The lookup is repeated when the body has been read, so it reflects the
  // windows open at that time.
  if (auto it = views_.find(page.view); it != views_.end() && it->second.web_view == web_view) {
    page.window_label = it->second.window_label;
  }
  return page;
}

void GtkApp::answer_channel(WebKitURISchemeRequest* request, host::ChannelRequest channel_request) {
  respond(request, runtime_.handle(std::move(channel_request), page_of(request), *this));
}

void GtkApp::respond(WebKitURISchemeRequest* request, const host::ChannelResponse& response) {
  // g_bytes_new copies the body, so the response may go away while the engine is still reading.
  // The stream and the answer each hold their own reference to what they wrap, which is why the
  // local ones can be dropped at once.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status),
                                        reason_phrase(response.status));
  webkit_uri_scheme_response_set_content_type(answer, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (response.allow_origin) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                response.allow_origin->c_str());
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The answer takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

}  // namespace velmo::gtk

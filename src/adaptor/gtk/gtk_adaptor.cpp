#include "adaptor/gtk/gtk_adaptor.hpp"

#include "adaptor/gtk/channel_filter_gtk.hpp"
#include "adaptor/gtk/download_notice.hpp"
#include "adaptor/gtk/downloads.hpp"
#include "adaptor/gtk/drops.hpp"
#include "adaptor/gtk/links.hpp"
#include "adaptor/gtk/load_failures.hpp"
#include "adaptor/gtk/local_origin.hpp"
#include "adaptor/gtk/sandbox.hpp"
#include "adaptor/gtk/window_keys.hpp"

namespace velmo::gtk {
namespace {

constexpr const char* kViewIdKey = "velmo-view-id";

void set_view_id(gpointer object, host::ViewId id) {
  g_object_set_data(G_OBJECT(object), kViewIdKey, reinterpret_cast<gpointer>(id));
}

host::ViewId view_id(gpointer object) {
  return object ? reinterpret_cast<host::ViewId>(g_object_get_data(G_OBJECT(object), kViewIdKey))
                : 0;
}

void fail_request(WebKitURISchemeRequest* request, const std::string& why) {
  OwnedError error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void set_icon(GtkWindow* window, const config::WindowIcon* icon) {
  if (!icon || icon->width == 0 ||
      icon->rgba.size() != std::size_t{icon->width} * icon->height * 4) {
    return;
  }
  // The pixbuf borrows the configuration's pixels, which live as long as the process.
  auto pixbuf = adopt(gdk_pixbuf_new_from_data(
      icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
      static_cast<int>(icon->height), static_cast<int>(icon->width * 4), nullptr, nullptr));
  gtk_window_set_icon(window, pixbuf.get());
}

// The engine's default keeps cookies in memory only, so a signed-in panel is signed out at
// every start. Its SQLite store in `file` keeps persistent cookies, and never session cookies.
void keep_cookies(WebKitWebContext* context, const std::filesystem::path& file) {
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
      webkit_web_context_get_website_data_manager(context));
  webkit_cookie_manager_set_persistent_storage(cookies, file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace

void GtkAdaptor::attach(shell::Shell& shell) {
  shell_ = &shell;
  context_ = webkit_web_context_get_default();
  // Before any web process starts.
  enable_sandbox(context_);
  keep_cookies(context_, cookie_file(folders_));
  guard_downloads(context_, shell.config().permissions);
  permissions_ = std::make_unique<PagePermissions>(
      permission_file(folders_), host::channel_grants_of_any_window(shell.config().permissions));
  permissions_->attach(context_);
  webkit_web_context_register_uri_scheme(context_, "velmo", &GtkAdaptor::on_local_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "velmo");
  // A local scheme, like file: — remote pages can neither display, frame nor load it.
  webkit_security_manager_register_uri_scheme_as_local(security, "velmo");
  // The channel is a script message handler of the shell's own script world: the velmo-ipc
  // scheme is not registered, and every load of it is blocked (see open_window).
  channel_ = std::make_unique<ScriptChannel>(shell);
}

Result<WebKitUserContentFilter*> GtkAdaptor::channel_filter(const std::string& rules) {
  auto it = channel_filters_.find(rules);
  if (it == channel_filters_.end()) {
    auto filter = compile_channel_filter(rules);
    if (!filter) {
      return std::unexpected(filter.error());
    }
    it = channel_filters_.emplace(rules, std::move(*filter)).first;
  }
  return it->second.get();
}

Status GtkAdaptor::open_window(const shell::WindowPlan& plan) {
  // No page reaches the channel through the velmo-ipc scheme: with no grants the rules block
  // every load of it, inside the web process.
  auto filter = channel_filter(host::channel_filter_rules(host::ChannelGrants{}));
  if (!filter) {
    return std::unexpected(filter.error());
  }
  auto content = adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_add_filter(content.get(), *filter);
  for (const host::InitScript& script : plan.scripts) {
    OwnedUserScript user_script(
        webkit_user_script_new(script.source.c_str(),
                               script.top_level_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                     : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), user_script.get());
  }
  channel_->serve(content.get(), plan.view);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) {
    return fail("cannot create a window");
  }
  // Both are owned by GTK from here: the window by the toolkit until it is destroyed, the
  // web view by the window it is added to (in a box with the download notice bar).
  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                "user-content-manager", content.get(), nullptr));
  if (!web_view) {
    gtk_widget_destroy(window);
    return fail("cannot create a web view");
  }

  gtk_window_set_title(GTK_WINDOW(window), plan.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), plan.inner_size.width, plan.inner_size.height);
  GdkGeometry hints{};
  hints.min_width = plan.min_inner_size.width;
  hints.min_height = plan.min_inner_size.height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_icon(GTK_WINDOW(window), plan.icon);

  set_view_id(web_view, plan.view);
  set_view_id(window, plan.view);
  views_[plan.view] = web_view;
  g_signal_connect(web_view, "load-changed", G_CALLBACK(&GtkAdaptor::on_load_changed), this);
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkAdaptor::on_window_destroy), this);

  add_with_download_bar(GTK_WINDOW(window), web_view);
  if (plan.maximized) {
    gtk_window_maximize(GTK_WINDOW(window));
  }
  guard_local_origin(web_view, plan.address);
  guard_links(web_view, content.get(), shell_->window_hosts());
  show_load_failures(web_view);
  deliver_drops(web_view, content.get());
  serve_window_keys(GTK_WINDOW(window), web_view);
  watch_top_document(web_view);
  // No inspector, no "Inspect Element": the window is the user's, not a developer's.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(web_view), FALSE);
  permissions_->guard(web_view);
  // The engine keeps pages of a local scheme from reading other local addresses, their own
  // origin included, unless this is set; remote pages cannot reach local ones either way.
  if (plan.local) {
    webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(web_view),
                                                         TRUE);
  }
  webkit_web_view_load_uri(web_view, plan.address.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(web_view));
  return {};
}

void GtkAdaptor::evaluate_script(host::ViewId view, std::string_view script) {
  if (auto it = views_.find(view); it != views_.end()) {
    webkit_web_view_evaluate_javascript(it->second, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void GtkAdaptor::run_loop(std::function<void()> at_start) {
  struct Start {
    static gboolean run(gpointer data) {
      (*static_cast<std::function<void()>*>(data))();
      return G_SOURCE_REMOVE;
    }
  };
  // The loop's first step; `at_start` lives on this frame until the loop ends.
  g_idle_add_full(G_PRIORITY_HIGH, &Start::run, &at_start, nullptr);
  gtk_main();
}

void GtkAdaptor::quit_loop(int) {
  // The idle source cannot be refused: the status is the shell's to return.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void GtkAdaptor::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    static_cast<GtkAdaptor*>(self)->shell_->document_committed(view_id(web_view));
  }
}

void GtkAdaptor::on_window_destroy(GtkWidget* window, gpointer self) {
  auto* adaptor = static_cast<GtkAdaptor*>(self);
  host::ViewId id = view_id(window);
  adaptor->views_.erase(id);
  adaptor->channel_->forget(id);
  adaptor->shell_->window_closed(id);
}

void GtkAdaptor::on_local_request(WebKitURISchemeRequest* request, gpointer self) {
  auto page = static_cast<GtkAdaptor*>(self)->shell_->local_page(
      webkit_uri_scheme_request_get_uri(request));
  if (!page) {
    fail_request(request, page.error());
    return;
  }
  auto stream = adopt(g_memory_input_stream_new_from_data(
      page->bytes.data(), static_cast<gssize>(page->bytes.size()), nullptr));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(page->bytes.size()),
                                   std::string(page->mime_type).c_str());
}

}  // namespace velmo::gtk

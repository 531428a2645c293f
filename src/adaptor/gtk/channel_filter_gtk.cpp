#include "adaptor/gtk/channel_filter_gtk.hpp"

#include <glib/gstdio.h>

#include <optional>

namespace velmo::gtk {
namespace {

constexpr const char* kFilterId = "velmo-channel";

struct Compilation {
  GMainLoop* loop = nullptr;
  std::optional<Result<UniqueFilter>> result;
};

void saved(GObject* store, GAsyncResult* result, gpointer data) {
  auto* compilation = static_cast<Compilation*>(data);
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (filter) {
    compilation->result.emplace(UniqueFilter(filter));
  } else {
    compilation->result.emplace(fail(error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
  g_main_loop_quit(compilation->loop);
}

// Removes the store's folder and the files the engine left in it.
void remove_folder(const char* path) {
  if (GDir* dir = g_dir_open(path, 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      gchar* file = g_build_filename(path, name, nullptr);
      g_unlink(file);
      g_free(file);
    }
    g_dir_close(dir);
  }
  g_rmdir(path);
}

}  // namespace

Result<UniqueFilter> compile_channel_filter(const std::string& rules) {
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp("velmo-filter-XXXXXX", &error);
  if (!folder) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("cannot make a folder for the channel filter: " + message);
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  // The engine finishes the compilation on the main context, so the wait runs that context.
  Compilation compilation;
  compilation.loop = g_main_loop_new(nullptr, FALSE);
  webkit_user_content_filter_store_save(store, kFilterId, source, nullptr, &saved, &compilation);
  if (!compilation.result) {
    g_main_loop_run(compilation.loop);
  }
  g_main_loop_unref(compilation.loop);
  g_bytes_unref(source);
  g_object_unref(store);
  remove_folder(folder);
  g_free(folder);
  if (!compilation.result->has_value()) {
    return fail("cannot compile the channel filter: " + compilation.result->error());
  }
  return std::move(*compilation.result);
}

}  // namespace velmo::gtk

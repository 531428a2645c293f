/*
 * Turns a blocking call into an asynchronous WebKit save and back. compile_channel_filter makes a
 * temporary folder, starts the save in it and runs a main loop until saved has put a filter or an
 * error into the Compilation both share. The folder then goes on success and failure alike, before
 * the result is returned.
 */
#include "adaptor/gtk/channel_filter_gtk.hpp"

#include <glib/gstdio.h>

#include <optional>

namespace velmo::gtk {
namespace {

constexpr const char* kFilterId = "velmo-channel";

struct Compilation {
  GMainLoop* loop = nullptr;
  std::optional<Result<OwnedFilter>> result;
};

// Fills the result before it quits the loop, because the waiting function reads the result as soon
// as the loop returns.
void saved(GObject* store, GAsyncResult* result, gpointer data) {
  auto* compilation = static_cast<Compilation*>(data);
  GError* raw_error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &raw_error);
  OwnedError error(raw_error);
  if (filter) {
    compilation->result.emplace(OwnedFilter(filter));
  } else {
    compilation->result.emplace(fail(error ? error->message : "unknown error"));
  }
  g_main_loop_quit(compilation->loop);
}

// Removes the store's folder and the files the engine left in it.
void remove_folder(const char* path) {
  if (OwnedDir dir{g_dir_open(path, 0, nullptr)}) {
    while (const char* name = g_dir_read_name(dir.get())) {
      OwnedString file(g_build_filename(path, name, nullptr));
      g_unlink(file.get());
    }
  }
  g_rmdir(path);
}

}  // namespace

Result<OwnedFilter> compile_channel_filter(const std::string& rules) {
  GError* raw_error = nullptr;
  OwnedString folder(g_dir_make_tmp("velmo-filter-XXXXXX", &raw_error));
  OwnedError error(raw_error);
  if (!folder) {
    return fail("cannot make a folder for the channel filter: " +
                std::string(error ? error->message : "unknown error"));
  }
  // The callback writes to this local through a pointer, which holds because the function stays
  // here until the callback has run.
  Compilation compilation;
  {
    auto store = adopt(webkit_user_content_filter_store_new(folder.get()));
    OwnedBytes source(g_bytes_new(rules.data(), rules.size()));
    // The engine finishes the compilation on the main context, so the wait runs that context.
    OwnedLoop loop(g_main_loop_new(nullptr, FALSE));
    compilation.loop = loop.get();
    webkit_user_content_filter_store_save(store.get(), kFilterId, source.get(), nullptr, &saved,
                                          &compilation);
    // Quitting a loop that is not running yet has no effect, so a result that is already there
    // must skip the run, which would otherwise never end.
    if (!compilation.result) {
      g_main_loop_run(loop.get());
    }
  }
  remove_folder(folder.get());
  if (!compilation.result->has_value()) {
    return fail("cannot compile the channel filter: " + compilation.result->error());
  }
  return std::move(*compilation.result);
}

}  // namespace velmo::gtk

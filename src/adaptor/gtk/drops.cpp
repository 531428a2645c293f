/*
 * Collects the files of a drag over the view and passes them to a script in a separate script
 * world. on_drag_data stores the paths in the DroppedFiles attached to the view; when the script
 * posts its message, on_files_asked takes them, reads each file within a shared byte budget and
 * replies with JSON. deliver_drops ties this together for one view and its content manager.
 */
#include "adaptor/gtk/drops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "adaptor/gtk/owned.hpp"
#include "os/unique_fd.hpp"

namespace velmo::gtk {

// Without extern, a const at namespace scope would be private to this file and could not be
// defined in another.
extern const std::span<const std::uint8_t> kDropWorldScript;

namespace {

constexpr const char* kDropsKey = "velmo-dropped-files";
constexpr const char* kWorld = "velmo-drops";
constexpr const char* kHandler = "velmo_drop";
// The part after the colons must equal kHandler, or the signal for our handler never reaches
// on_files_asked.
constexpr const char* kMessageSignal = "script-message-with-reply-received::velmo_drop";

// The files of the drag the view is receiving (or last received), until a page takes them.
class DroppedFiles {
 public:
  DroppedFiles() = default;
  DroppedFiles(const DroppedFiles&) = delete;
  DroppedFiles& operator=(const DroppedFiles&) = delete;
  ~DroppedFiles() { forget(); }

  // The data of one of the drag's types has come.
  void received(GdkDragContext* context, GtkSelectionData* data) {
    // Data can come several times for one drag, once per type, so only a new context resets the
    // state. The weak reference clears the pointer when the drag goes, so a later drag at the same
    // address is not taken for the old one.
    if (context != context_) {
      forget();
      context_ = context;
      g_object_weak_ref(G_OBJECT(context_), &DroppedFiles::on_drag_gone, this);
      // A drag from this program's own window carries what a page wrote.
      from_this_program_ = gtk_drag_get_source_widget(context) != nullptr;
    }
    // Null for a type that holds no URIs; the paths an earlier type brought are then kept.
    gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
    if (!uris || from_this_program_) {
      g_strfreev(uris);
      return;
    }
    // Replaced, not added to, so a list that comes twice for one drag does not double the files.
    paths_.clear();
    for (gchar** uri = uris; *uri; ++uri) {
      // An address that is not a local file, such as an https one, gives null and is skipped.
      if (OwnedString path{g_filename_from_uri(*uri, nullptr, nullptr)}) {
        paths_.emplace_back(path.get());
      }
    }
    g_strfreev(uris);
  }

  // The files, once.
  std::vector<std::string> take() { return std::exchange(paths_, {}); }

 private:
  // The weak reference is already spent when this runs, so it is not removed here as it is in
  // forget.
  static void on_drag_gone(gpointer self, GObject*) {
    auto* files = static_cast<DroppedFiles*>(self);
    files->context_ = nullptr;
    files->paths_.clear();
  }

  void forget() {
    if (context_) {
      // Otherwise the drag, which may outlive this object, would call back into freed memory.
      g_object_weak_unref(G_OBJECT(context_), &DroppedFiles::on_drag_gone, this);
      context_ = nullptr;
    }
    paths_.clear();
  }

  GdkDragContext* context_ = nullptr;  // watched, not owned: forgotten when it goes
  bool from_this_program_ = false;
  std::vector<std::string> paths_;
};

DroppedFiles* dropped_of(gpointer web_view) {
  return static_cast<DroppedFiles*>(g_object_get_data(G_OBJECT(web_view), kDropsKey));
}

// Runs before the engine's own handler, which it leaves to do its part.
void on_drag_data(GtkWidget* web_view, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                  guint, guint, gpointer) {
  if (DroppedFiles* dropped = dropped_of(web_view)) {
    dropped->received(context, data);
  }
}

// The contents of a regular file of at most `budget` bytes (opened without waiting, so that a
// pipe or device in its place is refused rather than read).
std::optional<std::string> read_regular_file(const std::string& path, std::size_t budget) {
  os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::size_t>(status.st_size) > budget) {
    return std::nullopt;
  }
  std::string contents;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::nullopt;
    }
    if (got == 0) {
      return contents;
    }
    // Checked again while reading, since a file can grow after fstat or report a size of 0 though
    // it has contents. With a budget of 100, a file seen at 60 bytes that has grown to 120 is
    // refused whole, not cut off.
    if (contents.size() + static_cast<std::size_t>(got) > budget) {
      return std::nullopt;
    }
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

// Lowers the budget only for a file that was read; a refused one gives null and costs nothing.
// From 32 MiB, files of 20, 15 and 10 MiB give the first (12 left), refuse the second and still
// give the third (2 left).
nlohmann::json file_entry(const std::string& path, std::size_t& budget) {
  std::optional<std::string> contents = read_regular_file(path, budget);
  if (!contents) {
    return nullptr;
  }
  budget -= contents->size();
  const auto* bytes = reinterpret_cast<const guchar*>(contents->data());
  OwnedString name(g_path_get_basename(path.c_str()));
  OwnedString content_type(g_content_type_guess(path.c_str(), bytes, contents->size(), nullptr));
  OwnedString mime(content_type ? g_content_type_get_mime_type(content_type.get()) : nullptr);
  OwnedString data(g_base64_encode(bytes, contents->size()));
  return {{"name", name.get()},
          {"type", mime ? mime.get() : "application/octet-stream"},
          {"data", data.get()}};
}

gboolean on_files_asked(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer web_view) {
  DroppedFiles* dropped = dropped_of(web_view);
  nlohmann::json files = nlohmann::json::array();
  if (dropped) {
    std::size_t budget = kDroppedBytes;
    // take() empties the list, so a second request for the same drop is answered with an empty
    // array.
    for (const std::string& path : dropped->take()) {
      if (nlohmann::json entry = file_entry(path, budget); !entry.is_null()) {
        files.push_back(std::move(entry));
      }
    }
  }
  auto answer = adopt(jsc_value_new_string(jsc_value_get_context(message),
                                           nlohmann::json{{"files", files}}.dump().c_str()));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

std::string drop_world_script() {
  std::string script(reinterpret_cast<const char*>(kDropWorldScript.data()),
                     kDropWorldScript.size());
  const std::string_view token = "@HANDLER@";
  // Ends because the handler's name does not itself contain the token.
  for (std::size_t at = script.find(token); at != std::string::npos; at = script.find(token)) {
    script.replace(at, token.size(), kHandler);
  }
  return script;
}

}  // namespace

void deliver_drops(WebKitWebView* web_view, WebKitUserContentManager* content) {
  // Attached to the view first, as both callbacks look it up there; the view then owns it.
  give_data(web_view, kDropsKey, std::make_unique<DroppedFiles>());
  const std::string source = drop_world_script();
  OwnedUserScript script(webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  // Connected before the handler is registered, so that no message can come without a listener.
  // The connection also ends with the view, which the callback uses, even if the content manager
  // lives on.
  g_signal_connect_object(content, kMessageSignal, G_CALLBACK(on_files_asked), web_view,
                          GConnectFlags{});
  // Registered in the same world as the script, so the page's own scripts do not see the handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
  g_signal_connect(web_view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
}

}  // namespace velmo::gtk

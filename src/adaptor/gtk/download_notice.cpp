#include "adaptor/gtk/download_notice.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include "adaptor/gtk/owned.hpp"
#include "host/download_notice_text.hpp"

namespace velmo::gtk {
namespace {

// On a view: its notice bar. On the bar: its label, its two buttons and the file it names.
constexpr const char* kBarKey = "velmo-download-bar";
constexpr const char* kLabelKey = "velmo-download-bar-label";
constexpr const char* kOpenKey = "velmo-download-bar-open";
constexpr const char* kFolderKey = "velmo-download-bar-folder";
constexpr const char* kFileKey = "velmo-download-bar-file";

enum Response { kOpenResponse = 1, kShowFolderResponse = 2 };

std::string file_uri(const std::filesystem::path& path) {
  OwnedString uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

// The desktop's default application for the address; what it does is its own affair.
void open_with_default(const std::string& uri) {
  if (!uri.empty()) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
}

// The file to show and its folder's address, while the file manager is asked.
struct ShowItem {
  std::string uri;
  std::string folder;
};

void on_show_items(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowItem> item(static_cast<ShowItem*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  OwnedError owned(error);
  // No file manager on the bus: the folder itself, opened as any folder is.
  open_with_default(item->folder);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowItem> item(static_cast<ShowItem*>(data));
  GError* error = nullptr;
  ObjectRef<GDBusConnection> bus(g_bus_get_finish(result, &error));
  if (!bus) {
    OwnedError owned(error);
    open_with_default(item->folder);
    return;
  }
  const char* uris[] = {item->uri.c_str(), nullptr};
  // The call holds its own reference to the connection until it is answered.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, on_show_items, item.release());
}

// The file manager shows the file selected in its folder (org.freedesktop.FileManager1, the
// interface that file managers own on the session bus); the window is not held up meanwhile.
void show_in_folder(const std::filesystem::path& file) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus,
            new ShowItem{file_uri(file), file_uri(file.parent_path())});
}

const std::filesystem::path* bar_file(GtkWidget* bar) {
  return static_cast<const std::filesystem::path*>(g_object_get_data(G_OBJECT(bar), kFileKey));
}

void on_response(GtkInfoBar* bar, gint response, gpointer) {
  const std::filesystem::path* file = bar_file(GTK_WIDGET(bar));
  if (response == kOpenResponse && file) {
    open_with_default(file_uri(*file));
  } else if (response == kShowFolderResponse && file) {
    show_in_folder(*file);
  }
  // Either way the notice has done its work.
  gtk_widget_hide(GTK_WIDGET(bar));
}

host::PromptLanguage desktop_language() {
  return host::prompt_language([](const char* name) { return std::getenv(name); });
}

}  // namespace

void add_with_download_bar(GtkWindow* window, WebKitWebView* web_view) {
  // The box is owned by the window, the bar and the view by the box.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  GtkWidget* open = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "", kOpenResponse);
  GtkWidget* folder = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "", kShowFolderResponse);
  g_object_set_data(G_OBJECT(bar), kLabelKey, label);
  g_object_set_data(G_OBJECT(bar), kOpenKey, open);
  g_object_set_data(G_OBJECT(bar), kFolderKey, folder);
  g_signal_connect(bar, "response", G_CALLBACK(on_response), nullptr);
  // Hidden until a download is saved, even when the window shows all it holds.
  gtk_widget_show_all(bar);
  gtk_widget_hide(bar);
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_object_set_data(G_OBJECT(web_view), kBarKey, bar);
}

void show_download_notice(WebKitWebView* web_view, const std::filesystem::path& file) {
  auto* bar =
      web_view ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(web_view), kBarKey)) : nullptr;
  if (!bar) {
    return;
  }
  OwnedString name(g_filename_display_basename(file.c_str()));
  OwnedString folder(g_filename_display_name(file.parent_path().c_str()));
  host::DownloadNoticeText text =
      host::download_notice_text(desktop_language(), name.get(), folder.get());
  auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(bar), kLabelKey));
  gtk_label_set_text(GTK_LABEL(label), text.message.c_str());
  gtk_widget_set_direction(label, text.right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  gtk_button_set_label(GTK_BUTTON(g_object_get_data(G_OBJECT(bar), kOpenKey)), text.open.c_str());
  gtk_button_set_label(GTK_BUTTON(g_object_get_data(G_OBJECT(bar), kFolderKey)),
                       text.show_folder.c_str());
  give_data(bar, kFileKey, std::make_unique<std::filesystem::path>(file));
  gtk_widget_show(bar);
}

}  // namespace velmo::gtk

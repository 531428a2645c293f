#include "adaptor/gtk/downloads.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include "adaptor/gtk/owned.hpp"
#include "host/download_file.hpp"
#include "host/download_policy.hpp"

namespace velmo::gtk {
namespace {

constexpr const char* kReservationKey = "velmo-download-file";

const char* request_address(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  return request ? webkit_uri_request_get_uri(request) : nullptr;
}

const char* response_address(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  return response ? webkit_uri_response_get_uri(response) : nullptr;
}

// The download's addresses (the one asked for and, once known, the one answered) both
// belong to the service.
bool accepted(const config::PermissionData& permissions, WebKitDownload* download) {
  const char* requested = request_address(download);
  const char* answered = response_address(download);
  return requested && host::is_service_download(permissions, requested) &&
         (!answered || host::is_service_download(permissions, answered));
}

// The user's download folder as GLib knows it, else ~/Downloads.
std::filesystem::path download_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured && *configured) {
    return configured;
  }
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// Nothing of a refused download is written: it has no destination yet.
void refuse(WebKitDownload* download) {
  webkit_download_cancel(download);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  if (!accepted(*static_cast<const config::PermissionData*>(data), download)) {
    refuse(download);
    return TRUE;
  }
  std::filesystem::path folder = download_folder();
  if (auto made = host::ensure_download_folder(folder); !made) {
    refuse(download);
    return TRUE;
  }
  auto file =
      host::reserve_download_file(folder, host::plain_download_name(suggested ? suggested : ""));
  if (!file) {
    refuse(download);
    return TRUE;
  }
  OwnedString uri(g_filename_to_uri(file->path.c_str(), nullptr, nullptr));
  if (!uri) {
    host::discard_unused_reservation(*file);
    refuse(download);
    return TRUE;
  }
  // The engine replaces the empty file that was just created for it; without the overwrite
  // flag it would fail on that file and then delete it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  give_data(download, kReservationKey, std::make_unique<host::ReservedFile>(*file));
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  auto* file =
      static_cast<host::ReservedFile*>(g_object_get_data(G_OBJECT(download), kReservationKey));
  if (file) {
    host::discard_unused_reservation(*file);
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // The destination step always runs ours, never the engine's default, and checks again with
  // the answer's address; a refusal comes as early as the request's address allows.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  if (!accepted(*static_cast<const config::PermissionData*>(data), download)) {
    refuse(download);
  }
}

}  // namespace

void guard_downloads(WebKitWebContext* context, const config::PermissionData& permissions) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started),
                   const_cast<config::PermissionData*>(&permissions));
}

}  // namespace velmo::gtk

#include "adaptor/gtk/downloads.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "adaptor/gtk/download_notice.hpp"
#include "adaptor/gtk/owned.hpp"
#include "host/download_file.hpp"
#include "host/download_policy.hpp"
#include "host/download_staging.hpp"

namespace velmo::gtk {
namespace {

// On a view: the committed address of its main frame's document.
constexpr const char* kTopDocumentKey = "velmo-top-document";
// On a download: the top document when it started; its staging folder and plain name; set
// once it failed.
constexpr const char* kStartedOnKey = "velmo-download-started-on";
constexpr const char* kStagingKey = "velmo-download-staging";
constexpr const char* kNameKey = "velmo-download-name";
constexpr const char* kFailedKey = "velmo-download-failed";

std::string_view text_or_empty(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

const std::string* string_data(gpointer object, const char* key) {
  return static_cast<const std::string*>(g_object_get_data(G_OBJECT(object), key));
}

// The committed address of the view's main-frame document; empty before the first commit.
// The view's own address will not do: during a load it may already name the address being
// loaded, which a download never commits.
std::string top_document(WebKitWebView* web_view) {
  const std::string* address = web_view ? string_data(web_view, kTopDocumentKey) : nullptr;
  return address ? *address : std::string();
}

// The download as the policy sees it; `top` is the top document it is judged by.
bool accepted(const config::PermissionData& permissions, WebKitDownload* download,
              std::string_view top) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!request) {
    return false;
  }
  // The engine sets both headers itself: Referer from the starting document (which a page may
  // withhold, never forge), Sec-Fetch-Site for downloads made from a loaded answer.
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  host::DownloadStart start{
      .requested = text_or_empty(webkit_uri_request_get_uri(request)),
      .answered = response ? text_or_empty(webkit_uri_response_get_uri(response)) : "",
      .top_document = top,
      .initiator = host::DownloadInitiator{.referrer = header(headers, "Referer"),
                                           .fetch_site = header(headers, "Sec-Fetch-Site")},
  };
  return host::may_save_download(permissions, start);
}

// The user's download folder as GLib knows it, else ~/Downloads.
std::filesystem::path download_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured && *configured) {
    return configured;
  }
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// Nothing of a refused download is written: it has no destination yet, and cancelling stops
// its transfer.
void refuse(WebKitDownload* download) {
  webkit_download_cancel(download);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  const std::string* started_on = string_data(download, kStartedOnKey);
  if (!started_on ||
      !accepted(*static_cast<const config::PermissionData*>(data), download, *started_on)) {
    refuse(download);
    return TRUE;
  }
  std::filesystem::path folder = download_folder();
  if (auto made = host::ensure_download_folder(folder); !made) {
    refuse(download);
    return TRUE;
  }
  auto staging = host::StagingFolder::make(folder);
  if (!staging) {
    refuse(download);
    return TRUE;
  }
  std::string name = host::plain_download_name(suggested ? suggested : "");
  OwnedString uri(g_filename_to_uri((staging->path() / name).c_str(), nullptr, nullptr));
  if (!uri) {
    refuse(download);
    return TRUE;
  }
  // Nothing is at the destination: the staging folder is new.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  give_data(download, kStagingKey, std::make_unique<host::StagingFolder>(std::move(*staging)));
  give_data(download, kNameKey, std::make_unique<std::string>(std::move(name)));
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
}

// Comes after "failed" too. The staging folder goes either way, with whatever is left in it.
void on_finished(WebKitDownload* download, gpointer) {
  auto* staging =
      static_cast<host::StagingFolder*>(g_object_get_data(G_OBJECT(download), kStagingKey));
  const std::string* name = string_data(download, kNameKey);
  if (staging && name && !g_object_get_data(G_OBJECT(download), kFailedKey)) {
    if (auto placed = staging->place(*name)) {
      show_download_notice(webkit_download_get_web_view(download), *placed);
    }
  }
  g_object_set_data(G_OBJECT(download), kStagingKey, nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // The destination step always runs ours, never the engine's default, and checks again with
  // the answer's address; a refusal comes as early as the request allows.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  // The page that started it may go while the answer is awaited; what it was counts.
  std::string top = top_document(webkit_download_get_web_view(download));
  bool service = accepted(*static_cast<const config::PermissionData*>(data), download, top);
  give_data(download, kStartedOnKey, std::make_unique<std::string>(std::move(top)));
  if (!service) {
    refuse(download);
  }
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    give_data(web_view, kTopDocumentKey,
              std::make_unique<std::string>(text_or_empty(webkit_web_view_get_uri(web_view))));
  }
}

}  // namespace

void guard_downloads(WebKitWebContext* context, const config::PermissionData& permissions) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started),
                   const_cast<config::PermissionData*>(&permissions));
}

void watch_top_document(WebKitWebView* web_view) {
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace velmo::gtk

#include "adaptor/gtk/load_failures.hpp"

#include <optional>
#include <string>

#include "adaptor/gtk/local_origin.hpp"
#include "shell/failure_page.hpp"
#include "url/url.hpp"

namespace velmo::gtk {
namespace {

// What the engine's error tells of a failed load (libsoup and GIO's errors reach the view with
// their own domains); nullopt for what is no failure of the connection: a load stopped by a
// newer one or by a decision of the shell's, or an address no network serves.
std::optional<shell::LoadFailure> failure_of(const GError* error) {
  using shell::LoadFailure;
  if (!error) {
    return std::nullopt;
  }
  if (error->domain == G_RESOLVER_ERROR) {
    return LoadFailure::kNameNotFound;
  }
  if (error->domain == G_TLS_ERROR) {
    return LoadFailure::kSecureConnectionFailed;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailure::kNameNotFound;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailure::kNoAnswer;
      default:
        return LoadFailure::kNoConnection;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_FAILED:
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
        return LoadFailure::kNoConnection;
      default:
        return std::nullopt;  // cancelled, an unknown scheme, a missing file
    }
  }
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return std::nullopt;
  }
  // libsoup's own (an answer it could not read, too many redirects) and the rest.
  return LoadFailure::kNoAnswer;
}

bool is_web_address(const char* address) {
  auto parsed = address ? url::parse(address) : Result<url::Url>(std::unexpected("none"));
  return parsed && (parsed->scheme == "https" || parsed->scheme == "http");
}

void show_failure_page(WebKitWebView* web_view, const char* failed, shell::LoadFailure failure) {
  const std::string page = shell::failure_page_address(failed, failure);
  expect_shell_load(web_view, page);
  webkit_web_view_load_uri(web_view, page.c_str());
}

gboolean on_load_failed(WebKitWebView* web_view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer) {
  std::optional<shell::LoadFailure> failure = failure_of(error);
  if (!failure || !is_web_address(failing_uri)) {
    return FALSE;
  }
  show_failure_page(web_view, failing_uri, *failure);
  return TRUE;
}

// A certificate the engine does not trust is a failed secure connection: the page says so and
// offers no way past it.
gboolean on_tls_errors(WebKitWebView* web_view, gchar* failing_uri, GTlsCertificate*,
                       GTlsCertificateFlags, gpointer) {
  if (!is_web_address(failing_uri)) {
    return FALSE;
  }
  show_failure_page(web_view, failing_uri, shell::LoadFailure::kSecureConnectionFailed);
  return TRUE;
}

}  // namespace

void show_load_failures(WebKitWebView* web_view) {
  g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(web_view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), nullptr);
}

}  // namespace velmo::gtk

#include "adaptor/webview2/load_failures.hpp"

namespace velmo::webview2 {

std::optional<shell::LoadFailure> load_failure_of(BOOL success,
                                                  COREWEBVIEW2_WEB_ERROR_STATUS status,
                                                  int http_status) {
  using shell::LoadFailure;
  // HttpStatusCode is "the HTTP status code of the navigation if it involved an HTTP request"
  // (ICoreWebView2NavigationCompletedEventArgs2, WebView2.idl of SDK 1.0.3719.77): a server
  // that answered, with a 5xx page or any other, is not a lost connection.
  if (success || http_status != 0) {
    return std::nullopt;
  }
  // COREWEBVIEW2_WEB_ERROR_STATUS, same IDL.
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return LoadFailure::kSecureConnectionFailed;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadFailure::kNameNotFound;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return LoadFailure::kNoConnection;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
      return LoadFailure::kNoAnswer;
    default:
      // UNKNOWN, OPERATION_CANCELED, UNEXPECTED_ERROR and the two that ask for credentials.
      return std::nullopt;
  }
}

}  // namespace velmo::webview2

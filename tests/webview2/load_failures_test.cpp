/*
 * Runs a table of WebView2 error statuses through the function that decides whether a failed
 * navigation gets the shell's failure page. Each row is tried as a failed load without an HTTP
 * status, as a successful load, and as a failed load with several HTTP statuses; only the first
 * may give a reason.
 */
#include <gtest/gtest.h>

#include <optional>

#include "adaptor/webview2/load_failures.hpp"

namespace velmo::webview2 {
namespace {

using shell::LoadFailure;

// An empty expectation means that the engine's own page stays.
struct Case {
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  std::optional<LoadFailure> failure;
};

// Every status of the pinned SDK: a lost connection shows the failure page with its reason,
// the rest keep the engine's page.
TEST(LoadFailure, IsTheReasonOfEachLostConnectionAndNothingElse) {
  // All certificate statuses share one reason, including errors in a client certificate. An
  // invalid response and a failed redirect count as no answer, like a timeout. A cancelled load
  // and a request for credentials are no lost connection and give nothing.
  const Case cases[] = {
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
       LoadFailure::kSecureConnectionFailed},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, LoadFailure::kSecureConnectionFailed},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS,
       LoadFailure::kSecureConnectionFailed},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, LoadFailure::kSecureConnectionFailed},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, LoadFailure::kSecureConnectionFailed},
      {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, LoadFailure::kNoConnection},
      {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, LoadFailure::kNoAnswer},
      {COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, LoadFailure::kNoAnswer},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, LoadFailure::kNoConnection},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, LoadFailure::kNoConnection},
      {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, LoadFailure::kNoConnection},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadFailure::kNoConnection},
      {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadFailure::kNameNotFound},
      {COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, LoadFailure::kNoAnswer},
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, std::nullopt},
      {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED, std::nullopt},
  };
  // The status is streamed into each message, because the loop would otherwise not show which row
  // failed.
  for (const Case& one : cases) {
    EXPECT_EQ(load_failure_of(FALSE, one.status, 0), one.failure) << one.status;
    // A successful load is never a failure, and a server that answered keeps its own page.
    EXPECT_EQ(load_failure_of(TRUE, one.status, 0), std::nullopt) << one.status;
    // An HTTP status outweighs the error: a timeout gives kNoAnswer with 0, but nothing with 200
    // or 503.
    for (int http : {200, 404, 500, 503}) {
      EXPECT_EQ(load_failure_of(FALSE, one.status, http), std::nullopt)
          << one.status << " " << http;
    }
  }
}

}  // namespace
}  // namespace velmo::webview2

/*
 * Turns a Response into a WebView2 response and attaches it to the waiting request; false means
 * that nothing was attached.
 */
#include "adaptor/webview2/responses.hpp"

#include <shlwapi.h>

#include <climits>

#include "adaptor/webview2/com.hpp"
#include "os/wide_text.hpp"

namespace velmo::webview2 {

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    default:
      return "Error";
  }
}

bool is_header_safe(std::string_view value) {
  for (char c : value) {
    // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and fail the
    // test below.
    auto byte = static_cast<unsigned char>(c);
    // Control characters could end a header line early: "a\r\nX: b" would add a second header, and
    // is rejected at its 0x0D.
    if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

bool put_response(ICoreWebView2Environment* environment,
                  ICoreWebView2WebResourceRequestedEventArgs* args, const Response& response) {
  // SHCreateMemStream takes a UINT length, and a larger body would be cut by the cast.
  if (response.body.size() > UINT_MAX) {
    return false;
  }
  // The stream holds its own copy of the body.
  auto stream = ComPtr<IStream>::adopt(
      SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
  if (!stream) {
    return false;
  }
  std::string headers;
  for (const auto& [name, value] : response.headers) {
    if (!is_header_safe(name) || !is_header_safe(value)) {
      // Only the offending header is dropped; the response still goes out with the others.
      continue;
    }
    if (!headers.empty()) {
      // The break goes between headers, not after the last: "A: 1\r\nB: 2".
      headers += "\r\n";
    }
    headers += name + ": " + value;
  }
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  const std::wstring reason = os::to_wide(reason_phrase(response.status));
  const std::wstring header_text = os::to_wide(headers);
  if (FAILED(environment->CreateWebResourceResponse(stream.get(), response.status, reason.c_str(),
                                                    header_text.c_str(), answer.put())) ||
      !answer) {
    return false;
  }
  return SUCCEEDED(args->put_Response(answer.get()));
}

}  // namespace velmo::webview2

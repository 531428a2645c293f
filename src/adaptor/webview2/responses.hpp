#pragma once

// Answers to the engine's requests for the shell's own schemes.

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::webview2 {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::span<const std::uint8_t> body;
};

// The usual reason phrase for the statuses the shell answers with.
const char* reason_phrase(int status);

// Whether `value` can stand in a header line as it is: no control characters, so that nothing
// a request carried can add a header of its own.
bool is_header_safe(std::string_view value);

// Puts the response on the request's event arguments; false when the engine refuses to make
// it (the request then fails in the page).
bool put_response(ICoreWebView2Environment* environment,
                  ICoreWebView2WebResourceRequestedEventArgs* args, const Response& response);

}  // namespace velmo::webview2

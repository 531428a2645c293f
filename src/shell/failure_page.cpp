/*
 * Puts an address that would not load into the query of the failure page's address, and reads it
 * back from there. Reading back accepts only the shell's own failure page as the source and only
 * http or https as the target.
 */
#include "shell/failure_page.hpp"

#include "host/permission_check.hpp"
#include "text/percent.hpp"
#include "url/url.hpp"

namespace velmo::shell {
namespace {

constexpr std::string_view kAddressKey = "address=";

std::string_view reason_name(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::kNoConnection:
      return "no-connection";
    case LoadFailure::kNameNotFound:
      return "name-not-found";
    case LoadFailure::kSecureConnectionFailed:
      return "secure-connection-failed";
    case LoadFailure::kNoAnswer:
      return "no-answer";
  }
  return "no-connection";
}

// Every byte but ASCII letters, digits and "-._~" percent-encoded, as encodeURIComponent does.
std::string encode_component(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // A negative char would give a negative index into kHex.
    auto byte = static_cast<unsigned char>(c);
    bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                 (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                 byte == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      // The high four bits come first: '&' is 0x26 and becomes "%26".
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

// Encoding keeps the failed address in one query pair: "x=1&y=2" inside it becomes
// "x%3D1%26y%3D2", so failed_address() does not split it at the '&'.
std::string failure_page_address(std::string_view failed, LoadFailure failure) {
  return std::string(host::kLocalOrigin) + std::string(kFailurePagePath) +
         "?reason=" + std::string(reason_name(failure)) + "&" + std::string(kAddressKey) +
         encode_component(failed);
}

std::optional<std::string> failed_address(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed || parsed->scheme != "velmo" || parsed->host_with_port() != "localhost" ||
      parsed->pathname() != kFailurePagePath || !parsed->query) {
    return std::nullopt;
  }
  std::string_view query = *parsed->query;
  // After the last pair `end` is query.size(), so the next `at` is one past it and ends the loop.
  for (std::size_t at = 0; at <= query.size();) {
    std::size_t end = query.find('&', at);
    if (end == std::string_view::npos) {
      end = query.size();
    }
    std::string_view pair = query.substr(at, end - at);
    if (pair.starts_with(kAddressKey)) {
      std::string failed = text::percent_decode(pair.substr(kAddressKey.size()));
      auto target = url::parse(failed);
      // The first "address=" pair decides. Any other scheme, the local origin's included, gives
      // nullopt.
      if (target && (target->scheme == "https" || target->scheme == "http")) {
        return target->href();
      }
      return std::nullopt;
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace velmo::shell

#pragma once

// The shell's page for a window whose page could not be loaded (no connection, an unknown
// name, a failed secure connection, no answer), served from the local origin. It names the
// host and what happened in Persian and English, tries again on a button and by itself once
// the network is back, and never offers to go on past a certificate error.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::shell {

enum class LoadFailure {
  kNoConnection,
  kNameNotFound,
  kSecureConnectionFailed,  // a certificate error included
  kNoAnswer,
};

// The local page's path among the embedded pages.
inline constexpr std::string_view kFailurePagePath = "/load-failed.html";

// The failure page's address for `failed` (the address that could not be loaded).
std::string failure_page_address(std::string_view failed, LoadFailure failure);

// The address a failure page tries again, when `address` is a failure page of the shell's.
std::optional<std::string> failed_address(std::string_view address);

}  // namespace velmo::shell

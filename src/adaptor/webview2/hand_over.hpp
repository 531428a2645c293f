#pragma once

// Addresses that leave the window: handed to the desktop's default program for their scheme
// (the browser for https: and http:, the mail program for mailto:), at most once per input of
// the user's.

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "host/link_policy.hpp"

namespace velmo::webview2 {

// Opens `address` (as the shell's URL parser serialised it) with the program the user's
// Windows associates with its scheme.
Status open_with_default_program(const std::string& address);

// One hand-over per input: the engine's windows belong to its own processes, so the program
// sees no input message of the page; the session's last input (GetLastInputInfo) tells one
// input from the next instead.
class HandOvers {
 public:
  // Hands `address` over unless one went out for the same input already.
  void hand_over(const std::string& address);

 private:
  host::HandOverGate gate_;
};

}  // namespace velmo::webview2

#pragma once

// The control port: 127.0.0.1 on a port of the system's choice, written to <folder>\port; each
// connection carries one JSON request per line and gets one JSON reply per line, in order.

#include <string>

namespace velmo::test_runtime {

class ControlServer {
 public:
  // Starts listening on a thread of its own, once per process.
  static void start(const std::wstring& folder);
};

}  // namespace velmo::test_runtime

#pragma once

// The control protocol's operations: one request line in, one reply line out. Runs on a
// connection's thread; what touches the views runs on the UI thread.

#include <string>
#include <string_view>

namespace velmo::test_runtime {

// Never throws: a malformed or unknown request gets {"error": "..."}.
std::string handle_line(std::string_view line);

}  // namespace velmo::test_runtime

#pragma once

// Random base64 text for the update benchmarks, the same bytes on every run.
#include <cstddef>
#include <string>

namespace velmo::bench {

// `decoded_size` random bytes as base64 text without padding (a multiple of 3 keeps it exact);
// with line_breaks, a line feed after every 76 characters.
std::string base64_text(std::size_t decoded_size, bool line_breaks);

}  // namespace velmo::bench

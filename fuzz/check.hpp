#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmo::fuzz {

// Printable form of arbitrary bytes, for the report of a broken property.
inline std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// A broken property is a finding: abort, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void broken(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "property broken: %.*s\n  %s\n", static_cast<int>(property.size()),
               property.data(), escaped(detail).c_str());
  std::abort();
}

inline void check(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) {
    broken(property, detail);
  }
}

}  // namespace velmo::fuzz

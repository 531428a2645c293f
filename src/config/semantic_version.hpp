#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty when absent
  std::string build;        // empty when absent

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses a version by the rules of Semantic Versioning 2.0.0.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace velmo::config

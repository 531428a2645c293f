#pragma once

#include <compare>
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

// Orders two versions by Semantic Versioning precedence: major, minor and patch numerically,
// then a version without pre-release above one with it, then the pre-release identifiers one by
// one (numbers numerically and below words, words in ASCII order, a longer list above its
// prefix). Build metadata is ignored, so 1.0.0+a and 1.0.0+b are equivalent.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace velmo::config

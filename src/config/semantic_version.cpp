#include "config/semantic_version.hpp"

#include <charconv>

namespace velmo::config {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (!is_numeric(part)) {
    return fail("invalid " + std::string(what) + " version number `" + std::string(part) + "`");
  }
  if (part.size() > 1 && part[0] == '0') {
    return fail("leading zero in " + std::string(what) + " version number");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) {
    return fail(std::string(what) + " version number is too large");
  }
  return value;
}

// Dot-separated identifiers; pre-release numbers may not have leading zeros.
Status check_identifiers(std::string_view text, bool pre_release) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view id = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (id.empty()) {
      return fail(std::string(pre_release ? "pre-release" : "build") + " identifier is empty");
    }
    for (char c : id) {
      if (!is_identifier_char(c)) {
        return fail("unexpected character in " +
                    std::string(pre_release ? "pre-release" : "build") + " identifier");
      }
    }
    if (pre_release && is_numeric(id) && id.size() > 1 && id[0] == '0') {
      return fail("leading zero in pre-release identifier");
    }
    if (dot == std::string_view::npos) {
      return {};
    }
    start = dot + 1;
  }
}

std::string_view next_identifier(std::string_view& rest) {
  std::size_t dot = rest.find('.');
  std::string_view id = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  return id;
}

// Identifiers of a parsed version: numbers have no leading zero, so a longer one is larger.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_numeric = is_numeric(a);
  bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    if (a.size() != b.size())
      return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = a.major <=> b.major; order != 0)
    return order;
  if (auto order = a.minor <=> b.minor; order != 0)
    return order;
  if (auto order = a.patch <=> b.patch; order != 0)
    return order;
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  std::string_view rest_a = a.pre_release;
  std::string_view rest_b = b.pre_release;
  while (!rest_a.empty() && !rest_b.empty()) {
    if (auto order = compare_identifier(next_identifier(rest_a), next_identifier(rest_b));
        order != 0) {
      return order;
    }
  }
  return !rest_a.empty() <=> !rest_b.empty();
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (auto ok = check_identifiers(version.build, false); !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (auto ok = check_identifiers(version.pre_release, true); !ok) {
      return std::unexpected(ok.error());
    }
  }
  std::size_t first = core.find('.');
  std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos ||
      core.find('.', second + 1) != std::string_view::npos) {
    return fail("version `" + std::string(text) + "` is not of the form major.minor.patch");
  }
  auto major = parse_number(core.substr(0, first), "major");
  auto minor = parse_number(core.substr(first + 1, second - first - 1), "minor");
  auto patch = parse_number(core.substr(second + 1), "patch");
  if (!major)
    return std::unexpected(major.error());
  if (!minor)
    return std::unexpected(minor.error());
  if (!patch)
    return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace velmo::config

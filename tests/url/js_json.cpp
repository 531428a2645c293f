#include "js_json.hpp"

#include <optional>

namespace velmo::url::testing {
namespace {

// The UTF-16 code unit of a "\uXXXX" escape starting at `at`, if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
    return std::nullopt;
  }
  unsigned unit = 0;
  for (char c : text.substr(at + 2, 4)) {
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      unit |= (c | 0x20) - 'a' + 10;
    } else {
      return std::nullopt;
    }
  }
  return unit;
}

bool is_high(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    auto unit = escaped_unit(text, i);
    if (!unit || (!is_high(*unit) && !is_low(*unit))) {
      // Any other escape, copied whole so that an escaped '"' or '\' cannot end the string.
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    auto next = escaped_unit(text, i + 6);
    if (is_high(*unit) && next && is_low(*next)) {
      out += text.substr(i, 12);
      i += 11;
    } else {
      out += "\\ufffd";
      i += 5;
    }
  }
  return out;
}

Result<nlohmann::json> parse_json_as_javascript(std::string_view text) {
  nlohmann::json parsed = nlohmann::json::parse(replace_lone_surrogates(text), nullptr,
                                                /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    return fail("not JSON");
  }
  return parsed;
}

}  // namespace velmo::url::testing

#include "url/encoding.hpp"

namespace velmo::url::detail {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

struct Utf8Step {
  std::size_t length;  // bytes consumed
  bool valid;          // false: those bytes are one maximal ill-formed subpart
};

// Decodes one step at `s[i]` as the Encoding Standard's UTF-8 decoder does.
Utf8Step utf8_step(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    return {1, true};
  }
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xbf;
  if (b >= 0xc2 && b <= 0xdf) {
    need = 1;
  } else if (b >= 0xe0 && b <= 0xef) {
    need = 2;
    lower = b == 0xe0 ? 0xa0 : 0x80;
    upper = b == 0xed ? 0x9f : 0xbf;
  } else if (b >= 0xf0 && b <= 0xf4) {
    need = 3;
    lower = b == 0xf0 ? 0x90 : 0x80;
    upper = b == 0xf4 ? 0x8f : 0xbf;
  } else {
    return {1, false};
  }
  std::size_t k = 1;
  for (; k <= need && i + k < s.size(); ++k) {
    auto next = static_cast<unsigned char>(s[i + k]);
    if (next < lower || next > upper) {
      break;
    }
    lower = 0x80;
    upper = 0xbf;
  }
  return {k, k == need + 1};
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) {
    return true;
  }
  std::string_view extra;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      extra = " \"<>`";
      break;
    case EncodeSet::kQuery:
      extra = " \"#<>";
      break;
    case EncodeSet::kSpecialQuery:
      extra = " \"#<>'";
      break;
    case EncodeSet::kPath:
      extra = " \"#<>?^`{}";
      break;
    case EncodeSet::kUserinfo:
      extra = " \"#<>?^`{}/:;=@[\\]|";
      break;
  }
  return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

void append_encoded(unsigned char c, EncodeSet set, std::string& out) {
  if (in_encode_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  } else {
    out += static_cast<char>(c);
  }
}

void append_encoded(std::string_view bytes, EncodeSet set, std::string& out) {
  for (unsigned char c : bytes) {
    append_encoded(c, set, out);
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view input) {
  for (std::size_t i = 0; i < input.size();) {
    Utf8Step step = utf8_step(input, i);
    if (!step.valid) {
      return false;
    }
    i += step.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view input) {
  std::string out;
  out.reserve(input.size() + 8);
  for (std::size_t i = 0; i < input.size();) {
    Utf8Step step = utf8_step(input, i);
    if (step.valid) {
      out.append(input.substr(i, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += step.length;
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = to_lower(c);
  }
  return out;
}

}  // namespace velmo::url::detail

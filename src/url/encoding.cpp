#include "url/encoding.hpp"

namespace velmo::url::detail {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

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

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = to_lower(c);
  }
  return out;
}

}  // namespace velmo::url::detail

#include "text/utf8.hpp"

namespace velmo::text {

Utf8Step utf8_step(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    return {1, true, lead};
  }
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    lower = lead == 0xE0 ? 0xA0 : 0x80;
    upper = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    lower = lead == 0xF0 ? 0x90 : 0x80;
    upper = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {1, false, kReplacementCharacter};
  }
  char32_t scalar = lead & (0x3F >> need);
  std::size_t k = 1;
  for (; k <= need && at + k < text.size(); ++k) {
    auto next = static_cast<unsigned char>(text[at + k]);
    if (next < lower || next > upper) {
      break;
    }
    scalar = (scalar << 6) | (next & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  if (k != need + 1) {
    return {k, false, kReplacementCharacter};
  }
  return {k, true, scalar};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    Utf8Step step = utf8_step(text, at);
    if (!step.valid) {
      return false;
    }
    at += step.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t at = 0; at < text.size();) {
    Utf8Step step = utf8_step(text, at);
    if (step.valid) {
      out.append(text.substr(at, step.length));
    } else {
      out.append(kReplacementUtf8);
    }
    at += step.length;
  }
  return out;
}

}  // namespace velmo::text

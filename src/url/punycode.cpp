#include "url/punycode.hpp"

#include <cstdint>
#include <limits>

namespace velmo::url::detail {
namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTmin = 1;
constexpr std::uint32_t kTmax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;
constexpr std::uint32_t kMaxInt = std::numeric_limits<std::uint32_t>::max();

// 'a'-'z' and 'A'-'Z' are 0-25, '0'-'9' are 26-35; anything else has no value.
std::optional<std::uint32_t> digit_value(char c) {
  if (c >= 'a' && c <= 'z') {
    return c - 'a';
  }
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 26;
  }
  return std::nullopt;
}

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string output;
  std::size_t basic = input.rfind('-');
  std::size_t in = 0;
  if (basic != std::string_view::npos) {
    for (unsigned char c : input.substr(0, basic)) {
      if (c >= 0x80) {
        return std::nullopt;
      }
      output += static_cast<char32_t>(c);
    }
    // A leading '-' with nothing before it is no delimiter but a bad digit, as in the RFC's code.
    in = basic > 0 ? basic + 1 : 0;
  }

  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    // One generalized variable-length integer: the delta to the next insertion.
    std::uint32_t old_i = i, w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) {
        return std::nullopt;
      }
      auto digit = digit_value(input[in++]);
      if (!digit || *digit > (kMaxInt - i) / w) {
        return std::nullopt;
      }
      i += *digit * w;
      std::uint32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
      if (*digit < t) {
        break;
      }
      if (w > kMaxInt / (kBase - t)) {
        return std::nullopt;
      }
      w *= kBase - t;
    }
    // The output is never longer than the input, which is far below 2^32.
    auto points = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > kMaxInt - n) {
      return std::nullopt;
    }
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) {
      return std::nullopt;
    }
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

}  // namespace velmo::url::detail

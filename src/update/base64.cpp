#include "update/base64.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace velmo::update {
namespace {

constexpr std::uint8_t kSkip = 0x40;
constexpr std::uint8_t kEnd = 0x41;
constexpr std::uint8_t kBad = 0x80;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kBad);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  values['\t'] = values['\n'] = values['\r'] = values[' '] = kSkip;
  values['='] = kEnd;
  return values;
}

constexpr std::array<std::uint8_t, 256> kValues = make_values();

// One table per position of a 4-character group: the character's 6 bits already shifted into
// place of the 24-bit group, or bit 31 for anything outside the alphabet. Or-ing four entries
// decodes a group and flags any special character with a single test.
constexpr std::uint32_t kNotAlphabet = 0x80000000u;

constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = kValues[c] < 64 ? std::uint32_t{kValues[c]} << shift : kNotAlphabet;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kAt0 = make_shifted(18);
constexpr std::array<std::uint32_t, 256> kAt1 = make_shifted(12);
constexpr std::array<std::uint32_t, 256> kAt2 = make_shifted(6);
constexpr std::array<std::uint32_t, 256> kAt3 = make_shifted(0);

// Decodes into `out` (room for decoded_capacity(n)); returns the byte count or nothing on a bad
// character.
std::optional<std::size_t> decode_into(const std::uint8_t* in, std::size_t n, char* out) {
  std::size_t i = 0;
  std::size_t o = 0;
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (;;) {
    if (bit_count == 0) {
      // Whole groups of alphabet characters: the common case, one test per group.
      while (n - i >= 4) {
        std::uint32_t group = kAt0[in[i]] | kAt1[in[i + 1]] | kAt2[in[i + 2]] | kAt3[in[i + 3]];
        if (group & kNotAlphabet)
          break;
        out[o] = static_cast<char>(group >> 16);
        out[o + 1] = static_cast<char>(group >> 8);
        out[o + 2] = static_cast<char>(group);
        o += 3;
        i += 4;
      }
    }
    if (i == n)
      break;
    std::uint8_t value = kValues[in[i++]];
    if (value < 64) {
      bits = (bits << 6) | value;
      bit_count += 6;
      if (bit_count >= 8) {
        bit_count -= 8;
        out[o++] = static_cast<char>(bits >> bit_count);
        bits &= (1u << bit_count) - 1;
      }
    } else if (value == kSkip) {
      continue;
    } else if (value == kEnd) {
      break;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  std::string bytes;
  bool bad = false;
  bytes.resize_and_overwrite(decoded_capacity(text.size()), [&](char* out, std::size_t) {
    auto count = decode_into(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out);
    bad = !count;
    return count.value_or(0);
  });
  if (bad)
    return fail("bad base64");
  return bytes;
}

}  // namespace velmo::update

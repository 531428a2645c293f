#include "update/base64.hpp"

#include "update/base64_avx2.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

// Two characters at once: their 12 bits, or kNotPair when either is outside the alphabet.
// Indexed by first | second << 8. Of its 128 KiB only the alphabet's pairs (about 12 KiB of
// cache lines) are touched by real text, so it stays in the first-level cache.
constexpr std::uint16_t kNotPair = 0x8000;

constexpr std::array<std::uint16_t, 65536> make_pairs() {
  std::array<std::uint16_t, 65536> pairs{};
  for (std::size_t index = 0; index < pairs.size(); ++index) {
    std::uint8_t first = kValues[index & 0xff];
    std::uint8_t second = kValues[index >> 8];
    pairs[index] = (first < 64 && second < 64) ? std::uint16_t(first << 6 | second) : kNotPair;
  }
  return pairs;
}

constexpr std::array<std::uint16_t, 65536> kPairs = make_pairs();

inline std::uint64_t pair_at(const std::uint8_t* c) {
  return kPairs[c[0] | c[1] << 8];
}

// Decodes into `out` (room for decoded_capacity(n)); returns the byte count or nothing on a bad
// character.
std::optional<std::size_t> decode_into(const std::uint8_t* in, std::size_t n, char* out) {
  static const bool vector_blocks = have_avx2();
  std::size_t i = 0;
  std::size_t o = 0;
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (;;) {
    if (bit_count == 0) {
      if (vector_blocks) {
        BlockProgress blocks = decode_blocks_avx2(in + i, n - i, out + o);
        i += blocks.read;
        o += blocks.written;
      }
      // Runs of alphabet characters, the common case: one test per 8 characters. The 8-byte
      // store stays inside decoded_capacity(n) while 8 characters remain.
      while (n - i >= 8) {
        const std::uint8_t* c = in + i;
        std::uint64_t p0 = pair_at(c), p1 = pair_at(c + 2), p2 = pair_at(c + 4),
                      p3 = pair_at(c + 6);
        if ((p0 | p1 | p2 | p3) & kNotPair)
          break;
        // The 48 decoded bits at the top of the word, first byte most significant.
        std::uint64_t bytes = p0 << 52 | p1 << 40 | p2 << 28 | p3 << 16;
        if constexpr (std::endian::native == std::endian::little) {
          bytes = __builtin_bswap64(bytes);
        }
        std::memcpy(out + o, &bytes, 8);
        o += 6;
        i += 8;
      }
    }
    if (i == n)
      break;
    // One character at a time: white space, the end mark, a bad character or the last few.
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

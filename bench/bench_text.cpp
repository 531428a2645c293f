/*
 * Cuts 24 random bits per group into four alphabet characters, highest six bits first; the fixed
 * seed repeats the sequence.
 */
#include "bench_text.hpp"

#include <cstdint>
#include <random>

namespace velmo::bench {

std::string base64_text(std::size_t decoded_size, bool line_breaks) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937_64 random(42);
  std::string text;
  text.reserve(decoded_size / 3 * 4 + decoded_size / 57 + 8);
  for (std::size_t i = 0; i + 3 <= decoded_size; i += 3) {
    auto group = static_cast<std::uint32_t>(random() & 0xffffff);
    for (int shift = 18; shift >= 0; shift -= 6)
      text += kAlphabet[(group >> shift) & 63];
    // A full line is 19 groups, 76 characters, and its feed makes the period 77.
    if (line_breaks && text.size() % 77 == 76)
      text += '\n';
  }
  return text;
}

}  // namespace velmo::bench

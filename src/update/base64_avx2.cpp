#include "update/base64_avx2.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmo::update {

#if defined(__x86_64__)

namespace {

inline bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

bool have_avx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

// Characters are classed by their two nibbles (high, low). A character is in the alphabet when
// the bit of its high nibble is set in the entry of its low nibble; bytes from 0x80 up have no
// bit. Bits: high nibble 2 -> 0x01 ("+", "/"), 3 -> 0x02 (digits), 4 -> 0x04 ("A".."O"),
// 5 -> 0x08 ("P".."Z"), 6 -> 0x10 ("a".."o"), 7 -> 0x20 ("p".."z").
__attribute__((target("avx2"))) BlockProgress decode_blocks_avx2(const std::uint8_t* in,
                                                                 std::size_t n, char* out) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i high_bits =
      _mm256_setr_epi8(0, 0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01,
                       0x02, 0x04, 0x08, 0x10, 0x20, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i allowed_highs =
      _mm256_setr_epi8(0x2a, 0x3e, 0x3e, 0x3e, 0x3e, 0x3e, 0x3e, 0x3e, 0x3e, 0x3e, 0x3c, 0x15, 0x14,
                       0x14, 0x14, 0x15, 0x2a, 0x3e, 0x3e, 0x3e, 0x3e, 0x3e, 0x3e, 0x3e, 0x3e, 0x3e,
                       0x3c, 0x15, 0x14, 0x14, 0x14, 0x15);
  // Value minus character by high nibble; "/" shares its nibble with "+" and is 3 less.
  const __m256i offsets = _mm256_setr_epi8(0, 0, 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a',
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 62 - '+', 52 - '0', -'A',
                                           -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i slash_correction = _mm256_set1_epi8((63 - '/') - (62 - '+'));
  const __m256i merge_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i merge_groups = _mm256_set1_epi32(0x00011000);
  // Within each 128-bit lane, the three bytes of each 32-bit group, first byte first; then the
  // two lanes' 12 bytes side by side.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                         1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

  BlockProgress progress;
  while (n - progress.read >= 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + progress.read));
    // Bytes from 0x80 up have high nibbles 8 to 15, whose entries hold no bit.
    __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
    __m256i low = _mm256_and_si256(x, nibble);
    __m256i fits = _mm256_and_si256(_mm256_shuffle_epi8(allowed_highs, low),
                                    _mm256_shuffle_epi8(high_bits, high));
    unsigned outside = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(fits, _mm256_setzero_si256())));
    // Alphabet characters before the first other one. White space after whole groups (a line
    // break, typically) is passed over here; anything else is left to the caller.
    std::size_t run = outside == 0 ? 32 : static_cast<std::size_t>(__builtin_ctz(outside));
    if (run < 32 && (run % 4 != 0 || !is_space(in[progress.read + run])))
      break;

    __m256i offset =
        _mm256_add_epi8(_mm256_shuffle_epi8(offsets, high),
                        _mm256_and_si256(_mm256_cmpeq_epi8(x, slash), slash_correction));
    __m256i values = _mm256_add_epi8(x, offset);

    // a,b,c,d of each 32-bit group to the 24-bit number abcd, then to bytes in order.
    __m256i pairs = _mm256_maddubs_epi16(values, merge_pairs);
    __m256i groups = _mm256_madd_epi16(pairs, merge_groups);
    __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), lanes);

    char* to = out + progress.written;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm256_extracti128_si256(bytes, 1));
    progress.read += run;
    progress.written += run / 4 * 3;
    while (progress.read < n && is_space(in[progress.read]))
      ++progress.read;
  }
  return progress;
}

#else

bool have_avx2() {
  return false;
}

BlockProgress decode_blocks_avx2(const std::uint8_t*, std::size_t, char*) {
  return {};
}

#endif

}  // namespace velmo::update

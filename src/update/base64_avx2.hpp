#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo::update {

struct BlockProgress {
  std::size_t read = 0;
  std::size_t written = 0;
};

// Whether this processor can run decode_blocks_avx2.
bool have_avx2();

// Decodes leading 32-character blocks of `in` that hold only alphabet characters, 24 bytes each,
// passing over white space that follows whole 4-character groups, and stops before the first
// block that holds anything else. Writes up to 24 bytes past those it reports, so `out` must
// have room for decoded_capacity(n) bytes.
BlockProgress decode_blocks_avx2(const std::uint8_t* in, std::size_t n, char* out);

}  // namespace velmo::update

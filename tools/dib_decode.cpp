/*
 * Turns an uncompressed 32-bit icon bitmap into top-down RGBA. The header fields are checked
 * first, then the offsets of the pixel rows and mask rows are worked out and compared with the
 * data size, and only then is pixel memory allocated and filled. The mask is applied in a second
 * pass, and only when no pixel has a non-zero alpha byte.
 */
#include "dib_decode.hpp"

#include <string>

#include "le_read.hpp"

namespace velmo::tools {
namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;

// Old-style 32-bit icons leave the alpha bytes at zero and rely on the AND mask alone.
void apply_and_mask(RgbaImage& image, std::span<const std::uint8_t> mask, std::size_t row_bytes) {
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // The mask is bottom-up too, so output row 0 takes the last stored row.
    const std::size_t source_row = (image.height - 1 - y) * row_bytes;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // The leftmost pixel sits in the highest bit of each byte: x = 10 reads byte 1, shifted
      // right by 5. A set bit means transparent.
      const bool transparent = (mask[source_row + x / 8] >> (7 - x % 8)) & 1;
      image.pixels[(std::size_t{y} * image.width + x) * 4 + 3] = transparent ? 0 : 255;
    }
  }
}

}  // namespace

Result<RgbaImage> decode_icon_dib(std::span<const std::uint8_t> data) {
  if (data.size() < kInfoHeaderSize) {
    return fail("first image truncated: no bitmap header");
  }
  const std::uint32_t header_size = read_u32(data, 0);
  // Later offsets start from the size the header declares, so larger headers are accepted and
  // their extra fields skipped.
  if (header_size < kInfoHeaderSize || header_size > data.size()) {
    return fail("first image is neither a PNG nor a bitmap (header size " +
                std::to_string(header_size) + ")");
  }
  const std::int32_t width = read_i32(data, 4);
  const std::int32_t double_height = read_i32(data, 8);
  const std::uint16_t planes = read_u16(data, 12);
  const std::uint16_t bit_count = read_u16(data, 14);
  const std::uint32_t compression = read_u32(data, 16);
  const std::uint32_t colours_used = read_u32(data, 32);

  // The stored height counts the pixel rows and the mask rows together, so 64 means an icon 32
  // high and an odd value is refused. The signs are tested before the casts, as a negative value
  // would turn into a huge unsigned one.
  if (width <= 0 || static_cast<std::uint32_t>(width) > kMaxIconSide || double_height <= 0 ||
      double_height % 2 != 0 || static_cast<std::uint32_t>(double_height / 2) > kMaxIconSide) {
    return fail("first image has a bad size in its bitmap header (" + std::to_string(width) +
                " by " + std::to_string(double_height) + ")");
  }
  if (planes != 1 || bit_count != 32) {
    return fail("first image has " + std::to_string(bit_count) +
                " bits per pixel; only 32-bit bitmaps are supported");
  }
  if (compression != kBiRgb) {
    return fail("first image uses bitmap compression " + std::to_string(compression) +
                "; only uncompressed bitmaps are supported");
  }
  // The colours are never looked up, but a table may still sit before the pixels and has to be
  // stepped over at four bytes an entry.
  if (colours_used > 256) {
    return fail("first image has a bad colour table size " + std::to_string(colours_used));
  }

  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(double_height / 2);
  const std::size_t pixel_row_bytes = std::size_t{image.width} * 4;
  // Mask rows hold one bit per pixel, padded to a multiple of four bytes: a width of 48 gives 79 /
  // 32 = 2 words, or 8 bytes.
  const std::size_t mask_row_bytes = (std::size_t{image.width} + 31) / 32 * 4;
  const std::size_t pixels_at = std::size_t{header_size} + std::size_t{colours_used} * 4;
  const std::size_t mask_at = pixels_at + pixel_row_bytes * image.height;
  // A 32 by 32 icon with a 40-byte header and no colour table has its pixels at 40, its mask at
  // 4136 and its end at 4264.
  const std::size_t end = mask_at + mask_row_bytes * image.height;
  if (data.size() < end) {
    return fail("first image truncated: needs " + std::to_string(end) + " bytes, has " +
                std::to_string(data.size()));
  }

  image.pixels.resize(pixel_row_bytes * image.height);
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Rows are stored bottom-up.
    const std::size_t source = pixels_at + (image.height - 1 - y) * pixel_row_bytes;
    std::uint8_t* target = image.pixels.data() + y * pixel_row_bytes;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::size_t s = source + std::size_t{x} * 4;
      // Stored order is blue, green, red, alpha, so the first and third bytes change places.
      target[x * 4 + 0] = data[s + 2];
      target[x * 4 + 1] = data[s + 1];
      target[x * 4 + 2] = data[s + 0];
      target[x * 4 + 3] = data[s + 3];
      any_alpha = any_alpha || data[s + 3] != 0;
    }
  }
  if (!any_alpha) {
    apply_and_mask(image, data.subspan(mask_at, end - mask_at), mask_row_bytes);
  }
  return image;
}

}  // namespace velmo::tools

/*
 * Builds ICO files in memory, so that a test knows the pixels and header fields it feeds to the
 * icon tool. Pixels go through make_dib or make_png to become the data of one entry, and make_ico
 * puts the header and directory in front of the entries. The put functions overwrite bytes that
 * already exist and never grow the buffer; at() throws if a field does not fit.
 */
#include "ico_fixture.hpp"

#include <png.h>

#include <stdexcept>

namespace velmo::test {

void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Values wrap modulo 256 when narrowed. At 32x32 alpha runs from 255 down to 255 - 124 - 3 = 128,
// so no pixel there has zero alpha.
Bytes pattern_rgba(std::uint32_t width, std::uint32_t height) {
  Bytes rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      rgba.push_back(static_cast<std::uint8_t>(7 * x + 3));
      rgba.push_back(static_cast<std::uint8_t>(7 * y + 5));
      rgba.push_back(static_cast<std::uint8_t>(200 - x - 3 * y));
      rgba.push_back(static_cast<std::uint8_t>(255 - 4 * y - x % 4));
    }
  }
  return rgba;
}

Bytes make_dib(std::uint32_t width, std::uint32_t height, const Bytes& rgba,
               const std::vector<bool>& transparent) {
  // One bit per pixel, with rows padded to 4 bytes: width 32 gives 4 bytes, width 48 gives 79 / 32
  // * 4 = 8.
  const std::size_t mask_row = (width + 31) / 32 * 4;
  Bytes dib(40 + std::size_t{width} * height * 4 + mask_row * height, 0);
  put_u32(dib, 0, 40);
  put_u32(dib, 4, width);
  put_u32(dib, 8, height * 2);
  put_u16(dib, 12, 1);
  put_u16(dib, 14, 32);
  put_u32(dib, 20, static_cast<std::uint32_t>(dib.size() - 40));
  std::size_t at = 40;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t y = height - 1 - row;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba.at((std::size_t{y} * width + x) * 4);
      dib[at++] = p[2];
      dib[at++] = p[1];
      dib[at++] = p[0];
      dib[at++] = p[3];
    }
  }
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t y = height - 1 - row;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (transparent.at(std::size_t{y} * width + x)) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
        dib[at + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    at += mask_row;
  }
  return dib;
}

Bytes make_png(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // The first call only computes the encoded size, so the buffer can be allocated before the real
  // write.
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr)) {
    throw std::runtime_error(image.message);
  }
  Bytes png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) {
    throw std::runtime_error(image.message);
  }
  png.resize(size);
  return png;
}

Bytes make_ico(const std::vector<IcoEntry>& entries) {
  Bytes ico(6 + 16 * entries.size(), 0);
  put_u16(ico, 2, 1);
  put_u16(ico, 4, static_cast<std::uint16_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 6 + 16 * i;
    ico[at] = entries[i].directory_width;
    ico[at + 1] = entries[i].directory_height;
    put_u16(ico, at + 4, 1);
    put_u16(ico, at + 6, 32);
    put_u32(ico, at + 8, static_cast<std::uint32_t>(entries[i].data.size()));
    // Taken before the data is appended, so it is where this entry's image starts: 22 in a file
    // with one entry, 38 for the first of two.
    put_u32(ico, at + 12, static_cast<std::uint32_t>(ico.size()));
    ico.insert(ico.end(), entries[i].data.begin(), entries[i].data.end());
  }
  return ico;
}

}  // namespace velmo::test

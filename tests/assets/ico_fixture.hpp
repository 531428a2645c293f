#pragma once

// Hand-made ICO files with known pixels, for feeding the icon tool.

#include <cstdint>
#include <vector>

namespace velmo::test {

using Bytes = std::vector<std::uint8_t>;

// A distinct value in every channel of every pixel, so swapped channels or flipped rows show.
Bytes pattern_rgba(std::uint32_t width, std::uint32_t height);

// A DIB entry: BITMAPINFOHEADER (double height), 32-bit BGRA rows bottom-up, AND mask
// bottom-up. `transparent` marks the pixels whose mask bit is set (row-major, top row first).
Bytes make_dib(std::uint32_t width, std::uint32_t height, const Bytes& rgba,
               const std::vector<bool>& transparent);

// A PNG of the given RGBA pixels.
Bytes make_png(std::uint32_t width, std::uint32_t height, const Bytes& rgba);

struct IcoEntry {
  std::uint8_t directory_width;  // 0 means 256
  std::uint8_t directory_height;
  Bytes data;
};

// An ICO file holding the entries in the given order.
Bytes make_ico(const std::vector<IcoEntry>& entries);

// Little-endian patching of a built file.
void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value);
void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value);

}  // namespace velmo::test

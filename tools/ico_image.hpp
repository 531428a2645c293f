#pragma once

#include <cstdint>
#include <vector>

namespace velmo::tools {

// An image as 8-bit RGBA, non-premultiplied, top row first.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Largest side an icon image may have; also keeps the size arithmetic far from overflow.
inline constexpr std::uint32_t kMaxIconSide = 256;

}  // namespace velmo::tools

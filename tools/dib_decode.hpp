#pragma once

#include <cstdint>
#include <span>

#include "core/result.hpp"
#include "ico_image.hpp"

namespace velmo::tools {

// Decodes an ICO image entry stored as a DIB: a BITMAPINFOHEADER of double height, 32-bit
// BGRA rows bottom-up, then the 1-bit AND mask rows bottom-up.
Result<RgbaImage> decode_icon_dib(std::span<const std::uint8_t> data);

}  // namespace velmo::tools

#pragma once

#include <cstdint>
#include <span>

#include "core/result.hpp"
#include "ico_image.hpp"

namespace velmo::tools {

// Decodes the first image of an ICO file, stored either as a 32-bit DIB or as a PNG.
Result<RgbaImage> decode_first_icon_image(std::span<const std::uint8_t> file);

}  // namespace velmo::tools

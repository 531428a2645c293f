#pragma once

#include <cstdint>
#include <span>

#include "core/result.hpp"
#include "ico_image.hpp"

namespace velmo::tools {

// Decodes a PNG held in memory (as in an ICO's PNG entries) into RGBA.
Result<RgbaImage> decode_png(std::span<const std::uint8_t> data);

}  // namespace velmo::tools

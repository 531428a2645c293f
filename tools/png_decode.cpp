/*
 * Decodes a PNG through libpng's simplified API in two steps: the first reads the header, the
 * second the pixels.
 */
#include "png_decode.hpp"

#include <png.h>

#include <string>

namespace velmo::tools {

Result<RgbaImage> decode_png(std::span<const std::uint8_t> data) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, data.data(), data.size()) == 0) {
    std::string message = std::string("first image is a bad PNG: ") + png.message;
    png_image_free(&png);
    return fail(std::move(message));
  }
  // Only the header has been read so far, so an oversized image is refused before its pixels are
  // allocated.
  if (png.width == 0 || png.width > kMaxIconSide || png.height == 0 || png.height > kMaxIconSide) {
    std::string message = "first image is a PNG of bad size " + std::to_string(png.width) + "x" +
                          std::to_string(png.height);
    png_image_free(&png);
    return fail(std::move(message));
  }
  // The format must be set before PNG_IMAGE_SIZE, which depends on it: 48 by 48 gives 9216 bytes.
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image;
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
    std::string message = std::string("first image is a bad PNG: ") + png.message;
    png_image_free(&png);
    return fail(std::move(message));
  }
  return image;
}

}  // namespace velmo::tools

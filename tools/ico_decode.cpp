/*
 * Checks an ICO file's header and directory, then cuts out the bytes of its first entry and passes
 * them to the PNG or the bitmap decoder. The choice rests on the opening bytes of the data alone.
 * The decoded size must then agree with the directory, so a returned image matches both.
 */
#include "ico_decode.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "dib_decode.hpp"
#include "le_read.hpp"
#include "png_decode.hpp"

namespace velmo::tools {
namespace {

constexpr std::size_t kDirectoryHeaderSize = 6;
constexpr std::size_t kDirectoryEntrySize = 16;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool starts_with_png_signature(std::span<const std::uint8_t> data) {
  return data.size() >= kPngSignature.size() &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), data.begin());
}

}  // namespace

Result<RgbaImage> decode_first_icon_image(std::span<const std::uint8_t> file) {
  if (file.size() < kDirectoryHeaderSize) {
    return fail("not an ICO file: shorter than its header");
  }
  // The second field is the type: 1 marks icons, while cursor files carry 2 and are refused.
  if (read_u16(file, 0) != 0 || read_u16(file, 2) != 1) {
    return fail("not an ICO file: bad header");
  }
  const std::uint16_t count = read_u16(file, 4);
  if (count == 0) {
    return fail("ICO file holds no image");
  }
  // The whole directory must be present although only its first entry is used: three images need 6
  // + 48 = 54 bytes.
  if (file.size() < kDirectoryHeaderSize + kDirectoryEntrySize * count) {
    return fail("ICO directory truncated");
  }

  const std::size_t entry = kDirectoryHeaderSize;
  // A zero in the one-byte size fields means 256.
  const std::uint32_t width = file[entry] == 0 ? 256 : file[entry];
  const std::uint32_t height = file[entry + 1] == 0 ? 256 : file[entry + 1];
  const std::uint32_t size = read_u32(file, entry + 8);
  const std::uint32_t offset = read_u32(file, entry + 12);
  // The offset is tested before it is subtracted, so the difference can't wrap. Adding offset and
  // size as 32-bit values could wrap and let a bad entry pass.
  if (size == 0 || offset > file.size() || size > file.size() - offset) {
    return fail("first image lies outside the file (offset " + std::to_string(offset) + ", size " +
                std::to_string(size) + ", file size " + std::to_string(file.size()) + ")");
  }
  const std::span<const std::uint8_t> data = file.subspan(offset, size);

  Result<RgbaImage> image =
      starts_with_png_signature(data) ? decode_png(data) : decode_icon_dib(data);
  if (!image) {
    return image;
  }
  if (image->width != width || image->height != height) {
    return fail("first image is " + std::to_string(image->width) + "x" +
                std::to_string(image->height) + " but the directory says " + std::to_string(width) +
                "x" + std::to_string(height));
  }
  return image;
}

}  // namespace velmo::tools

/*
 * Checks the committed icon files through their headers, without using the icon tool. The ICO test
 * walks the directory and follows each offset to the image, where it checks a PNG or bitmap
 * header. The PNG test lets libpng read each header and compares size and format without decoding
 * pixels. The integer helpers read through at(), so a truncated file throws instead of being read
 * past its end.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>

#include "run_tool.hpp"

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

const fs::path kIcons = VELMO_ICONS_DIR;

std::uint32_t le16(const std::vector<unsigned char>& d, std::size_t at) {
  return d.at(at) | (d.at(at + 1) << 8);
}
std::uint32_t le32(const std::vector<unsigned char>& d, std::size_t at) {
  return le16(d, at) | (le16(d, at + 2) << 16);
}
// PNG stores its integers big-endian, unlike the ICO directory and the bitmap header.
std::uint32_t be32(const std::vector<unsigned char>& d, std::size_t at) {
  return (d.at(at) << 24) | (d.at(at + 1) << 16) | (d.at(at + 2) << 8) | d.at(at + 3);
}

TEST(IconFiles, IcoHoldsSix32BitImagesInWindowsOrder) {
  const std::vector<unsigned char> ico = read_bytes(kIcons / "icon.ico");
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  ASSERT_EQ(le16(ico, 4), 6u);
  // The 32 px image has to come first, as the embedded window icon is made from the first entry.
  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i) + " (" + std::to_string(sizes[i]) + " px)");
    const std::size_t e = 6 + 16 * i;
    // A single byte cannot hold 256, so the format stores it as 0.
    EXPECT_EQ(ico[e] == 0 ? 256u : ico[e], sizes[i]);
    EXPECT_EQ(ico[e + 1] == 0 ? 256u : ico[e + 1], sizes[i]);
    EXPECT_EQ(le16(ico, e + 4), 1u);   // planes
    EXPECT_EQ(le16(ico, e + 6), 32u);  // bits per pixel
    const std::uint32_t size = le32(ico, e + 8);
    const std::uint32_t offset = le32(ico, e + 12);
    // Widened before adding, so a huge offset plus size cannot wrap around in 32 bits.
    ASSERT_LE(std::size_t{offset} + size, ico.size());
    const bool png = ico.at(offset) == 0x89 && ico.at(offset + 1) == 'P';
    if (png) {
      // Only the 256 px image may be a PNG; it must be 8-bit RGBA (colour type 6).
      EXPECT_EQ(sizes[i], 256u);
      // The 8-byte signature and the chunk's length and type take 16 bytes; then come width,
      // height, bit depth and colour type.
      EXPECT_EQ(be32(ico, offset + 16), sizes[i]);
      EXPECT_EQ(be32(ico, offset + 20), sizes[i]);
      EXPECT_EQ(ico.at(offset + 24), 8);
      EXPECT_EQ(ico.at(offset + 25), 6);
    } else {
      EXPECT_EQ(le32(ico, offset), 40u);
      EXPECT_EQ(le32(ico, offset + 4), sizes[i]);
      EXPECT_EQ(le32(ico, offset + 8), 2 * sizes[i]);
      EXPECT_EQ(le16(ico, offset + 14), 32u);
      EXPECT_EQ(le32(ico, offset + 16), 0u);  // uncompressed
      // For 48 px the mask row is 8 bytes, so the entry has 40 + 9216 + 384 = 9640 bytes.
      const std::uint32_t mask_row = (sizes[i] + 31) / 32 * 4;
      EXPECT_EQ(size, 40 + sizes[i] * sizes[i] * 4 + mask_row * sizes[i]);
    }
  }
}

TEST(IconFiles, PngsHaveTheirNamedSizesInRgba) {
  const struct {
    const char* name;
    std::uint32_t size;
  } files[] = {
      {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256},
      {"icon.png", 512}, {"16x16.png", 16},    {"24x24.png", 24},
      {"48x48.png", 48}, {"64x64.png", 64},    {"256x256.png", 256},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::vector<unsigned char> png = read_bytes(kIcons / file.name);
    // The signature (8 bytes) and the complete IHDR chunk (25 bytes).
    ASSERT_GE(png.size(), 33u);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
    EXPECT_EQ(image.width, file.size);
    EXPECT_EQ(image.height, file.size);
    // Still the file's own format, as nothing has asked for a conversion; a palette, grey or
    // 16-bit file would differ.
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGBA));
    // Needed because the read is never finished, which would otherwise release libpng's state.
    png_image_free(&image);
  }
}

}  // namespace
}  // namespace velmo::test

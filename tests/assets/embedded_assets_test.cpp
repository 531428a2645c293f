/*
 * Checks the window icon pixels and the stub page that are built into the program against
 * independent sources. The icon bytes are compared with a fresh run of the icon tool on the
 * committed ICO, with a libpng decode of the 32 px PNG, and with a few alpha values at fixed
 * offsets. The page is checked as plain text, by its size, its character range and regular
 * expressions. Both assets are copied into owning containers before they are compared.
 */
#include "assets/embedded_assets.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run_tool.hpp"

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

const fs::path kIcons = VELMO_ICONS_DIR;

std::vector<unsigned char> embedded_icon() {
  return {assets::kWindowIconRgba.begin(), assets::kWindowIconRgba.end()};
}

std::string stub_page() {
  return {assets::kStubPage.begin(), assets::kStubPage.end()};
}

// Decodes a PNG file with libpng, independently of the ICO reader.
std::vector<unsigned char> png_rgba(const fs::path& path, std::uint32_t& width,
                                    std::uint32_t& height) {
  // The simplified libpng API needs a zeroed struct with its version set before the first call. On
  // failure it leaves the reason in image.message.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return {};
  }
  // Choosing the format after the header is read makes libpng convert to 8-bit RGBA, whatever the
  // file stores. PNG_IMAGE_SIZE depends on it: 32 * 32 * 4 = 4096 bytes here.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return {};
  }
  // Set only on success, so a caller that starts from zero sees a failed decode as 0x0.
  width = image.width;
  height = image.height;
  return pixels;
}

TEST(WindowIcon, IsTheFirstImageOfTheCommittedIco) {
  const TempDir dir;
  const fs::path out = dir / "icon.rgba";
  const ToolRun run = run_ico_to_rgba({(kIcons / "icon.ico").string(), out.string()}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(embedded_icon(), read_bytes(out));
}

// The icon script renders the ICO's 32 px image and 32x32.png from the same SVG at the same
// size, so an independent PNG decode must give the very same pixels.
TEST(WindowIcon, MatchesThe32PixelPng) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::vector<unsigned char> png = png_rgba(kIcons / "32x32.png", width, height);
  ASSERT_EQ(width, 32u);
  ASSERT_EQ(height, 32u);
  EXPECT_EQ(embedded_icon(), png);
}

TEST(WindowIcon, HasATransparentCornerAndAnOpaqueMiddle) {
  const std::vector<unsigned char> icon = embedded_icon();
  // Must stop the test on a mismatch, since the lines below index up to byte 4095.
  ASSERT_EQ(icon.size(), 4096u);
  EXPECT_EQ(icon[3], 0);                        // top-left corner
  EXPECT_EQ(icon[(32 * 32 - 1) * 4 + 3], 0);    // bottom-right corner
  EXPECT_EQ(icon[(16 * 32 + 8) * 4 + 3], 255);  // inside the wallet body
}

TEST(StubPage, Is472BytesOfHtmlEndingInANewline) {
  const std::string page = stub_page();
  EXPECT_EQ(page.size(), 472u);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << page;
  EXPECT_TRUE(page.ends_with("</html>\n")) << page;
  EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](unsigned char c) {
    return c == '\n' || (c >= 0x20 && c < 0x7f);
  })) << "only plain text expected (valid UTF-8 without control characters)";
}

TEST(StubPage, HasAPlaceholderCommentAndAnEmptyBodyButNoScriptOrStyle) {
  const std::string page = stub_page();
  // [^] matches newlines too, which a dot does not in this grammar, so the comment may span
  // several lines.
  const std::regex comment(R"(^<!DOCTYPE html>\n<!--[^]*[Pp]laceholder[^]*never shown[^]*-->\n)");
  EXPECT_TRUE(std::regex_search(page, comment)) << page;
  const std::regex empty_body(R"(<html>\s*<body></body>\s*</html>\n$)");
  EXPECT_TRUE(std::regex_search(page, empty_body)) << page;
  std::string lower = page;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The space in " on" makes it match inline handler attributes such as onload.
  for (const char* tag : {"<script", "<style", "<link", "<meta http-equiv", " on"}) {
    SCOPED_TRACE(tag);
    // The comment may talk about scripts; only markup outside it counts.
    const std::string markup = lower.substr(lower.find("-->"));
    EXPECT_EQ(markup.find(tag), std::string::npos);
  }
}

}  // namespace
}  // namespace velmo::test

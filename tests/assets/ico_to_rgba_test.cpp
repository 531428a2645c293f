/*
 * Runs the icon tool on ICO files built in memory and compares its exit code, error text and
 * output bytes with the expected ones. The fixture holds a temporary directory; convert writes the
 * input there and starts the tool, and the test then reads the output file. The good cases use
 * known pixels and cover both bitmap and PNG entries. The bad cases come from one table, many of
 * them a single patch to a valid file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ico_fixture.hpp"
#include "run_tool.hpp"

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

std::vector<bool> no_mask(std::uint32_t width, std::uint32_t height) {
  return std::vector<bool>(std::size_t{width} * height, false);
}

class IcoToRgbaTest : public ::testing::Test {
 protected:
  // Runs the tool on `ico`; returns the run and leaves any output in output_.
  ToolRun convert(const Bytes& ico) {
    write_bytes(input_path(), ico);
    return run_ico_to_rgba({input_path().string(), output_path().string()}, dir_);
  }
  fs::path input_path() const { return dir_ / "in.ico"; }
  fs::path output_path() const { return dir_ / "out.rgba"; }

  // Must stay declared before dir_: members are initialized in declaration order, and dir_ takes
  // its path from this one.
  TempDir temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(IcoToRgbaTest, DibEntryBecomesTopDownRgba) {
  const Bytes pixels = pattern_rgba(32, 32);
  const ToolRun run = convert(make_ico({{32, 32, make_dib(32, 32, pixels, no_mask(32, 32))}}));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(run.error_output, "");
  const Bytes out = read_bytes(output_path());
  ASSERT_EQ(out.size(), 4096u);
  // Spot checks first, so a flipped or swapped image reads clearly in the failure.
  EXPECT_EQ(out[0], 3);                                // top-left red: 7*0+3
  EXPECT_EQ(out[1], 5);                                // top-left green: row 0
  EXPECT_EQ(out[2], 200);                              // top-left blue
  // Byte 3969 holds 7 * 31 + 5 = 222; an image left bottom-up would have 5 here.
  EXPECT_EQ(out[31 * 32 * 4 + 1], 7 * 31 + 5);         // bottom-left green: row 31
  EXPECT_EQ(out[(31 * 32 + 31) * 4 + 0], 7 * 31 + 3);  // bottom-right red
  EXPECT_EQ(out, pixels);
}

TEST_F(IcoToRgbaTest, OnlyTheFirstImageIsUsed) {
  const Bytes first = pattern_rgba(32, 32);
  // Another size and a flat colour, so using this entry by mistake would show in both the length
  // (1024 bytes) and the content.
  Bytes other(16 * 16 * 4, 0x44);
  const ToolRun run = convert(make_ico({{32, 32, make_dib(32, 32, first, no_mask(32, 32))},
                                        {16, 16, make_dib(16, 16, other, no_mask(16, 16))}}));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(read_bytes(output_path()), first);
}

TEST_F(IcoToRgbaTest, AndMaskGivesAlphaWhenAlphaBytesAreAllZero) {
  Bytes pixels = pattern_rgba(32, 32);
  std::vector<bool> transparent(32 * 32);
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      // Row 0 is fully transparent and each later row shifts the pattern: row 1 marks x = 3, 8, 13
      // and so on. A mask read upside down or with its bits reversed would not match.
      transparent[y * 32 + x] = (x + 2 * y) % 5 == 0 || y == 0;
      // With every alpha byte zero, the mask is the only source of transparency left.
      pixels[(y * 32 + x) * 4 + 3] = 0;
    }
  }
  const ToolRun run = convert(make_ico({{32, 32, make_dib(32, 32, pixels, transparent)}}));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const Bytes out = read_bytes(output_path());
  ASSERT_EQ(out.size(), 4096u);
  for (std::size_t i = 0; i < 32 * 32; ++i) {
    // An assertion rather than an expectation, so a wrong mask stops at its first pixel instead of
    // reporting up to 1024 failures.
    ASSERT_EQ(out[i * 4 + 3], transparent[i] ? 0 : 255) << "pixel " << i;
    // The alpha has just been checked, so taking it over leaves the final comparison to judge the
    // colours.
    pixels[i * 4 + 3] = out[i * 4 + 3];
  }
  EXPECT_EQ(out, pixels);
}

TEST_F(IcoToRgbaTest, AlphaChannelWinsOverTheMaskWhenPresent) {
  const Bytes pixels = pattern_rgba(32, 32);
  // The mask marks every pixel transparent while the pattern's alpha is never below 128, so any
  // use of the mask would change the output.
  const ToolRun run =
      convert(make_ico({{32, 32, make_dib(32, 32, pixels, std::vector<bool>(32 * 32, true))}}));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(read_bytes(output_path()), pixels);
}

TEST_F(IcoToRgbaTest, PngEntryIsDecoded) {
  const Bytes pixels = pattern_rgba(32, 32);
  const ToolRun run = convert(make_ico({{32, 32, make_png(32, 32, pixels)}}));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(read_bytes(output_path()), pixels);
}

// One broken file; message is a fragment that must occur somewhere in the tool's error output, not
// the whole line.
struct BadIco {
  const char* name;
  Bytes file;
  const char* message;
};

Bytes good_ico() {
  return make_ico({{32, 32, make_dib(32, 32, pattern_rgba(32, 32), no_mask(32, 32))}});
}

// Takes the bytes by value, so the caller's good file stays intact for the next case. With wide
// false only the low 16 bits of value are written.
Bytes patched(Bytes bytes, std::size_t at, std::uint32_t value, bool wide = true) {
  if (wide) {
    put_u32(bytes, at, value);
  } else {
    put_u16(bytes, at, static_cast<std::uint16_t>(value));
  }
  return bytes;
}

std::vector<BadIco> bad_icos() {
  // From here, +8 is the entry's data size and +12 its file offset. From kImage, +4 is the width,
  // +8 the doubled height, +14 the bits per pixel and +16 the compression.
  constexpr std::size_t kEntry = 6;
  constexpr std::size_t kImage = 22;  // the one image follows the one directory entry
  const Bytes good = good_ico();
  Bytes cut = good;
  // Keeps the bitmap header and 1000 of the 4096 pixel bytes, while the directory still claims the
  // full 40 + 4096 + 128 = 4264.
  cut.resize(kImage + 40 + 1000);
  const std::string text = "this is not an icon file at all";
  // A valid PNG signature followed by bytes that form no chunk, so the entry is recognized as a
  // PNG but cannot be decoded.
  Bytes png_garbage = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3, 4, 5, 6, 7, 8};
  // Each case has to get past the checks before the one it names. "pixels cut" also lowers the
  // directory's size to 1040, so the image lies inside the file and only its pixel data is too
  // short. A height of 63 cannot be split into equal colour and mask halves, and 0xFFFFFFE0 is -32
  // as a signed width.
  return {
      {"empty", {}, "shorter than its header"},
      {"text", Bytes(text.begin(), text.end()), "not an ICO file: bad header"},
      {"cursor", patched(good, 2, 2, false), "not an ICO file: bad header"},
      {"no images", patched(good, 4, 0, false), "holds no image"},
      {"directory cut", Bytes(good.begin(), good.begin() + 12), "directory truncated"},
      {"cut file", cut, "first image lies outside the file"},
      {"offset past end", patched(good, kEntry + 12, 1u << 30), "first image lies outside"},
      {"pixels cut", patched(cut, kEntry + 8, 40 + 1000), "first image truncated"},
      {"tiny entry", patched(good, kEntry + 8, 20), "no bitmap header"},
      {"garbage entry", patched(good, kImage, 0x12345678), "neither a PNG nor a bitmap"},
      {"24-bit", patched(good, kImage + 14, 24, false), "only 32-bit bitmaps"},
      {"compressed", patched(good, kImage + 16, 3), "bitmap compression 3"},
      {"odd height", patched(good, kImage + 8, 63), "bad size in its bitmap header"},
      {"negative width", patched(good, kImage + 4, 0xFFFFFFE0u), "bad size in its bitmap header"},
      {"directory disagrees",
       make_ico({{48, 32, make_dib(32, 32, pattern_rgba(32, 32), no_mask(32, 32))}}),
       "directory says 48x32"},
      {"bad png", make_ico({{32, 32, png_garbage}}), "bad PNG"},
      {"first image 16 px",
       make_ico({{16, 16, make_dib(16, 16, pattern_rgba(16, 16), no_mask(16, 16))},
                 {32, 32, make_dib(32, 32, pattern_rgba(32, 32), no_mask(32, 32))}}),
       "first image is 16x16; the window icon must be 32x32"},
  };
}

TEST_F(IcoToRgbaTest, RejectsBrokenFilesWithAMessageAndNoOutput) {
  for (const BadIco& bad : bad_icos()) {
    SCOPED_TRACE(bad.name);
    const ToolRun run = convert(bad.file);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.error_output.find("velmo_ico_to_rgba: " + input_path().string() + ": "),
              std::string::npos)
        << run.error_output;
    EXPECT_NE(run.error_output.find(bad.message), std::string::npos) << run.error_output;
    // All cases share one directory, so a file left behind by one of them would fail the later
    // ones too.
    EXPECT_FALSE(fs::exists(output_path()));
    EXPECT_FALSE(fs::exists(output_path().string() + ".part"));
  }
}

TEST_F(IcoToRgbaTest, FailedRunLeavesAnOlderOutputAlone) {
  write_bytes(output_path(), {1, 2, 3});
  // Four bytes are fewer than the 6-byte ICO header, so the run fails before there are any pixels
  // to write.
  const ToolRun run = convert({0, 0, 1, 0});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(read_bytes(output_path()), Bytes({1, 2, 3}));
}

TEST_F(IcoToRgbaTest, MissingInputIsAnError) {
  // The input is never written, so the message has to carry the system's own text for a missing
  // file.
  const ToolRun run =
      run_ico_to_rgba({(dir_ / "absent.ico").string(), output_path().string()}, dir_);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.error_output.find("cannot open: No such file or directory"), std::string::npos)
      << run.error_output;
  EXPECT_FALSE(fs::exists(output_path()));
}

TEST_F(IcoToRgbaTest, UnwritableOutputIsAnError) {
  // The input is valid, which leaves the missing output directory as the cause of the failure.
  write_bytes(input_path(), good_ico());
  const ToolRun run =
      run_ico_to_rgba({input_path().string(), (dir_ / "no-such-dir" / "out").string()}, dir_);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.error_output.find("cannot create"), std::string::npos) << run.error_output;
}

TEST_F(IcoToRgbaTest, WrongArgumentCountPrintsUsage) {
  const ToolRun run = run_ico_to_rgba({input_path().string()}, dir_);
  // Wrong usage exits with 2, unlike the 1 for a file that cannot be converted.
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.error_output.find("usage: velmo_ico_to_rgba"), std::string::npos);
}

}  // namespace
}  // namespace velmo::test

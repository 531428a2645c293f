// Build-time tool: writes the first image of an ICO file as raw 8-bit RGBA, top row first,
// at exactly the window icon size that the shell expects.
//
//   velmo_ico_to_rgba <input.ico> <output.rgba>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/embedded_assets.hpp"
#include "core/result.hpp"
#include "ico_decode.hpp"

namespace {

using velmo::fail;
using velmo::Result;
using velmo::Status;

// Reads errno as it stands, so call it before another library call can change it.
std::string os_error() {
  return std::strerror(errno);
}

Result<std::vector<std::uint8_t>> read_file(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    return fail("cannot open: " + os_error());
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  std::size_t got = 0;
  // A zero count means either end of file or an error, which is why ferror is asked after the loop
  // and before the stream is closed. An empty file yields an empty vector, which the decoder then
  // refuses as shorter than its header.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    return fail("cannot read: " + os_error());
  }
  return bytes;
}

// Writes beside the target and renames, so a failed run never leaves a partial output.
Status write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The temporary file shares the target's directory, since a rename can't cross file systems.
  const std::string temporary = path + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    return fail("cannot create " + temporary + ": " + os_error());
  }
  // Writes are buffered, so a full disk may show up only when fclose flushes; both results count.
  // The stream is closed even after a short write.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    // The message is copied first because remove may overwrite errno.
    const std::string error = os_error();
    std::remove(temporary.c_str());
    return fail("cannot write " + temporary + ": " + error);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = os_error();
    std::remove(temporary.c_str());
    return fail("cannot rename " + temporary + " to " + path + ": " + error);
  }
  return {};
}

// Chains reading, decoding and writing, and stops at the first failure, so the output is touched
// only once the image has passed every check.
Status convert(const char* input, const char* output) {
  Result<std::vector<std::uint8_t>> file = read_file(input);
  if (!file) {
    return fail(file.error());
  }
  Result<velmo::tools::RgbaImage> image = velmo::tools::decode_first_icon_image(*file);
  if (!image) {
    return fail(image.error());
  }
  constexpr std::uint32_t kWidth = velmo::assets::kWindowIconWidth;
  constexpr std::uint32_t kHeight = velmo::assets::kWindowIconHeight;
  // Nothing is scaled: an image of another size is an error.
  if (image->width != kWidth || image->height != kHeight) {
    return fail("first image is " + std::to_string(image->width) + "x" +
                std::to_string(image->height) + "; the window icon must be " +
                std::to_string(kWidth) + "x" + std::to_string(kHeight));
  }
  // The output has no header, just width * height * 4 bytes, so its reader must know the size
  // beforehand.
  return write_file(output, image->pixels);
}

}  // namespace

// Exits with 2 for wrong usage, 1 for a failed conversion and 0 on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velmo_ico_to_rgba <input.ico> <output.rgba>\n");
    return 2;
  }
  const Status status = convert(argv[1], argv[2]);
  if (!status) {
    std::fprintf(stderr, "velmo_ico_to_rgba: %s: %s\n", argv[1], status.error().c_str());
    return 1;
  }
  return 0;
}

// The shell's base64 decoder against a slow reference, with its writes confined to exactly the
// room it promises: (length / 4) * 3 + 3 bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"

// The decoder's inner loop writes through a raw pointer into a std::string, where an overrun
// inside the string's own allocation would go unseen; included whole so that the loop can be
// run on a buffer of exactly the promised size, with AddressSanitizer at its end.
#include "update/base64.cpp"  // NOLINT(bugprone-suspicious-include)

namespace {

using velmo::fuzz::check;
using velmo::update::decoded_capacity;

// One bit at a time, straight from the rules: no tables, no blocks.
std::optional<std::string> reference_decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::vector<bool> bits;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      continue;
    }
    if (c == '=') {
      break;
    }
    std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) {
      return std::nullopt;
    }
    for (int bit = 5; bit >= 0; --bit) {
      bits.push_back((value >> bit) & 1);
    }
  }
  for (std::size_t i = 0; i + 8 <= bits.size(); i += 8) {
    unsigned byte = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      byte = byte << 1 | bits[i + j];
    }
    out += static_cast<char>(byte);
  }
  return out;
}

// Runs the decoder's loop on a heap block of exactly decoded_capacity(n) bytes.
std::optional<std::string> decode_in_exact_room(std::string_view text) {
  const std::size_t room = decoded_capacity(text.size());
  char* out = static_cast<char*>(std::malloc(room));
  auto count = velmo::update::decode_into(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size(), out);
  std::optional<std::string> bytes;
  if (count) {
    check(*count <= room, "decoded count within the reserved room");
    bytes.emplace(out, *count);
  }
  std::free(out);
  return bytes;
}

// The vector blocks alone, on exact room: whatever they report is a prefix of the answer.
void check_blocks(std::string_view text, const std::optional<std::string>& expected) {
  if (!velmo::update::have_avx2()) {
    return;
  }
  const std::size_t room = decoded_capacity(text.size());
  char* out = static_cast<char*>(std::malloc(room));
  auto progress = velmo::update::decode_blocks_avx2(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out);
  check(progress.read <= text.size(), "blocks read within the text");
  check(progress.written <= room, "blocks wrote within the room");
  // Blocks stop before anything but the alphabet or white space, so what they read decodes.
  auto prefix = reference_decode(text.substr(0, progress.read));
  check(prefix && prefix->size() == progress.written, "blocks report whole groups", text);
  check(std::memcmp(out, prefix->data(), progress.written) == 0, "blocks decode like the rules",
        text);
  if (expected) {
    check(expected->compare(0, prefix->size(), *prefix) == 0, "blocks give a prefix", text);
  }
  std::free(out);
}

void check_same(const velmo::Result<std::string>& got, const std::optional<std::string>& want,
                std::string_view property, std::string_view text) {
  check(got.has_value() == want.has_value(), property, text);
  if (got) {
    check(*got == *want, property, text);
  } else {
    check(got.error() == "bad base64", "the one error is \"bad base64\"", got.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> expected = reference_decode(text);
  check(decode_in_exact_room(text) == expected, "decoder agrees with the reference", text);
  check_same(velmo::update::decode_base64(text), expected, "decode_base64 agrees", text);
  check_blocks(text, expected);

  // White space anywhere changes nothing: before the first "=" it is skipped, after it nothing
  // is looked at. Positions and runs come from the data so that block boundaries move.
  static constexpr std::string_view kSpaces[] = {" ", "\n", "\r\n", "\t \t", "\n\n\n\n\n"};
  const std::size_t positions[] = {0, size / 2, size, size ? data[0] % (size + 1) : 0,
                                   size ? (data[size - 1] * 7u) % (size + 1) : 0};
  for (std::size_t i = 0; i < std::size(positions); ++i) {
    std::string spaced(text);
    spaced.insert(positions[i], kSpaces[(i + size) % std::size(kSpaces)]);
    check_same(velmo::update::decode_base64(spaced), expected, "white space changes nothing",
               spaced);
  }
  // A line break after every 4 characters, as wrapped base64 comes.
  std::string wrapped;
  for (std::size_t i = 0; i < size; ++i) {
    wrapped += text[i];
    if (i % 4 == 3) {
      wrapped += '\n';
    }
  }
  check_same(velmo::update::decode_base64(wrapped), expected, "line breaks change nothing",
             wrapped);
  return 0;
}

/*
 * Parses compiled .res files into resources and version resources into trees of nodes. read_res
 * walks the entries one after another, while read_version_node calls itself for each child; both
 * take numbers through u16 and u32, step over padding with align4 and return an error for sizes
 * that don't fit. The bytes of a version resource found by the first can be handed to the second,
 * and the text helpers turn its UTF-16 into UTF-8.
 */
#include "res_reader.hpp"

namespace velmo::test {
namespace {

// Little-endian, with no bounds check: callers make sure that at + 1 is inside the span, or at + 3
// for u32.
std::uint16_t u16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
  return u16(d, at) | (static_cast<std::uint32_t>(u16(d, at + 2)) << 16);
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t align4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

// Reads a null-terminated UTF-16 string at `at`, moving `at` past the terminator.
Result<std::u16string> read_sz(std::span<const std::uint8_t> d, std::size_t& at, std::size_t end) {
  std::u16string text;
  while (true) {
    if (at + 2 > end) {
      return fail("unterminated string");
    }
    const char16_t c = u16(d, at);
    at += 2;
    if (c == 0) {
      return text;
    }
    text.push_back(c);
  }
}

Result<ResourceId> read_id(std::span<const std::uint8_t> d, std::size_t& at, std::size_t end) {
  // The word 0xFFFF announces a number in the next word; anything else is the first character of a
  // string. Either way `at` ends just past the identifier.
  if (at + 4 <= end && u16(d, at) == 0xFFFF) {
    const std::uint16_t id = u16(d, at + 2);
    at += 4;
    return id;
  }
  Result<std::u16string> name = read_sz(d, at, end);
  if (!name) {
    return fail(name.error());
  }
  return *name;
}

}  // namespace

std::u16string utf16_from_le(std::span<const std::uint8_t> bytes) {
  std::u16string text;
  // An odd last byte is dropped, as it can't form a character.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(u16(bytes, i)));
  }
  return text;
}

std::string to_utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Joins a surrogate pair and uses up its second half: D83D DE00 gives 0x10000 + (0x3D << 10)
      // + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // lone surrogate
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Result<std::vector<Resource>> read_res(std::span<const std::uint8_t> file) {
  std::vector<Resource> resources;
  std::size_t at = 0;
  bool first = true;
  while (at < file.size()) {
    if (at + 8 > file.size()) {
      return fail("entry header truncated at " + std::to_string(at));
    }
    const std::uint32_t data_size = u32(file, at);
    const std::uint32_t header_size = u32(file, at + 4);
    const std::size_t header_end = at + header_size;
    // The smallest header is 32 bytes: two sizes (8), two numeric identifiers (4 each) and 16
    // bytes of fixed fields. The data size is compared by subtraction, which can't wrap because
    // header_end has just been checked.
    if (header_size < 32 || header_end > file.size() || data_size > file.size() - header_end) {
      return fail("entry at " + std::to_string(at) + " runs past the file");
    }
    std::size_t cursor = at + 8;
    Resource resource;
    Result<ResourceId> type = read_id(file, cursor, header_end);
    if (!type) {
      return fail(type.error());
    }
    Result<ResourceId> name = read_id(file, cursor, header_end);
    if (!name) {
      return fail(name.error());
    }
    cursor = align4(cursor);
    // After padding, exactly the 16 fixed bytes must remain; the flags are at 4 and the language
    // at 6 within them.
    if (cursor + 16 != header_end) {
      return fail("entry at " + std::to_string(at) + " has a bad header size");
    }
    resource.type = *type;
    resource.name = *name;
    resource.memory_flags = u16(file, cursor + 4);
    resource.language = u16(file, cursor + 6);
    resource.data.assign(file.begin() + header_end, file.begin() + header_end + data_size);
    if (first) {
      // A .res file opens with an empty entry of type 0 and name 0.
      if (data_size != 0 || resource.type != ResourceId{std::uint16_t{0}}) {
        return fail("not a .res file: no empty first entry");
      }
      first = false;
    } else {
      resources.push_back(std::move(resource));
    }
    // Padding may carry this past the end after the last entry, which simply ends the loop.
    at = align4(header_end + data_size);
  }
  if (first) {
    return fail("empty .res file");
  }
  return resources;
}

Result<VersionNode> read_version_node(std::span<const std::uint8_t> data) {
  if (data.size() < 6) {
    return fail("version node truncated");
  }
  const std::uint16_t length = u16(data, 0);
  const std::uint16_t value_length = u16(data, 2);
  VersionNode node;
  node.type = u16(data, 4);
  // The length may be shorter than the span, because a parent passes everything it has left,
  // including later siblings.
  if (length < 6 || length > data.size()) {
    return fail("version node length " + std::to_string(length) + " out of range");
  }
  std::size_t at = 6;
  Result<std::u16string> key = read_sz(data, at, length);
  if (!key) {
    return fail(key.error());
  }
  node.key = *key;
  // Offsets count from the node's start. A three-character key ends at 6 + 8 = 14, so its value
  // starts at 16.
  at = align4(at);
  // Text values count 16-bit characters, binary values count bytes.
  const std::size_t value_bytes = node.type == 1 ? std::size_t{value_length} * 2 : value_length;
  // A text value of 4 characters takes 8 bytes, a binary value of 4 takes 4.
  if (at + value_bytes > length) {
    return fail("version value of " + to_utf8(node.key) + " runs past its node");
  }
  node.value.assign(data.begin() + at, data.begin() + at + value_bytes);
  at = align4(at + value_bytes);
  while (at < length) {
    Result<VersionNode> child = read_version_node(data.subspan(at, length - at));
    if (!child) {
      return child;
    }
    // Steps by the child's own length, which the call above has checked to be at least 6, so the
    // loop always advances.
    at = align4(at + u16(data, at));
    node.children.push_back(std::move(*child));
  }
  return node;
}

}  // namespace velmo::test

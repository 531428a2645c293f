#pragma once

// Reader for compiled Windows resource files (.res) and the structures inside them.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace velmo::test {

using Bytes = std::vector<std::uint8_t>;

// A resource type or name: a number or a UTF-16 string.
using ResourceId = std::variant<std::uint16_t, std::u16string>;

struct Resource {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  std::uint16_t memory_flags = 0;
  Bytes data;
};

// Every entry of a .res file except the empty one that opens it.
Result<std::vector<Resource>> read_res(std::span<const std::uint8_t> file);

// One node of a VS_VERSIONINFO tree: key, value and children.
struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;  // 1 text, 0 binary
  Bytes value;             // raw bytes; for text, UTF-16LE including any terminator
  std::vector<VersionNode> children;
};

Result<VersionNode> read_version_node(std::span<const std::uint8_t> data);

std::string to_utf8(const std::u16string& text);
std::u16string utf16_from_le(std::span<const std::uint8_t> bytes);

}  // namespace velmo::test

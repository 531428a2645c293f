/*
 * Builds integers from single bytes at an offset, so the host's byte order and alignment don't
 * matter.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmo::tools {

// Little-endian reads; the caller has checked that the bytes exist.
inline std::uint16_t read_u16(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

// Bytes widen to unsigned before shifting, as 0x80 moved up 24 places would overflow a signed int.
inline std::uint32_t read_u32(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
         (static_cast<std::uint32_t>(data[at + 2]) << 16) |
         (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

inline std::int32_t read_i32(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::int32_t>(read_u32(data, at));
}

}  // namespace velmo::tools

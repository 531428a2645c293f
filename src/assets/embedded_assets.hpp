#pragma once

// Files compiled into the executable at build time.

#include <cstdint>
#include <span>

namespace velmo::assets {

// The stub page served from the local origin under "/index.html".
extern const std::span<const std::uint8_t> kStubPage;

// The shell's page for a window whose page could not be loaded, under "/load-failed.html".
extern const std::span<const std::uint8_t> kFailurePage;

// The default window icon: the first image of icons/icon.ico as 8-bit RGBA, row by row.
extern const std::span<const std::uint8_t> kWindowIconRgba;
inline constexpr std::uint32_t kWindowIconWidth = 32;
inline constexpr std::uint32_t kWindowIconHeight = 32;

}  // namespace velmo::assets

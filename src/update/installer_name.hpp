#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::update {

enum class InstallerKind { kExe, kMsi, kAppImage, kDeb };

struct KindSuffix {
  std::string_view suffix;  // lower case
  InstallerKind kind;
};

// Searched in this order.
inline constexpr std::array<KindSuffix, 4> kInstallerKinds{{
    {".exe", InstallerKind::kExe},
    {".msi", InstallerKind::kMsi},
    {".appimage", InstallerKind::kAppImage},
    {".deb", InstallerKind::kDeb},
}};

inline constexpr std::size_t kMaxInstallerNameLength = 128;

// The kind told by the end of `name`, compared with ASCII letters lower-cased.
std::optional<InstallerKind> installer_kind(std::string_view name);

// The Installer file name for the page's "filename": its last path part, reduced to
// [A-Za-z0-9._-], dots trimmed from both ends, 1 to 128 characters, of a known kind.
// Fails with "bad installer name" or "unsupported installer kind".
Result<std::string> sanitize_installer_name(std::string_view filename);

}  // namespace velmo::update

/*
 * Turns a file name offered by the page into one that can be joined to a folder path, and tells
 * the installer kind by its ending. sanitize_installer_name() cuts the path part, filters the
 * characters through a table built at compile time and trims dots. Length and kind are checked
 * last, on the name that will really be used.
 */
#include "update/installer_name.hpp"

#include <cstdint>

namespace velmo::update {
namespace {

constexpr std::array<bool, 256> make_allowed_table() {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c)
    table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c)
    table[c] = true;
  for (int c = '0'; c <= '9'; ++c)
    table[c] = true;
  table['.'] = table['-'] = table['_'] = true;
  return table;
}

constexpr std::array<bool, 256> kAllowed = make_allowed_table();

constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool ends_with_ascii_lowered(std::string_view name, std::string_view lower_suffix) {
  if (name.size() < lower_suffix.size())
    return false;
  std::string_view tail = name.substr(name.size() - lower_suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (ascii_lower(tail[i]) != lower_suffix[i])
      return false;
  }
  return true;
}

}  // namespace

std::optional<InstallerKind> installer_kind(std::string_view name) {
  for (const KindSuffix& entry : kInstallerKinds) {
    if (ends_with_ascii_lowered(name, entry.suffix))
      return entry.kind;
  }
  return std::nullopt;
}

Result<std::string> sanitize_installer_name(std::string_view filename) {
  for (std::size_t i = filename.size(); i > 0; --i) {
    if (filename[i - 1] == '/' || filename[i - 1] == '\\') {
      filename.remove_prefix(i);
      break;
    }
  }

  std::string name;
  // `out` has room for the whole input. A refused byte is written too, but `n` stays put, so the
  // next byte overwrites it: "a b.exe" becomes "ab.exe".
  name.resize_and_overwrite(filename.size(), [filename](char* out, std::size_t) {
    std::size_t n = 0;
    for (char c : filename) {
      out[n] = c;
      n += kAllowed[static_cast<std::uint8_t>(c)];
    }
    return n;
  });

  std::size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) {
    name.clear();
  } else {
    // The end is cut first, so that `first`, found before, still points at the same character.
    name.erase(name.find_last_not_of('.') + 1);
    name.erase(0, first);
  }

  if (name.empty() || name.size() > kMaxInstallerNameLength)
    return fail("bad installer name");
  if (!installer_kind(name))
    return fail("unsupported installer kind");
  return name;
}

}  // namespace velmo::update

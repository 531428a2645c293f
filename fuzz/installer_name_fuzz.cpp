// The installer-name sanitizer: what it lets through is always a safe, valid file name of a
// known kind, it is idempotent, and it agrees with a plain reading of the rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "update/installer_name.hpp"

namespace {

using velmo::fuzz::check;

// The ranges are compared directly, so the answer does not depend on the locale, and a byte of
// 0x80 or above is refused whether char is signed or not.
bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// The match ignores ASCII case, so "Setup.EXE" passes, and it includes the dot, so a name that is
// just "exe" does not.
bool has_known_suffix(std::string_view name) {
  std::string lowered = lower(name);
  for (std::string_view suffix : {".exe", ".msi", ".appimage", ".deb"}) {
    if (std::string_view(lowered).ends_with(suffix)) {
      return true;
    }
  }
  return false;
}

// The rules step by step: last path part, allowed characters, dots trimmed, length, kind.
velmo::Result<std::string> reference_sanitize(std::string_view filename) {
  // Both separators count on every platform: "C:\Temp\a.exe" becomes "a.exe". A path that ends in
  // a separator leaves an empty name, which the length test below refuses.
  if (std::size_t slash = filename.find_last_of("/\\"); slash != std::string_view::npos) {
    filename = filename.substr(slash + 1);
  }
  std::string name;
  for (char c : filename) {
    if (is_name_char(c)) {
      name += c;
    }
  }
  // Trimming has to follow the filter, because a dropped character can expose a dot: " .a.exe"
  // filters to ".a.exe" and only then trims to "a.exe".
  while (!name.empty() && name.front() == '.') {
    name.erase(0, 1);
  }
  while (!name.empty() && name.back() == '.') {
    name.pop_back();
  }
  // The length is that of the reduced name, so a long path with a short last part passes. This
  // test comes before the kind test: an overlong name of unknown kind gets "bad installer name",
  // and the fuzz target compares the error texts.
  if (name.empty() || name.size() > 128) {
    return velmo::fail("bad installer name");
  }
  if (!has_known_suffix(name)) {
    return velmo::fail("unsupported installer kind");
  }
  return name;
}

void check_valid(const std::string& name) {
  check(!name.empty() && name.size() <= 128, "1 to 128 characters", name);
  for (char c : name) {
    check(is_name_char(c), "only [A-Za-z0-9._-]", name);
  }
  check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos,
        "no path separator", name);
  // front() and back() need a name with at least one character; the first check has already
  // aborted on an empty one.
  check(name.front() != '.' && name.back() != '.', "no dot at either end", name);
  check(name != "." && name != "..", "not a directory entry", name);
  check(has_known_suffix(name), "ends with a known kind", name);
  check(velmo::update::installer_kind(name).has_value(), "installer_kind knows it", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view filename(reinterpret_cast<const char*>(data), size);

  auto sanitized = velmo::update::sanitize_installer_name(filename);
  auto expected = reference_sanitize(filename);
  // Once both sides agree on success or failure, the branches below can read error() or the value
  // from either of them.
  check(sanitized.has_value() == expected.has_value(), "agrees with the rules", filename);
  if (!sanitized) {
    check(sanitized.error() == expected.error(), "same error as the rules",
          sanitized.error() + " vs " + expected.error());
    check(sanitized.error() == "bad installer name" ||
              sanitized.error() == "unsupported installer kind",
          "one of the two errors", sanitized.error());
  } else {
    check(*sanitized == *expected, "same name as the rules", *sanitized + " vs " + *expected);
    check_valid(*sanitized);
    auto again = velmo::update::sanitize_installer_name(*sanitized);
    check(again && *again == *sanitized, "idempotent", *sanitized);
  }

  // Only the last path part counts, whatever directories come before it.
  for (std::string_view directory : {"dir/", "C:\\Temp\\", "../../"}) {
    // The input may hold separators of its own; the prefix must make no difference then either.
    // Comparing whole results covers refusals too: ".exe" trims to "exe" and has to fail with the
    // same error behind "dir/".
    auto nested =
        velmo::update::sanitize_installer_name(std::string(directory) + std::string(filename));
    check(nested == sanitized, "leading directories change nothing", filename);
  }
  return 0;
}

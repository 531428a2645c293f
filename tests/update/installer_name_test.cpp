/*
 * Pins how a raw file name is cut down to a plain installer name, and how its suffix picks the
 * installer kind. Name cases run through one parameterized test that expects either the exact
 * reduced name or the exact error text. Kind cases run in a simple loop and call the suffix lookup
 * directly, with no reduction before it.
 */
#include "update/installer_name.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/param_names.hpp"

namespace velmo::update {
namespace {

struct NameCase {
  std::string filename;
  std::string expected;  // sanitized name or the error text
  bool ok;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.filename << "\" gives " << (c.ok ? "\"" : "error \"") << c.expected << '"';
}

std::string letters(std::size_t n) {
  return std::string(n, 'a');
}

class SanitizeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SanitizeName, GivesNameOrError) {
  const NameCase& c = GetParam();
  auto name = sanitize_installer_name(c.filename);
  if (c.ok) {
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, c.expected);
  } else {
    ASSERT_FALSE(name) << *name;
    EXPECT_EQ(name.error(), c.expected);
  }
}

// "downloads/My Setup (2).EXE" loses its folder, spaces and brackets but keeps its letter case:
// "MySetup2.EXE". The name ".exe" loses its leading dot and is left as "exe", which has no suffix,
// so the error is about the kind and not the name. With the suffix, 124 letters make 128
// characters and pass; 125 make 129 and fail.
INSTANTIATE_TEST_SUITE_P(
    Table, SanitizeName,
    ::testing::Values(
        NameCase{"downloads/My Setup (2).EXE", "MySetup2.EXE", true},
        NameCase{"C:\\Temp\\x.deb", "x.deb", true},
        NameCase{"a/b\\c/tool.AppImage", "tool.AppImage", true},
        NameCase{"updates/", "bad installer name", false},
        NameCase{"updates\\", "bad installer name", false},
        NameCase{"", "bad installer name", false}, NameCase{"...", "bad installer name", false},
        NameCase{"(  )", "bad installer name", false},
        NameCase{"...setup.exe..", "setup.exe", true},
        NameCase{".exe", "unsupported installer kind", false},
        NameCase{"\xd9\x86\xd8\xb5\xd8\xa8.exe", "unsupported installer kind", false},
        NameCase{"نصب-کننده_1.2.msi", "-_1.2.msi", true},
        NameCase{"a.b-c_d.deb", "a.b-c_d.deb", true}, NameCase{"Pkg.DeB", "Pkg.DeB", true},
        NameCase{"x.exe.deb", "x.exe.deb", true}, NameCase{"setup.exe ", "setup.exe", true},
        NameCase{"setup.ex e", "setup.exe", true},
        NameCase{"update.tar.gz", "unsupported installer kind", false},
        NameCase{"setup.exe.zip", "unsupported installer kind", false},
        NameCase{"appimage", "unsupported installer kind", false},
        NameCase{letters(124) + ".exe", letters(124) + ".exe", true},
        NameCase{letters(125) + ".exe", "bad installer name", false},
        // The length limit is applied after the reduction.
        NameCase{"dir/" + std::string(200, ' ') + letters(124) + ".exe", letters(124) + ".exe",
                 true},
        NameCase{"..." + letters(124) + ".exe...", letters(124) + ".exe", true}),
    velmo::testing::ReadableParamName());

struct KindCase {
  std::string name;
  std::optional<InstallerKind> kind;
};

TEST(InstallerKind, FollowsTheSuffixTableCaseInsensitively) {
  // The end of the name decides, so "x.deb.exe" is an exe. Bytes after the suffix aren't dropped
  // here, so "x.EXE" followed by a two-byte letter has no kind.
  const KindCase cases[] = {
      {"Setup.EXE", InstallerKind::kExe},
      {"a.Msi", InstallerKind::kMsi},
      {"tool.AppImage", InstallerKind::kAppImage},
      {"pkg.deb", InstallerKind::kDeb},
      {"x.deb.exe", InstallerKind::kExe},
      {"x.exe.msi", InstallerKind::kMsi},
      {"x.debx", std::nullopt},
      {"exe", std::nullopt},
      {"x.EXE\xc3\xa9", std::nullopt},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(installer_kind(c.name), c.kind) << c.name;
  }
}

}  // namespace
}  // namespace velmo::update

/*
 * Runs check_signed_metadata over a table of signed comments and compares each outcome with the
 * one written in the row. A comment has to name the installer file and a version above the running
 * shell's; the rows go from accepted comments to wrong files, missing or repeated fields,
 * malformed versions and versions that are not newer. A row's shell text goes through version_of
 * before the check, and the resulting Status is matched against the row's error, or against
 * success when that is null.
 */
#include "update/signed_metadata.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmo::update {
namespace {

// A text that does not parse is recorded as a non-fatal failure and replaced by a default version,
// so the caller still gets a value and the loop goes on.
config::SemanticVersion version_of(std::string_view text) {
  auto version = config::parse_semantic_version(text);
  EXPECT_TRUE(version) << text;
  return version.value_or(config::SemanticVersion{});
}

// `comment` is the signed text, `file` the name the installer must have and `shell` the running
// version that the signed one must exceed.
struct MetadataCase {
  const char* comment;
  const char* file;
  const char* shell;
  const char* error;  // after "installer failed verification: "; nullptr when accepted
};

TEST(SignedMetadata, BindsTheSignatureToItsFileNameAndANewerVersion) {
  // Fields are split at spaces alone: with a tab, "file:wallet.deb\tversion:1.2.0" is one field
  // and has no version. An empty "file:" counts as present and then fails to match, while a key in
  // another case is not seen. Versions follow semantic-version precedence: rc.10 beats rc.9
  // because the numbers compare as numbers, 1.0.0 beats 1.0.0-rc.1, 1.0.0-alpha.1 beats
  // 1.0.0-alpha, and "+rebuilt" adds nothing.
  const MetadataCase cases[] = {
      // Accepted.
      {"file:wallet.deb version:1.2.0", "wallet.deb", "1.0.0", nullptr},
      {"version:1.2.0 file:wallet.deb", "wallet.deb", "1.0.0", nullptr},
      {"timestamp:1700000000 file:wallet.deb version:1.0.1 channel:stable", "wallet.deb", "1.0.0",
       nullptr},
      {"file:wallet.deb  version:1.2.0 ", "wallet.deb", "1.0.0", nullptr},
      {"file:VelmoSetup2.AppImage version:2.0.0", "VelmoSetup2.AppImage", "1.9.9", nullptr},
      {"file:wallet.deb version:1.0.0", "wallet.deb", "1.0.0-rc.1", nullptr},
      {"file:wallet.deb version:1.0.0-rc.2", "wallet.deb", "1.0.0-rc.1", nullptr},
      {"file:wallet.deb version:1.0.0-rc.10", "wallet.deb", "1.0.0-rc.9", nullptr},
      {"file:wallet.deb version:1.0.1-beta", "wallet.deb", "1.0.0", nullptr},
      // Another file, or the same name in another case or form.
      {"file:other.deb version:1.2.0", "wallet.deb", "1.0.0", "signed for another file"},
      {"file:wallet.AppImage version:1.2.0", "wallet.deb", "1.0.0", "signed for another file"},
      {"file:Wallet.deb version:1.2.0", "wallet.deb", "1.0.0", "signed for another file"},
      {"file:wallet.DEB version:1.2.0", "wallet.deb", "1.0.0", "signed for another file"},
      {"file:downloads/wallet.deb version:1.2.0", "wallet.deb", "1.0.0", "signed for another file"},
      {"file: version:1.2.0", "wallet.deb", "1.0.0", "signed for another file"},
      {"file:Velmo Setup (2).AppImage version:2.0.0", "VelmoSetup2.AppImage", "1.0.0",
       "signed for another file"},
      // Missing or repeated fields.
      {"version:1.2.0", "wallet.deb", "1.0.0", "signed metadata has no file name"},
      {"file:wallet.deb", "wallet.deb", "1.0.0", "signed metadata has no version"},
      {"", "wallet.deb", "1.0.0", "signed metadata has no file name"},
      {"wallet.deb 1.2.0", "wallet.deb", "1.0.0", "signed metadata has no file name"},
      {"File:wallet.deb Version:1.2.0", "wallet.deb", "1.0.0", "signed metadata has no file name"},
      {"timestamp:1\tfile:wallet.deb\tversion:1.2.0", "wallet.deb", "1.0.0",
       "signed metadata has no file name"},
      {"file:wallet.deb\tversion:1.2.0", "wallet.deb", "1.0.0", "signed metadata has no version"},
      {"file:wallet.deb file:other.deb version:1.2.0", "wallet.deb", "1.0.0",
       "signed metadata names more than one file"},
      {"file:wallet.deb version:1.2.0 version:0.1.0", "wallet.deb", "1.0.0",
       "signed metadata names more than one version"},
      // Not a semantic version.
      {"file:wallet.deb version:1.2", "wallet.deb", "1.0.0",
       "signed version is not a semantic version"},
      {"file:wallet.deb version:v1.2.0", "wallet.deb", "1.0.0",
       "signed version is not a semantic version"},
      {"file:wallet.deb version:", "wallet.deb", "1.0.0",
       "signed version is not a semantic version"},
      {"file:wallet.deb version:01.2.0", "wallet.deb", "1.0.0",
       "signed version is not a semantic version"},
      // Not newer.
      {"file:wallet.deb version:1.0.0", "wallet.deb", "1.0.0",
       "signed version is not newer than this shell"},
      {"file:wallet.deb version:1.0.0+rebuilt", "wallet.deb", "1.0.0",
       "signed version is not newer than this shell"},
      {"file:wallet.deb version:0.9.0", "wallet.deb", "1.0.0",
       "signed version is not newer than this shell"},
      {"file:wallet.deb version:0.99.99", "wallet.deb", "1.0.0",
       "signed version is not newer than this shell"},
      {"file:wallet.deb version:1.0.0-rc.1", "wallet.deb", "1.0.0",
       "signed version is not newer than this shell"},
      {"file:wallet.deb version:1.0.0-rc.9", "wallet.deb", "1.0.0-rc.10",
       "signed version is not newer than this shell"},
      {"file:wallet.deb version:1.0.0-alpha", "wallet.deb", "1.0.0-alpha.1",
       "signed version is not newer than this shell"},
  };
  for (const MetadataCase& c : cases) {
    SCOPED_TRACE(std::string(c.comment) + " for " + c.file + " over " + c.shell);
    Status checked = check_signed_metadata(c.comment, c.file, version_of(c.shell));
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      // Reading error() needs a failed Status, so an unexpected acceptance ends the test here,
      // before the comparison.
      ASSERT_FALSE(checked);
      // The whole text is compared, fixed prefix included, so a comment refused for some other
      // reason than the row's fails too.
      EXPECT_EQ(checked.error(), std::string("installer failed verification: ") + c.error);
    }
  }
}

}  // namespace
}  // namespace velmo::update

#include "update/lossy_utf8.hpp"

#include <gtest/gtest.h>

namespace velmo::update {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalBadSubsequence) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/velmo-update/a.exe", "/tmp/velmo-update/a.exe"},
      {"/tmp/\xd9\x86/a.exe", "/tmp/\xd9\x86/a.exe"},
      {"/tmp/\xf0\x9f\x98\x80", "/tmp/\xf0\x9f\x98\x80"},
      {"/t\xffmp", "/t" + fffd + "mp"},
      {"\xe2\x82", fffd},                               // cut short at the end
      {"\xe2\x82x", fffd + "x"},                        // cut short before an ASCII byte
      {"\xed\xa0\x80", fffd + fffd + fffd},             // a surrogate: the lead alone is a subpart
      {"\xc0\xaf", fffd + fffd},                        // overlong
      {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\x80\x80", fffd + fffd},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(lossy_utf8(bytes), text);
  }
}

}  // namespace
}  // namespace velmo::update

#include "url/idna.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/param_names.hpp"

namespace {

using velmo::url::detail::domain_to_ascii;
using velmo::url::detail::domain_to_unicode;

struct Shown {
  const char* domain;
  const char* unicode;
};
void PrintTo(const Shown& c, std::ostream* os) {
  *os << c.domain;
}

class DomainToUnicode : public testing::TestWithParam<Shown> {};

TEST_P(DomainToUnicode, DecodesValidALabelsAndOtherwiseKeepsTheDomain) {
  EXPECT_EQ(domain_to_unicode(GetParam().domain), GetParam().unicode);
  // What it shows converts back to the domain it came from.
  auto ascii = domain_to_ascii(domain_to_unicode(GetParam().domain));
  ASSERT_TRUE(ascii) << ascii.error();
  EXPECT_EQ(*ascii, GetParam().domain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomainToUnicode,
    testing::Values(Shown{"app.velmo.example", "app.velmo.example"},
                    Shown{"xn--mgba3gch31f060k.example",
                          "\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xE2\x80\x8C\xD8\xA7\xDB\x8C.example"},
                    Shown{"xn--fa-hia.de", "fa\xC3\x9F.de"},
                    Shown{"xn--n3h.net", "\xE2\x98\x83.net"},
                    Shown{"ab--c.xn--9ca", "ab--c.\xC3\xA9"},
                    // An error anywhere keeps the whole domain: not Punycode, decoding to
                    // full-width letters, an A-label inside an A-label, an empty A-label.
                    Shown{"xn--pokxncvks", "xn--pokxncvks"},
                    Shown{"xn--n3h.xn--pokxncvks", "xn--n3h.xn--pokxncvks"},
                    Shown{"xn--8i7caa.xn--9ca", "xn--8i7caa.xn--9ca"},
                    Shown{"xn--xn---jqa.xn--9ca", "xn--xn---jqa.xn--9ca"}, Shown{"xn--", "xn--"}),
    velmo::testing::ReadableParamName());

// An A-label far shorter than its UTF-8 form: the answer outgrows the first buffer.
TEST(DomainToUnicode, ALongAnswerComesWhole) {
  std::string cjk;
  for (int i = 0; i < 200; ++i) {
    cjk += "\xE4\xBE\x8B";  // U+4F8B
  }
  const std::string ascii = "xn--fsq" + std::string(199, 'a') + ".example";
  EXPECT_EQ(domain_to_unicode(ascii), cjk + ".example");
  auto back = domain_to_ascii(cjk + ".example");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, ascii);
}

}  // namespace

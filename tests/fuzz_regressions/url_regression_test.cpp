#include <gtest/gtest.h>

#include <string>

#include "url/url.hpp"

namespace velmo::url {
namespace {

// A NUL that percent-decoding puts into a non-ASCII label is a forbidden domain code point; it
// once cut the label short instead ("https://\u00e9%00x.example/" became xn--9ca.example).
TEST(UrlRegression, NulInsideANonAsciiLabelIsRefused) {
  for (std::string input : {"https://\xC3\xA9%00x.example/", "https://%C3%A9%00x.example/",
                            "https://a.\xC3\xA9%00.example/", "https://%00\xC3\xA9.example/"}) {
    auto url = parse(input);
    EXPECT_FALSE(url) << input << " parsed as " << url->href();
  }
  auto plain = parse("https://\xC3\xA9x.example/");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->hostname(), "xn--x-9fa.example");
}

}  // namespace
}  // namespace velmo::url

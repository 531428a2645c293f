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

// Hosts whose A-label holds ASCII other than letters, digits and '-', or '-' where IDNA2008 puts
// none, once serialized to an href that failed to parse ("invalid domain (IDNA)").
TEST(UrlRegression, HrefWithAnUnusualALabelParsesToItself) {
  struct Case {
    const char* input;
    const char* href;
  };
  for (Case c : {Case{"https://a+\xE2\x98\x83.example/", "https://xn--a+-gsx.example/"},
                 Case{"https://-\xE2\x98\x83.example/", "https://xn----1xp.example/"},
                 Case{"https://\xC3\xB1-.example/", "https://xn----qga.example/"},
                 Case{"https://m\xC3\xBCnch}en.example/", "https://xn--mnch}en-n2a.example/"},
                 Case{"wss://x.-\xE2\x98\x83:8443/a", "wss://x.xn----1xp:8443/a"}}) {
    auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href);
    auto again = parse(url->href());
    ASSERT_TRUE(again) << url->href() << ": " << again.error();
    EXPECT_EQ(again->href(), url->href());
    EXPECT_EQ(again->origin(), url->origin());
  }
}

}  // namespace
}  // namespace velmo::url

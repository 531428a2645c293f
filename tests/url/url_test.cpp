/*
 * Hands literal addresses to the parser and compares what comes back: the parts, the serialized
 * form, the origin, or the reason for a refusal. Apart from two single tests, each group is a
 * table of cases, a fixture and one test body that runs once for each row, so a new case is a new
 * row. The bodies assert the outcome of the parse before they touch the address or the error,
 * since only one of the two is there. The relative cases also pass a parsed base address as the
 * second argument.
 */
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/param_names.hpp"

namespace {

using velmo::url::parse;

// Already in normal form: lower-case scheme and host, no port, nothing to escape. The round-trip
// test relies on this when it expects the serialized address to equal the input, and the origin
// table uses it as its plainest row.
constexpr const char* kPanel = "https://app.velmo.example/app/wallet?standalone=1";

// Checks each accessor on one address, so that a failure here points at the splitting into parts
// rather than at a normalisation rule.
TEST(Url, DefaultPanelAddressRoundTripsWithItsParts) {
  auto url = parse(kPanel);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->href(), kPanel);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "app.velmo.example");
  // The port is empty when the address names none; the scheme's default is not filled in.
  EXPECT_FALSE(url->port);
  EXPECT_EQ(url->pathname(), "/app/wallet");
  // The query comes back with its leading question mark, while an absent fragment below gives an
  // empty string without a "#".
  EXPECT_EQ(url->search(), "?standalone=1");
  EXPECT_EQ(url->hash(), "");
  EXPECT_EQ(url->origin(), "https://app.velmo.example");
  // Serializing and parsing again is stable.
  auto again = parse(url->href());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), url->href());
}

// One input and the text expected from it. Two suites share this type: the normalisation cases
// compare the second field with the whole address, the IDNA cases with the host name alone, where
// a null pointer means that the parser must refuse the input.
struct Normalised {
  const char* input;
  const char* href;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as the struct. Without it a failing case would be shown as the raw bytes of two
// pointers.
void PrintTo(const Normalised& c, std::ostream* os) {
  *os << c.input;
}

class UrlNormalisation : public testing::TestWithParam<Normalised> {};

// The assertion stops the test on a refused input and prints the reason; the comparison below it
// needs a parsed address.
TEST_P(UrlNormalisation, SerializesToTheNormalForm) {
  auto url = parse(GetParam().input);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->href(), GetParam().href);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlNormalisation,
    testing::Values(Normalised{"HTTPS://APP.Velmo.EXAMPLE/app/wallet?standalone=1",
                               "https://app.velmo.example/app/wallet?standalone=1"},
                    Normalised{"https://app.velmo.example:443/x", "https://app.velmo.example/x"},
                    Normalised{"http://app.velmo.example:80/x", "http://app.velmo.example/x"},
                    Normalised{"https://app.velmo.example:8443/x",
                               "https://app.velmo.example:8443/x"},
                    Normalised{"https://h:0080/", "https://h:80/"},
                    Normalised{"https://h/a/./b/../c/%2e%2E/d", "https://h/a/d"},
                    Normalised{"https://h/a/b/..", "https://h/a/"},
                    Normalised{"https://h\\a\\b", "https://h/a/b"},
                    Normalised{"https://h/app?a b&c=\"d\"", "https://h/app?a%20b&c=%22d%22"},
                    Normalised{"https://h/p?it's", "https://h/p?it%27s"},
                    Normalised{"velmo://h/p?it's", "velmo://h/p?it's"},
                    Normalised{"https://h/a b#c d", "https://h/a%20b#c%20d"},
                    Normalised{"  \thttps://h/\n  ", "https://h/"},
                    Normalised{"https://faß.Example/", "https://xn--fa-hia.example/"},
                    Normalised{"https://кошелёк.example/", "https://xn--e1ajbdn4d5c.example/"},
                    Normalised{"https://%E2%98%83.example/", "https://xn--n3h.example/"},
                    Normalised{"https://user:p@ss@h/", "https://user:p%40ss@h/"},
                    Normalised{"https://0x7F.1/", "https://127.0.0.1/"},
                    Normalised{"https://3232235521/", "https://192.168.0.1/"},
                    Normalised{"https://[0:0:0:0:0:FFFF:192.168.0.1]/", "https://[::ffff:c0a8:1]/"},
                    Normalised{"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/"},
                    Normalised{"file:///C|/Users/a/../b", "file:///C:/Users/b"},
                    Normalised{"file://localhost/etc/hosts", "file:///etc/hosts"},
                    Normalised{"velmo://localhost", "velmo://localhost"},
                    Normalised{"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
                    Normalised{"data:text/plain,a b", "data:text/plain,a b"},
                    Normalised{"javascript:alert(1) ?x", "javascript:alert(1)%20?x"},
                    Normalised{"https://x/\xFF", "https://x/%EF%BF%BD"}),
    velmo::testing::ReadableParamName());

// An input the parser must refuse and the exact text of its error. A change of wording in the
// parser therefore has to be made in the table below too.
struct Refused {
  const char* input;
  const char* reason;
};
void PrintTo(const Refused& c, std::ostream* os) {
  *os << c.input;
}

class UrlFailure : public testing::TestWithParam<Refused> {};

// The message reads the address only when the assertion fails, which is just when there is one.
// The error is read after the assertion, when the parse is known to have failed.
TEST_P(UrlFailure, FailsWithAShortReason) {
  auto url = parse(GetParam().input);
  ASSERT_FALSE(url) << "parsed as " << url->href();
  EXPECT_EQ(url.error(), GetParam().reason);
}

// Several rows sit right at a limit or between two reasons. Port 65536 is the first that does not
// fit in 16 bits. A host whose last part is a number counts as IPv4, so "a.0x100000000" is refused
// as an address, not as a domain. "a%2Fb" is checked after decoding, when it holds a slash. "%FF"
// is not UTF-8 and decodes to U+FFFD, the same character as "%EF%BF%BD". A lone soft hyphen maps
// to nothing and fails as a domain, whereas a host that is empty from the start is "missing host".
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlFailure,
    testing::Values(
        Refused{"httpx", "missing scheme"}, Refused{"http", "missing scheme"},
        Refused{"", "missing scheme"}, Refused{"/app/wallet", "missing scheme"},
        Refused{"ht tp://h/", "invalid scheme"}, Refused{"1http://h/", "invalid scheme"},
        Refused{"https://", "missing host"}, Refused{"https://user@/", "missing host"},
        Refused{"https://:443/", "missing host"}, Refused{"https://exa mple.com", "invalid host"},
        Refused{"https://a%2Fb/", "invalid host"}, Refused{"velmo://a<b/", "invalid host"},
        Refused{"https://[::1", "invalid IPv6 address"},
        Refused{"https://[1::2::3]/", "invalid IPv6 address"},
        Refused{"https://[::1.2.3.04]/", "invalid IPv6 address"},
        Refused{"https://1.2.3.4.5/", "invalid IPv4 address"},
        Refused{"https://256.0.0.1/", "invalid IPv4 address"},
        Refused{"https://a.0x100000000/", "invalid IPv4 address"},
        Refused{"https://host:99999", "invalid port"},
        Refused{"https://host:65536/", "invalid port"}, Refused{"https://host:8o/", "invalid port"},
        Refused{"https://xn--pokxncvks.\xC3\xA9/", "invalid domain (IDNA)"},
        Refused{"https://%EF%BF%BD/", "invalid domain (IDNA)"},
        Refused{"https://%FF/", "invalid domain (IDNA)"},
        Refused{"https://\xC2\xAD/", "invalid domain (IDNA)"}),
    velmo::testing::ReadableParamName());

// Host conversion as the URL parser asks for it: UTS #46 without hyphen or length checks for
// non-ASCII domains, lower-casing alone for ASCII ones. Each case would come out wrong with
// another setting, an older mapping table or a missing check.
class UrlIdna : public testing::TestWithParam<Normalised> {};

// The input is only a host, so it is wrapped as an https address: a special scheme is what sends
// the host through domain conversion, and the slash ends it. For "fa\xC3\x9F.de" the parser sees
// the whole address, but only the host name is compared.
TEST_P(UrlIdna, HostConvertsAsUts46Asks) {
  auto url = parse(std::string("https://") + GetParam().input + "/");
  // A null expectation means refusal. The reason is not compared, and the test must return here,
  // as there is no address left to look at.
  if (GetParam().href == nullptr) {
    EXPECT_FALSE(url) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->hostname(), GetParam().href);
}

// Some literals are split in the middle because a hex escape takes in every hex digit that
// follows: "\x82" directly before "b" would be read as one escape. Many "xn--" labels appear
// twice, alone and beside "\xC3\xA9", since one non-ASCII label puts the whole domain through the
// full checks: "xn--pokxncvks" passes alone and is refused next to it. In "xn----qga" the prefix
// is followed by the label's own hyphen, then the Punycode delimiter, then "qga" for the U+00F1.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlIdna,
    testing::Values(
        // Symbols that IDNA2008 disallows but UTS #46 allows, also beside a deviation character,
        // and an emoji of Unicode 15.
        Normalised{"\xE2\x98\x83.net", "xn--n3h.net"},
        Normalised{"\xF0\x9F\x92\xA9.la", "xn--ls8h.la"}, Normalised{"xn--ls8h.la", "xn--ls8h.la"},
        Normalised{"\xE2\x98\x83\xC3\x9F.example", "xn--zca921q.example"},
        Normalised{"\xF0\x9F\xAB\xA8.example", "xn--929h.example"},
        // CheckHyphens=false, for ASCII and non-ASCII labels.
        Normalised{"ab--c.example", "ab--c.example"}, Normalised{"-x-.example", "-x-.example"},
        Normalised{"-\xE2\x98\x83.example", "xn----1xp.example"},
        Normalised{"\xC3\xB1-.example", "xn----qga.example"},
        Normalised{"a+\xE2\x98\x83.example", "xn--a+-gsx.example"},
        Normalised{"ab--c.\xC3\xA9", "ab--c.xn--9ca"},
        // Non-transitional: deviation characters stay, and U+1E9E maps to U+00DF, not "ss".
        Normalised{"fa\xC3\x9F.de", "xn--fa-hia.de"},
        Normalised{"FA\xE1\xBA\x9E.de", "xn--fa-hia.de"}, Normalised{"\xE1\xBA\x9E", "xn--zca"},
        Normalised{"\xCE\xB2\xCF\x8C\xCE\xBB\xCE\xBF\xCF\x82.gr", "xn--nxasmm1c.gr"},
        Normalised{"\xCE\x92\xCE\x8C\xCE\x9B\xCE\x9F\xCE\xA3.gr", "xn--nxasmq6b.gr"},
        // Joiners where the script needs them stay: Persian ZWNJ, Sinhala ZWJ after the virama.
        Normalised{"\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xE2\x80\x8C\xD8\xA7\xDB\x8C",
                   "xn--mgba3gch31f060k"},
        Normalised{"\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xD8\xA7\xDB\x8C", "xn--mgba3gch31f"},
        Normalised{"\xE0\xB7\x81\xE0\xB7\x8A\xE2\x80\x8D\xE0\xB6\xBB\xE0\xB7\x93",
                   "xn--10cl1a0b660p"},
        // VerifyDnsLength=false: labels over 63 octets, and domains over 253.
        Normalised{
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.\xC3\xA9",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.xn--9ca"},
        Normalised{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                   "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                   "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                   "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                   "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                   "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                   "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                   "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                   "xn--9caaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        // Ideographic and full-width full stops separate labels.
        Normalised{"a\xE3\x80\x82"
                   "b\xEF\xBC\x8E"
                   "c\xEF\xBD\xA1"
                   "d",
                   "a.b.c.d"},
        Normalised{"\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3.example", "abc.example"},
        // Ends in a number after mapping: an IPv4 address, or a failure.
        Normalised{"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1", "127.0.0.1"},
        Normalised{"\xF0\x9F\x92\xA9.123", nullptr},
        // Empty labels are kept; an empty host is not.
        Normalised{"a..b.", "a..b."}, Normalised{"\xC2\xAD", nullptr},
        // CheckBidi and CheckJoiners.
        Normalised{"\xD7\x90"
                   "1.example",
                   "xn--1-zhc.example"},
        Normalised{"1\xD7\x90.example", nullptr}, Normalised{"-\xD7\x90.example", nullptr},
        Normalised{"a\xE2\x80\x8C"
                   "b.example",
                   nullptr},
        Normalised{"vel\xE2\x80\x8Dmo.example", nullptr},
        // A leading combining mark.
        Normalised{"\xCC\x81"
                   "a.example",
                   nullptr},
        // A forbidden domain code point that only appears after percent-decoding.
        Normalised{"a%25b", nullptr},
        // An ASCII domain is only lower-cased, whatever its "xn--" labels hold: not Punycode,
        // empty, ASCII only, or decoding to what would not convert back to them.
        Normalised{"XN--A+-GSX.Example", "xn--a+-gsx.example"},
        Normalised{"xn--pokxncvks", "xn--pokxncvks"}, Normalised{"xn--", "xn--"},
        Normalised{"xn--.example", "xn--.example"}, Normalised{"xn--a-.example", "xn--a-.example"},
        Normalised{"xn--99999999.example", "xn--99999999.example"},
        Normalised{"xn--ib9b.example", "xn--ib9b.example"},
        Normalised{"xn--3ba.example", "xn--3ba.example"},
        Normalised{"xn--xn---jqa.example", "xn--xn---jqa.example"},
        Normalised{"xn--8i7caa.example", "xn--8i7caa.example"},
        // In a domain that is not ASCII, A-labels hold only if they convert back to themselves.
        Normalised{"xn--a+-gsx.\xC3\xA9", "xn--a+-gsx.xn--9ca"},
        Normalised{"xn----1xp.\xC3\xA9", "xn----1xp.xn--9ca"},
        Normalised{"xn----qga.\xC3\xA9", "xn----qga.xn--9ca"},
        Normalised{"xn--mnch}en-n2a.\xC3\xA9", "xn--mnch}en-n2a.xn--9ca"},
        Normalised{"XN--FA-HIA.\xC3\xA9", "xn--fa-hia.xn--9ca"},
        // Full-width "xn--" maps to an A-label.
        Normalised{"\xEF\xBD\x98\xEF\xBD\x8E--n3h.net", "xn--n3h.net"},
        // A-labels refused beside a non-ASCII label: not Punycode, empty, ASCII only.
        Normalised{"xn--pokxncvks.\xC3\xA9", nullptr}, Normalised{"xn--.\xC3\xA9", nullptr},
        Normalised{"xn--a-.\xC3\xA9", nullptr}, Normalised{"xn---1xp.\xC3\xA9", nullptr},
        Normalised{"xn--99999999.\xC3\xA9", nullptr},
        Normalised{"xn--999999999999999999999999999999999999999999999999999999999999.\xC3\xA9",
                   nullptr},
        Normalised{"xn--ib9b.\xC3\xA9", nullptr},  // a surrogate
        // A-labels that decode to what does not convert back to them: U+00C0 (upper case),
        // U+00AD (mapped to nothing), U+FFFD (disallowed), "a" + U+0301 (not NFC), an encoded
        // "xn--" label, a Bidi rule and a joiner rule broken, a full-width letter.
        Normalised{"xn--3ba.\xC3\xA9", nullptr}, Normalised{"xn--kba.\xC3\xA9", nullptr},
        Normalised{"xn--zn7c.\xC3\xA9", nullptr}, Normalised{"xn--a-xbb.\xC3\xA9", nullptr},
        Normalised{"xn--xn---jqa.\xC3\xA9", nullptr}, Normalised{"xn--1-0hc.\xC3\xA9", nullptr},
        Normalised{"xn--ab-j1t.\xC3\xA9", nullptr}, Normalised{"xn--n3hz750f.\xC3\xA9", nullptr},
        Normalised{"xn--8i7caa.\xC3\xA9", nullptr},
        // Forbidden domain code points in the basic part, and "xn--" before non-ASCII.
        Normalised{"xn--a%25-gsx.example", nullptr}, Normalised{"xn--a<-gsx.example", nullptr},
        Normalised{"xn--a%00-gsx.example", nullptr}, Normalised{"xn--\xC3\xB1.example", nullptr},
        Normalised{"\xEF\xBD\x98\xEF\xBD\x8E--pokxncvks.example", nullptr},
        Normalised{"\xEF\xBD\x98\xEF\xBD\x8E--xn---jqa.example", nullptr}),
    velmo::testing::ReadableParamName());

// The expected origin is text in each row: an opaque origin is the four letters "null", not a null
// pointer.
struct OriginCase {
  const char* input;
  const char* origin;
};
void PrintTo(const OriginCase& c, std::ostream* os) {
  *os << c.input;
}

class UrlOrigin : public testing::TestWithParam<OriginCase> {};

// Goes through the parser first, so the origin is built from normalised parts; that is why an
// upper-case host or an explicit default port in the input does not show in it.
TEST_P(UrlOrigin, SerializesTheOrigin) {
  auto url = parse(GetParam().input);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->origin(), GetParam().origin);
}

// Credentials, path, query and fragment never reach the origin, and a port does only when it is
// not the scheme's default: 8443 stays on https, 443 goes on wss. A blob address takes the origin
// of the address inside it when that is http or https; around a file or velmo address it is
// opaque. The velmo scheme itself is opaque here as well, so code that wants an origin for it
// cannot take it from this method.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlOrigin,
    testing::Values(
        OriginCase{kPanel, "https://app.velmo.example"},
        OriginCase{"https://APP.velmo.example:443/x#y", "https://app.velmo.example"},
        OriginCase{"https://u:p@app.velmo.example:8443/", "https://app.velmo.example:8443"},
        OriginCase{"http://127.0.0.1:8080/index.html", "http://127.0.0.1:8080"},
        OriginCase{"http://[::1]/", "http://[::1]"}, OriginCase{"wss://h:443/", "wss://h"},
        OriginCase{"file:///tmp/index.html", "null"},
        OriginCase{"blob:https://app.velmo.example/0-1-2", "https://app.velmo.example"},
        OriginCase{"blob:http://h:81/x", "http://h:81"}, OriginCase{"blob:file:///tmp/x", "null"},
        OriginCase{"blob:velmo://localhost/x", "null"}, OriginCase{"velmo://localhost", "null"},
        OriginCase{"velmo://localhost/index.html", "null"},
        OriginCase{"data:text/html,hi", "null"}),
    velmo::testing::ReadableParamName());

// A reference and the full address it must resolve to against the one base fixed in the test
// below.
struct Relative {
  const char* input;
  const char* href;
};
void PrintTo(const Relative& c, std::ostream* os) {
  *os << c.input;
}

class UrlRelative : public testing::TestWithParam<Relative> {};

// The base has a last path segment, a query and a fragment, so that each row shows which of them
// the reference replaces, keeps or drops.
TEST_P(UrlRelative, ResolvesAgainstThePanelAddress) {
  auto base = parse("https://app.velmo.example/app/wallet/home?standalone=1#top");
  ASSERT_TRUE(base);
  // The base goes in as a pointer to the parsed address, so it has to outlive the call; the other
  // tests leave the argument out and then need a scheme in the input.
  auto url = parse(GetParam().input, &*base);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->href(), GetParam().href);
}

// Resolving drops the base's last segment, "home", first. For "../../x/./y" that leaves
// /app/wallet/, the two ".." remove both segments, and "x/y" remains; more ".." than segments stop
// at the root. An empty reference keeps the query but loses "#top". "https:sub" has the base's
// scheme and is relative, while "http:sub" has another one, so "sub" becomes its host.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlRelative,
    testing::Values(Relative{"", "https://app.velmo.example/app/wallet/home?standalone=1"},
                    Relative{"#x", "https://app.velmo.example/app/wallet/home?standalone=1#x"},
                    Relative{"?a=1", "https://app.velmo.example/app/wallet/home?a=1"},
                    Relative{"settings", "https://app.velmo.example/app/wallet/settings"},
                    Relative{"../../x/./y", "https://app.velmo.example/x/y"},
                    Relative{"/../../z", "https://app.velmo.example/z"},
                    Relative{"\\root", "https://app.velmo.example/root"},
                    Relative{"//other.example/p", "https://other.example/p"},
                    Relative{"http:sub", "http://sub/"},
                    Relative{"https:sub", "https://app.velmo.example/app/wallet/sub"},
                    Relative{"velmo://localhost/index.html", "velmo://localhost/index.html"}),
    velmo::testing::ReadableParamName());

// A mailto address has an opaque path, with no segments that a relative path could replace. Only a
// reference that is just a fragment can be resolved against it, and it is added to the unchanged
// address.
TEST(Url, RelativeInputNeedsAHierarchicalBase) {
  auto base = parse("mailto:someone@velmo.example");
  ASSERT_TRUE(base);
  EXPECT_FALSE(parse("other", &*base));
  auto fragment_only = parse("#top", &*base);
  ASSERT_TRUE(fragment_only);
  EXPECT_EQ(fragment_only->href(), "mailto:someone@velmo.example#top");
}

}  // namespace

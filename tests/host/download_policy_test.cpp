/*
 * Checks how a download is admitted and then named. The address must have a service origin, and
 * the start must also come from a service page with a service page at the top of the window. A
 * suggested name is reduced to one plain file name, numbered before its extension when the number
 * isn't 0, and adapted to what Windows accepts. The address and start suites share one set of
 * permissions built for velmo.test; the naming tests need none. Parameterised rows run as separate
 * tests, while the Windows names share one loop.
 */
#include "host/download_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "support/param_names.hpp"

namespace velmo::host {
namespace {

// Built on first use and kept until the program ends, so the reference stays valid for the cases
// that call this. With velmo.test as the domain, the cases expect https hosts below it to be
// granted and velmo.test itself to be refused.
const config::PermissionData& permissions() {
  static const config::PermissionData data = config::make_permission_data("velmo.test");
  return data;
}

// Holds a view, not a copy. The rows fill it from string literals, which live as long as the
// program, so the parameters that gtest keeps don't dangle.
struct AddressCase {
  std::string_view address;
  bool accepted;
};

// gtest finds this by argument-dependent lookup and prints a row in words instead of raw bytes. It
// must stay in the namespace of AddressCase to be found.
void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << (c.accepted ? "accepts " : "refuses ") << c.address;
}

class ServiceDownload : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServiceDownload, OnlyTheServiceOriginsThatThePermissionLayerGrants) {
  // The compared values are two bools, so the address is added to the failure message to tell
  // which row failed.
  EXPECT_EQ(is_service_download(permissions(), GetParam().address), GetParam().accepted)
      << GetParam().address;
}

// What counts is scheme, host and port, not the text. Port 443 is the https default, so
// app.velmo.test:443 is the same origin as app.velmo.test, while 8443 makes another one; upper
// case in the host changes nothing. A host must end in the domain with a dot before it:
// evil-velmo.test ends in the right letters but lacks that dot, and
// app.velmo.test.evil.example.test has the domain in the middle.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ServiceDownload,
    ::testing::Values(
        AddressCase{"https://app.velmo.test/files/report.pdf", true},
        AddressCase{"https://deep.sub.velmo.test/a?b=c#d", true},
        AddressCase{"https://APP.velmo.TEST/x", true},
        AddressCase{"https://app.velmo.test:443/x", true},
        // A blob: address belongs to the origin inside it.
        AddressCase{"blob:https://app.velmo.test/6c1f0c3e-1d6b-4c43-8a3c-0e5d4f1e9a7b", true},
        AddressCase{"blob:https://other.example.test/6c1f0c3e", false},
        AddressCase{"blob:http://app.velmo.test/6c1f0c3e", false},
        AddressCase{"blob:null/6c1f0c3e", false},
        // Not the service: http, the bare domain, look-alikes, other ports and hosts.
        AddressCase{"http://app.velmo.test/x", false}, AddressCase{"https://velmo.test/x", false},
        AddressCase{"https://evil-velmo.test/x", false},
        AddressCase{"https://app.velmo.test.evil.example.test/x", false},
        AddressCase{"https://app.velmo.test:8443/x", false},
        AddressCase{"https://other.example.test/report.pdf", false},
        // Addresses without an origin of their own.
        AddressCase{"data:text/plain,hello", false}, AddressCase{"about:blank", false},
        AddressCase{"file:///home/user/report.pdf", false},
        AddressCase{"velmo://localhost/index.html", false},
        AddressCase{"velmo-ipc://localhost/x", false}, AddressCase{"", false},
        AddressCase{"not an address", false}),
    velmo::testing::ReadableParamName());

// A download as the engine reports it, in a case's words.
struct StartCase {
  // Only a label for the test output; the decision never sees it.
  std::string_view what;
  // The rows fill it in this order: the requested address, the address that answered (empty before
  // an answer), the page at the top (empty before the first page), and the starter. A std::nullopt
  // starter means the engine told nothing about it; a DownloadInitiator without values means a
  // starter was reported with neither header.
  DownloadStart download;
  bool saved;
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << (c.saved ? "saves " : "refuses ") << c.what;
}

class SavedDownload : public ::testing::TestWithParam<StartCase> {};

TEST_P(SavedDownload, OnlyWhenAServicePageStartedItOnAServicePage) {
  EXPECT_EQ(may_save_download(permissions(), GetParam().download), GetParam().saved)
      << GetParam().what;
}

constexpr std::string_view kPanel = "https://app.velmo.test/app/wallet?standalone=1";
constexpr std::string_view kFile = "https://app.velmo.test/dl/statement.pdf";
// Stands at the top in the rows where a foreign page holds the window. There even a same-origin
// start from a service frame is refused.
constexpr std::string_view kForeign = "https://other.example.test/probe.html";

// Keeps an absent header, std::nullopt, apart from one with a value, as they lead to different
// answers: with kPanel at the top and no Referer, an absent Sec-Fetch-Site is saved but
// "same-site" is refused.
DownloadInitiator headers(std::optional<std::string_view> referrer,
                          std::optional<std::string_view> fetch_site) {
  return DownloadInitiator{referrer, fetch_site};
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SavedDownload,
    ::testing::Values(
        // What the engine reports for the panel's own downloads.
        StartCase{"the panel's frame on a service file",
                  {kFile, kFile, kPanel, headers(kPanel, "same-origin")},
                  true},
        StartCase{"a deep subdomain's link to the app host",
                  {kFile, "", kPanel, headers("https://deep.sub.velmo.test/", "same-site")},
                  true},
        StartCase{"the panel's download link, before any answer",
                  {kFile, "", kPanel, headers(kPanel, std::nullopt)},
                  true},
        StartCase{"a context menu's download on the panel",
                  {kFile, kFile, kPanel, headers(std::nullopt, std::nullopt)},
                  true},
        StartCase{"the panel's blob",
                  {"blob:https://app.velmo.test/6c1f0c3e", "", kPanel, DownloadInitiator{}},
                  true},
        StartCase{"the panel's link whose policy withholds the Referer",
                  {kFile, kFile, kPanel, headers(std::nullopt, "same-origin")},
                  true},
        StartCase{"an engine that tells no starter, on the panel",
                  {kFile, "", kPanel, std::nullopt},
                  true},
        // A foreign frame in the panel.
        StartCase{"a foreign frame's link to a service file",
                  {kFile, kFile, kPanel, headers("https://other.example.test/", "cross-site")},
                  false},
        StartCase{"a foreign frame's link without a Referer",
                  {kFile, kFile, kPanel, headers(std::nullopt, "cross-site")},
                  false},
        StartCase{"a Referer that claims the service across sites",
                  {kFile, kFile, kPanel, headers(kPanel, "cross-site")},
                  false},
        StartCase{"the bare domain's page without a Referer",
                  {kFile, kFile, kPanel, headers(std::nullopt, "same-site")},
                  false},
        StartCase{"the bare domain's page",
                  {kFile, kFile, kPanel, headers("https://velmo.test/", "same-site")},
                  false},
        StartCase{"the service's page over http",
                  {kFile, "", kPanel, headers("http://app.velmo.test/", std::nullopt)},
                  false},
        StartCase{"an address typed by no page",
                  {kFile, kFile, kPanel, headers(std::nullopt, "none")},
                  false},
        StartCase{
            "an unknown Sec-Fetch-Site", {kFile, kFile, kPanel, headers(kPanel, "same")}, false},
        // A foreign page at the top, whatever the download says of itself.
        StartCase{"a foreign top page's location.href to a service file",
                  {kFile, kFile, kForeign, headers("https://other.example.test/", "cross-site")},
                  false},
        StartCase{"a context menu's download on a foreign page",
                  {kFile, kFile, kForeign, headers(std::nullopt, std::nullopt)},
                  false},
        StartCase{"a service frame in a foreign page",
                  {kFile, kFile, kForeign, headers(kPanel, "same-origin")},
                  false},
        StartCase{"an engine that tells no starter, on a foreign page",
                  {kFile, "", kForeign, std::nullopt},
                  false},
        StartCase{
            "before the first page", {kFile, kFile, "", headers(kPanel, "same-origin")}, false},
        StartCase{
            "the stub page at the top",
            {kFile, kFile, "velmo://localhost/index.html", headers(std::nullopt, std::nullopt)},
            false},
        // The addresses still decide first.
        StartCase{"a service link answered from a foreign host",
                  {kFile, "https://other.example.test/x", kPanel, headers(kPanel, "same-origin")},
                  false},
        StartCase{"a foreign file from the panel",
                  {"https://other.example.test/x", "", kPanel, headers(kPanel, "cross-site")},
                  false},
        StartCase{"a foreign blob on the panel",
                  {"blob:https://other.example.test/6c1f0c3e", "", kPanel, DownloadInitiator{}},
                  false},
        StartCase{"a data: file on the panel",
                  {"data:text/plain,x", "", kPanel, DownloadInitiator{}},
                  false}),
    velmo::testing::ReadableParamName());

struct NameCase {
  std::string_view suggested;
  // The expected result; "download" stands in when nothing of the suggestion can be used.
  std::string_view plain;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.suggested << "\" as \"" << c.plain << '"';
}

class PlainName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PlainName, IsOneFileNameThatNeitherHidesNorClimbs) {
  EXPECT_EQ(plain_download_name(GetParam().suggested), GetParam().plain);
}

// The name is what follows the last slash or backslash, so "a/b/" leaves an empty part and becomes
// "download", not "b". The row with a NUL gives its length, 11, because a view made from the bare
// literal would end at the NUL. The bytes ED A0 80 encode a surrogate, which UTF-8 forbids, and
// give three replacements; E2 82 begins a valid sequence and gives one. U+2065, U+206A, U+2029 and
// U+202F border the replaced ranges and pin their ends.
INSTANTIATE_TEST_SUITE_P(
    Names, PlainName,
    ::testing::Values(NameCase{"report.pdf", "report.pdf"},
                      NameCase{"report (final) v2.pdf", "report (final) v2.pdf"},
                      NameCase{"کیف‌پول.txt", "کیف‌پول.txt"},
                      // Folder parts, either separator.
                      NameCase{"../../.bashrc", "bashrc"}, NameCase{"/etc/passwd", "passwd"},
                      NameCase{"..\\..\\AppData\\evil.exe", "evil.exe"},
                      NameCase{"a/b/", "download"},
                      // Leading dots and spaces, trailing spaces.
                      NameCase{".bashrc", "bashrc"}, NameCase{"...hidden", "hidden"},
                      NameCase{" . .profile", "profile"}, NameCase{"name.txt  ", "name.txt"},
                      // Nothing usable is left.
                      NameCase{"", "download"}, NameCase{".", "download"},
                      NameCase{"..", "download"}, NameCase{"   ", "download"},
                      // Control characters go; ill-formed UTF-8 is replaced.
                      NameCase{std::string_view("a\0b\n\tc\x7f.txt", 11), "abc.txt"},
                      NameCase{"caf\xe9.txt", "caf\xEF\xBF\xBD.txt"},
                      NameCase{"\xed\xa0\x80.txt", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.txt"},
                      // A sequence cut short is one replacement, and the byte after it stays.
                      NameCase{"\xe2\x82x.txt", "\xEF\xBF\xBDx.txt"},
                      // Bidirectional formatting characters, which would show the name in
                      // another order ("invoice" RLO "fdp.exe" reads "invoiceexe.pdf"), become
                      // "_"; the joiners of Persian text (U+200C) stay.
                      NameCase{"invoice\u202Efdp.exe", "invoice_fdp.exe"},
                      NameCase{"\u202A\u202B\u202C\u202D\u202E.txt", "_____.txt"},
                      NameCase{"a\u2066b\u2067c\u2068d\u2069.pdf", "a_b_c_d_.pdf"},
                      NameCase{"\u200Ereport\u200F.pdf", "_report_.pdf"},
                      NameCase{"\u061Cx.pdf", "_x.pdf"}, NameCase{"\u202E", "_"},
                      NameCase{"\u2065\u206A\u2029\u202F\u200D.txt",
                               "\u2065\u206A\u2029\u202F\u200D.txt"},
                      // Replaced after the folder parts are cut and before the dots are trimmed.
                      NameCase{"x/\u202E..txt", "_..txt"}),
    velmo::testing::ReadableParamName());

TEST(PlainName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 150; ++i) {
    stem += "\u067E";  // two bytes each
  }
  // The stem is 150 x 2 = 300 bytes and the whole name 307. The 300 x's below must come out at
  // kMaxDownloadNameLength, so the limit is at most 300 bytes and this name has to be cut.
  std::string name = plain_download_name(stem + ".tar.gz");
  EXPECT_LE(name.size(), kMaxDownloadNameLength);
  // Only the last extension is required to survive; ".tar" may fall to the cut.
  EXPECT_TRUE(name.ends_with(".gz")) << name;
  // Half a character would be ill-formed UTF-8, which a second pass replaces with U+FFFD, changing
  // the name. An unchanged second result shows that the cut fell between characters.
  EXPECT_EQ(plain_download_name(name), name) << "a cut inside a character";

  // With no dot there is no extension to keep, so the stem gets the whole limit.
  std::string plain = plain_download_name(std::string(300, 'x'));
  EXPECT_EQ(plain, std::string(kMaxDownloadNameLength, 'x'));

  // A cut that ends in spaces drops them (found by the fuzzer).
  std::string spaced = std::string(kMaxDownloadNameLength - 2, 'q') + "    tail";
  // Cutting at the limit leaves the q's and two of the four spaces. Those two must go as well, so
  // trailing spaces have to be trimmed after the cut, not just before it.
  EXPECT_EQ(plain_download_name(spaced), std::string(kMaxDownloadNameLength - 2, 'q'));
}

TEST(NumberedName, PutsTheNumberBeforeTheExtension) {
  EXPECT_EQ(numbered_download_name("report.pdf", 0), "report.pdf");
  EXPECT_EQ(numbered_download_name("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numbered_download_name("archive.tar.gz", 12), "archive.tar (12).gz");
  EXPECT_EQ(numbered_download_name("notes", 2), "notes (2)");
  EXPECT_EQ(numbered_download_name("bashrc", 1), "bashrc (1)");
}

// Names that Windows would save elsewhere or otherwise: in an alternate stream of another
// file ("a.txt:b"), on a device (CON), or under a name cut at its trailing dots.
TEST(WindowsName, IsSavedAsAFileOfThatVeryName) {
  // A character that Windows reserves becomes "_", one for one. Trailing dots and spaces are
  // dropped, and "..." then leaves nothing and becomes "download". For devices, the part before
  // the first dot is compared without regard to case or trailing spaces, so "Nul.tar.gz" and "aux
  // .txt" get a "_" in front. The whole part must match: "COM10", "CONSOLE" and "mycon" stay, as
  // do COM with a superscript four and COM with two superscript digits.
  struct Case {
    std::string_view plain;
    std::string_view windows;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"کیف‌پول.txt", "کیف‌پول.txt"},
      {"statement.pdf:hidden", "statement.pdf_hidden"},
      {"a<b>c\"d|e?f*g.txt", "a_b_c_d_e_f_g.txt"},
      {"name.", "name"},
      {"name. . ", "name"},
      {"...", "download"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Nul.tar.gz", "_Nul.tar.gz"},
      {"aux .txt", "_aux .txt"},
      {"COM1.log", "_COM1.log"},
      {"lpt9", "_lpt9"},
      {"COM0", "_COM0"},
      {"lpt0.txt", "_lpt0.txt"},
      // The Latin-1 superscript digits name the same devices.
      {"COM\u00B9", "_COM\u00B9"},
      {"com\u00B2.txt", "_com\u00B2.txt"},
      {"Com\u00B3 .log", "_Com\u00B3 .log"},
      {"LPT\u00B9.pdf", "_LPT\u00B9.pdf"},
      {"lpt\u00B2", "_lpt\u00B2"},
      {"LPT\u00B3.tar.gz", "_LPT\u00B3.tar.gz"},
      {"COM\u2074.txt", "COM\u2074.txt"},
      {"COM\u00B9\u00B9.txt", "COM\u00B9\u00B9.txt"},
      {"LPT\u00BD", "LPT\u00BD"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"COM10.txt", "COM10.txt"},
      {"mycon.txt", "mycon.txt"},
  };
  for (const Case& c : cases) {
    // The loop runs inside one test, so the input is streamed to tell which row failed; EXPECT_EQ
    // lets the remaining rows run after a failure.
    EXPECT_EQ(windows_download_name(c.plain), c.windows) << c.plain;
  }
}

}  // namespace
}  // namespace velmo::host

/*
 * Checks what happens to links and page loads in the window. A request for a new window is either
 * refused or handed over as an address for another program. A navigation can also be allowed,
 * depending on its host, on whether the user clicked and on whether the link was in the top
 * document. A second check then judges what the top document may show, so an address allowed as a
 * navigation can still be refused there. The last test covers the gate that limits hand-overs to
 * one per input number.
 */
#include "host/link_policy.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "config/permissions.hpp"
#include "support/param_names.hpp"

namespace velmo::host {
namespace {

// Static because window_hosts() passes on a pointer to it, which must stay valid after this
// function returns.
const config::PermissionData& service_permissions() {
  static const config::PermissionData data = config::make_permission_data("velmo.test");
  return data;
}

// Joins the service's hosts with one sign-in host. The sign-in host is matched exactly and over
// https: login.partner.example opens in the window, while sub.login.partner.example and the http
// address go to the browser.
WindowHosts window_hosts() {
  return {&service_permissions(), {"login.partner.example"}};
}

// The address stays empty here and in refuse(), since only a hand-over carries one.
LinkDecision allow() {
  return {LinkVerdict::kAllow, {}};
}
LinkDecision refuse() {
  return {LinkVerdict::kRefuse, {}};
}
// Takes the address as it should leave the program, after parsing and serialising, which can
// differ from the text the page gave.
LinkDecision hand_over(std::string address) {
  return {LinkVerdict::kHandOver, std::move(address)};
}

// The printers of NewWindowCase and NavigationCase call this first, so a row's text begins with
// the expected verdict.
void PrintTo(const LinkDecision& d, std::ostream* os) {
  // There is no default branch, so a compiler that checks switches over enums can warn when a
  // verdict is added but not printed.
  switch (d.verdict) {
    case LinkVerdict::kAllow:
      *os << "allows";
      break;
    case LinkVerdict::kRefuse:
      *os << "refuses";
      break;
    case LinkVerdict::kHandOver:
      *os << "hands over " << d.address;
      break;
  }
}

// --- New windows -----------------------------------------------------------------------------

struct NewWindowCase {
  std::string_view target;
  // Without a click the expected verdict is a refusal, even for an address that a click would hand
  // over.
  bool user_click;
  LinkDecision expected;
};

void PrintTo(const NewWindowCase& c, std::ostream* os) {
  PrintTo(c.expected, os);
  *os << " a new window for " << c.target << (c.user_click ? " after a click" : " unasked");
}

class NewWindow : public ::testing::TestWithParam<NewWindowCase> {};

// No row expects allow(): even the service's own address opens no second window but goes to the
// browser.
TEST_P(NewWindow, NeverOpensAndHandsOverOnlyWhatTheUserClicked) {
  const NewWindowCase& c = GetParam();
  EXPECT_EQ(decide_new_window(c.target, c.user_click), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewWindow,
    ::testing::Values(
        // The user's clicks: the service's own addresses too go to the browser, serialised.
        NewWindowCase{"https://other.example.test/x?y#z", true,
                      hand_over("https://other.example.test/x?y#z")},
        NewWindowCase{"https://app.velmo.test/help", true,
                      hand_over("https://app.velmo.test/help")},
        NewWindowCase{"HTTP://Other.Example.TEST:80/a/../b", true,
                      hand_over("http://other.example.test/b")},
        NewWindowCase{"mailto:support@velmo.test?subject=hi", true,
                      hand_over("mailto:support@velmo.test?subject=hi")},
        NewWindowCase{"https://xn--mller-kva.example/", true,
                      hand_over("https://xn--mller-kva.example/")},
        NewWindowCase{"https://müller.example/ä", true,
                      hand_over("https://xn--mller-kva.example/%C3%A4")},
        // Without the user's click nothing starts, whatever the address.
        NewWindowCase{"https://other.example.test/", false, refuse()},
        NewWindowCase{"mailto:a@b.example", false, refuse()},
        // Schemes no default program should be asked to open, clicked or not.
        NewWindowCase{"about:blank", true, refuse()}, NewWindowCase{"", true, refuse()},
        NewWindowCase{"file:///etc/passwd", true, refuse()},
        NewWindowCase{"javascript:alert(1)", true, refuse()},
        NewWindowCase{"data:text/html,<b>x</b>", true, refuse()},
        NewWindowCase{"blob:https://app.velmo.test/0b0c", true, refuse()},
        NewWindowCase{"velmo://localhost/index.html", true, refuse()},
        NewWindowCase{"ftp://files.example/", true, refuse()},
        NewWindowCase{"tel:+4912345", true, refuse()},
        NewWindowCase{"steam://run/1", true, refuse()},
        NewWindowCase{"https://[::1/", true, refuse()}),
    velmo::testing::ReadableParamName());

// --- Navigations -----------------------------------------------------------------------------

struct NavigationCase {
  std::string_view target;
  bool user_link_click;
  bool in_top_document;
  LinkDecision expected;
};

void PrintTo(const NavigationCase& c, std::ostream* os) {
  PrintTo(c.expected, os);
  *os << " " << c.target
      << (c.user_link_click
              ? (c.in_top_document ? " clicked in the top document" : " clicked in a frame")
              : " not clicked");
}

class LinkNavigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(LinkNavigation, KeepsTheWindowOnTheServiceForClicks) {
  const NavigationCase& c = GetParam();
  // The inner braces build the navigation in the order target, click, top document. The last two
  // are both bools, so swapping them would still compile.
  EXPECT_EQ(decide_navigation(window_hosts(), {c.target, c.user_link_click, c.in_top_document}),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkNavigation,
    ::testing::Values(
        // The service's hosts and the build's sign-in hosts open in the window.
        NavigationCase{"https://app.velmo.test/app/wallet/send", true, true, allow()},
        NavigationCase{"https://deep.sub.velmo.test/", true, true, allow()},
        NavigationCase{"https://APP.Velmo.test/x", true, true, allow()},
        NavigationCase{"https://login.partner.example/start", true, true, allow()},
        // Everything else the user clicks in the top document goes to the browser.
        NavigationCase{"https://other.example.test/x", true, true,
                       hand_over("https://other.example.test/x")},
        NavigationCase{"https://velmo.test/", true, true, hand_over("https://velmo.test/")},
        // A host with a final dot is another origin to the channel's grants as well.
        NavigationCase{"https://app.velmo.test./x", true, true,
                       hand_over("https://app.velmo.test./x")},
        NavigationCase{"http://app.velmo.test/", true, true, hand_over("http://app.velmo.test/")},
        NavigationCase{"https://app.velmo.test:8443/", true, true,
                       hand_over("https://app.velmo.test:8443/")},
        NavigationCase{"https://user@app.velmo.test/", true, true,
                       hand_over("https://user@app.velmo.test/")},
        NavigationCase{"https://evil-velmo.test/", true, true,
                       hand_over("https://evil-velmo.test/")},
        NavigationCase{"https://app.velmo.test.evil.example.test/", true, true,
                       hand_over("https://app.velmo.test.evil.example.test/")},
        NavigationCase{"https://sub.login.partner.example/", true, true,
                       hand_over("https://sub.login.partner.example/")},
        NavigationCase{"http://login.partner.example/", true, true,
                       hand_over("http://login.partner.example/")},
        // What the pages do themselves goes on: redirects, forms, scripts; and frames' links.
        NavigationCase{"https://other.example.test/sign-in", false, false, allow()},
        NavigationCase{"http://other.example.test/", false, false, allow()},
        NavigationCase{"https://other.example.test/x", true, false, allow()},
        // mailto: the user's click, in any frame, goes to the mail program.
        NavigationCase{"mailto:support@velmo.test", true, true,
                       hand_over("mailto:support@velmo.test")},
        NavigationCase{"mailto:support@velmo.test", true, false,
                       hand_over("mailto:support@velmo.test")},
        NavigationCase{"mailto:support@velmo.test", false, false, refuse()},
        // Files and unknown schemes never load, clicked or not.
        NavigationCase{"file:///home/user/secret.pdf", false, false, refuse()},
        NavigationCase{"file:///home/user/secret.pdf", true, true, refuse()},
        NavigationCase{"tel:+4912345", true, true, refuse()},
        NavigationCase{"steam://run/1", false, false, refuse()},
        NavigationCase{"velmo-ipc://localhost/tts_stop", false, false, refuse()},
        NavigationCase{"ftp://files.example/", true, true, refuse()},
        NavigationCase{"", false, false, refuse()},
        NavigationCase{"https://[::1/", true, true, refuse()},
        // Frames' own schemes are judged for the top document once its answer comes.
        NavigationCase{"data:text/html,x", false, false, allow()},
        NavigationCase{"blob:https://app.velmo.test/0b0c", false, false, allow()},
        NavigationCase{"about:srcdoc", false, false, allow()},
        NavigationCase{"about:blank", false, false, refuse()},
        NavigationCase{"about:blank", true, true, refuse()},
        NavigationCase{"about:srcdoc#x", false, false, refuse()},
        NavigationCase{"velmo://localhost/index.html", false, false, allow()}),
    velmo::testing::ReadableParamName());

// --- The top document's content ----------------------------------------------------------------

struct ShowCase {
  // The address of the document now at the top, empty when there is none yet. It matters for blob:
  // targets, which are measured against its origin.
  std::string_view current;
  std::string_view target;
  bool shown;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
  *os << (c.shown ? "shows " : "refuses ") << c.target << " after " << c.current;
}

class TopDocument : public ::testing::TestWithParam<ShowCase> {};

// Any http or https host passes here; keeping clicked links on the service is the task of
// decide_navigation. The two work in turn: "data:text/html,x" is allowed as a navigation, because
// a frame may load it, but a data: address is refused as the top document.
TEST_P(TopDocument, ShowsOnlyWebPagesAndTheLocalOrigin) {
  const ShowCase& c = GetParam();
  EXPECT_EQ(may_show_in_top_document(c.current, c.target), c.shown);
}

constexpr std::string_view kPanel = "https://app.velmo.test/app/wallet?standalone=1";

INSTANTIATE_TEST_SUITE_P(
    Cases, TopDocument,
    ::testing::Values(ShowCase{"", kPanel, true},
                      ShowCase{kPanel, "https://other.example.test/", true},
                      ShowCase{kPanel, "http://other.example.test/", true},
                      ShowCase{"", "velmo://localhost/index.html", true},
                      ShowCase{kPanel, "blob:https://app.velmo.test/0b0c", true},
                      ShowCase{kPanel, "blob:https://other.example.test/0b0c", false},
                      ShowCase{kPanel, "blob:https://app.velmo.test:444/0b0c", false},
                      ShowCase{"", "blob:https://app.velmo.test/0b0c", false},
                      ShowCase{"data:text/html,x", "blob:null/0b0c", false},
                      ShowCase{kPanel, "data:text/html,<script>x</script>", false},
                      ShowCase{kPanel, "file:///home/user/photo.png", false},
                      ShowCase{"", "file:///home/user/photo.png", false},
                      ShowCase{kPanel, "javascript:alert(1)", false},
                      ShowCase{kPanel, "about:blank", false},
                      ShowCase{kPanel, "mailto:a@b.example", false},
                      ShowCase{kPanel, "ftp://files.example/", false}, ShowCase{kPanel, "", false}),
    velmo::testing::ReadableParamName());

// The gate keeps state between calls, so the order of these lines matters. A number passes once
// and is refused when it comes again, as 1 and 5 show. A new number passes even if some were
// skipped, as from 2 to 5, so inputs that hand nothing over needn't be reported to the gate.
TEST(HandOverGate, LetsOneHandOverThroughPerInput) {
  HandOverGate gate;
  EXPECT_TRUE(gate.take(1));
  EXPECT_FALSE(gate.take(1));  // a second window.open in the same click
  EXPECT_FALSE(gate.take(1));
  EXPECT_TRUE(gate.take(2));
  EXPECT_TRUE(gate.take(5));
  EXPECT_FALSE(gate.take(5));
}

}  // namespace
}  // namespace velmo::host

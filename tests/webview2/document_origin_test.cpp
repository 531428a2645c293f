#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "adaptor/webview2/web_message_channel.hpp"

namespace velmo::webview2 {
namespace {

struct Case {
  const wchar_t* source;
  std::optional<std::string> origin;
};

// The origin the channel goes by for a message's Source: the shell's URL parser's, with the
// local scheme a tuple origin of its own; nothing for an opaque or unparsable address.
TEST(DocumentOrigin, IsTheAddresssOriginOrNothingWhenOpaqueOrUnparsable) {
  const Case cases[] = {
      {L"https://app.velmo.test/app/wallet?standalone=1", "https://app.velmo.test"},
      {L"HTTPS://APP.Velmo.TEST:443/x#y", "https://app.velmo.test"},
      {L"https://app.velmo.test:8443/", "https://app.velmo.test:8443"},
      {L"https://b\u00fccher.velmo.test/", "https://xn--bcher-kva.velmo.test"},
      {L"http://app.velmo.test/", "http://app.velmo.test"},
      {L"velmo://localhost/index.html", "velmo://localhost"},
      {L"blob:https://app.velmo.test/5f0c2a", "https://app.velmo.test"},
      {L"about:blank", std::nullopt},
      {L"about:srcdoc", std::nullopt},
      {L"data:text/html,<p>x", std::nullopt},
      {L"file:///C:/Users/x/page.html", std::nullopt},
      {L"blob:null/5f0c2a", std::nullopt},
      {L"velmo:no-authority", std::nullopt},
      {L"https://exa mple.test/", std::nullopt},
      {L"https://[::1/", std::nullopt},
      {L"", std::nullopt},
      {L"not a url", std::nullopt},
  };
  int index = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(document_origin(c.source), c.origin) << "case " << index++;
  }
}

}  // namespace
}  // namespace velmo::webview2

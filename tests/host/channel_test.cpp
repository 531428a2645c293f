#include "host/channel.hpp"

#include <gtest/gtest.h>

namespace velmo::host {
namespace {

TEST(ChannelAddress, CommandNameIsThePercentDecodedPath) {
  struct Case {
    std::string_view uri;
    std::string_view command;
  } cases[] = {
      {"velmo-ipc://localhost/tts_speak", "tts_speak"},
      {"velmo-ipc://localhost/tts_speak%20", "tts_speak "},
      {"velmo-ipc://localhost/host.app.name", "host.app.name"},
      {"velmo-ipc://localhost/TTS_SPEAK", "TTS_SPEAK"},
      {"velmo-ipc://localhost/a%2Fb", "a/b"},
      {"velmo-ipc://localhost/%e2%80%8c", "\u200c"},
      {"velmo-ipc://localhost/x?y=1", "x"},
      {"velmo-ipc://localhost/x#frag", "x"},
      {"velmo-ipc://localhost/bad%zzescape%4", "bad%zzescape%4"},
  };
  for (const Case& c : cases) {
    auto command = command_from_uri(c.uri);
    ASSERT_TRUE(command) << c.uri;
    EXPECT_EQ(*command, c.command) << c.uri;
  }
}

TEST(ChannelAddress, OtherAddressesAreRefused) {
  for (std::string_view uri :
       {"velmo-ipc://localhost/", "velmo-ipc://other/tts_speak", "velmo://localhost/tts_speak",
        "https://app.velmo.test/tts_speak", "velmo-ipc://localhost"}) {
    EXPECT_FALSE(command_from_uri(uri)) << uri;
  }
}

std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(ChannelBody, TextIsJsonAndAnythingElseIsBytes) {
  auto json = payload_from_body("text/plain;charset=UTF-8", bytes(R"({"text":"hi"})"));
  ASSERT_TRUE(json);
  ASSERT_TRUE(std::holds_alternative<Json>(*json));
  EXPECT_EQ(std::get<Json>(*json)["text"], "hi");

  auto also_json = payload_from_body("application/json", bytes("[1,2]"));
  ASSERT_TRUE(also_json);
  EXPECT_TRUE(std::get<Json>(*also_json).is_array());

  auto empty = payload_from_body("text/plain", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<Json>(*empty), Json::object());

  auto raw = payload_from_body(std::nullopt, bytes("\x01\x02"));
  ASSERT_TRUE(raw);
  ASSERT_TRUE(std::holds_alternative<BytesPayload>(*raw));
  EXPECT_EQ(std::get<BytesPayload>(*raw).bytes, bytes("\x01\x02"));

  auto octets = payload_from_body("application/octet-stream", bytes("{}"));
  ASSERT_TRUE(octets);
  EXPECT_TRUE(std::holds_alternative<BytesPayload>(*octets));
}

TEST(ChannelBody, MalformedJsonIsAnError) {
  for (std::string_view body : {"{", "{\"a\":}", "\xff\xfe", "[1,2"}) {
    EXPECT_FALSE(payload_from_body("text/plain", bytes(body))) << body;
  }
}

}  // namespace
}  // namespace velmo::host

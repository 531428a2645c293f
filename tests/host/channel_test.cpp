#include "host/channel.hpp"
#include "host/channel_body.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

  auto also_json = payload_from_body("application/json", bytes(R"({"n":2})"));
  ASSERT_TRUE(also_json);
  EXPECT_EQ(std::get<Json>(*also_json)["n"], 2);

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

// What the general parser makes of a body: the value, or nullopt when it refuses the body.
std::optional<Json> parsed(std::string_view body) {
  Json value = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? std::nullopt : std::optional<Json>(std::move(value));
}

// True for an array, or an object with an array or object in it.
bool nested(const Json& value) {
  if (value.is_array()) {
    return true;
  }
  if (!value.is_object()) {
    return false;
  }
  for (const auto& item : value.items()) {
    if (item.value().is_structured()) {
      return true;
    }
  }
  return false;
}

TEST(ChannelBody, FlatStringObjectsYieldWhatTheParserYields) {
  struct Case {
    std::string body;
    bool flat;  // read without the general parser
  };
  const std::string long_text(100000, 'Q');
  const Case cases[] = {
      {"{}", true},
      {R"({"data":"YWJj"})", true},
      {R"({"a":"1","b":"2","c":"3"})", true},
      {R"({"b":"2","a":"1"})", true},
      {R"({"a":"first","a":"last"})", true},
      {R"({"a":"1","b":"x","a":"2"})", true},
      {R"({"key with spaces":"value with spaces"})", true},
      {R"({"data":"ab/+cd==","path":"/tmp/x"})", true},
      {R"({"":""})", true},
      {R"({"a":"","":"b"})", true},
      {R"({"p":" !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~"})", true},
      {R"({"brace":"}","quote-free":"{,:"})", true},
      {R"({"data":")" + long_text + R"("})", true},
      // Declined: the parser decides, accepting or refusing as it always has.
      {R"({"data":"YWJj"}x)", false},
      {R"({"data":"YWJj"} )", false},
      {R"({"data":"YWJj")", false},
      {R"({"data":"YWJj)", false},
      {R"({"data":YWJj"})", false},
      {R"({"data""YWJj"})", false},
      {R"({"data":"YWJj",})", false},
      {R"({"data":"YWJj",)", false},
      {R"({"data":"YWJj""x":"y"})", false},
      {R"({"data")", false},
      {R"({")", false},
      {"{", false},
      {"{}}", false},
      {"{},", false},
      {"}", false},
      {R"({"a":"\"q\"","b":"\\"})", false},
      {R"({"a":"\u0041\n"})", false},
      {R"({"a\/b":"c"})", false},
      {R"({"a":"\q"})", false},
      {R"({"text":"سلام"})", false},
      {"{\"a\":\"\x7f\"}", false},
      {"{\"a\":\"\x01\"}", false},
      {"{\"a\":\"tab\there\"}", false},
      {"{\"a\":\"\xff\"}", false},
      {R"({"rate":1.5,"text":"hi"})", true},
      {R"({"text":"hi","rate":-2e3})", true},
      {R"({"a":null})", true},
      {R"({"a":true,"b":false})", true},
      {R"({"a":{"b":"c"}})", false},
      {R"({"a":["b"]})", false},
      {R"({ "a":"b"})", false},
      {R"({"a" :"b"})", false},
      {R"({"a": "b"})", false},
      {R"({"a":"b" })", false},
      {"{\"a\":\"b\"}\n", false},
      {" {}", false},
      {"\xef\xbb\xbf{\"a\":\"b\"}", false},
      {R"(["a","b"])", false},
      {R"("a")", true},
      {"null", false},
      {R"({"n":-0,"m":1e300,"big":18446744073709551615,"neg":-9223372036854775808})", true},
      {R"({"m":1e400})", false},
      {R"({"n":01})", false},
      {R"({"n":1.})", false},
      {R"({"n":tru})", false},
      {R"({"n":nulll})", false},
      {R"({"n":1,})", false},
      {R"({"n":1 })", false},
      {R"({"n":+1})", false},
      {R"({"n":--1})", false},
      {R"({"n":"a","m":2,"n":3})", true},
      {R"("a"b")", false},
      {R"("a"b")", false},
      {R"("")", true},
      {"", false},
  };
  for (const Case& c : cases) {
    auto body = bytes(c.body);
    auto flat = parse_flat_string_object(body);
    auto expected = parsed(c.body);
    const std::string shown = c.body.substr(0, 60);
    EXPECT_EQ(flat.has_value(), c.flat) << shown;
    if (flat) {
      ASSERT_TRUE(expected) << shown;
      EXPECT_EQ(*flat, *expected) << shown;
      EXPECT_EQ(flat->dump(), expected->dump()) << shown;
      EXPECT_EQ(flat->type(), expected->type()) << shown;
    }
    auto payload = payload_from_body("text/plain;charset=UTF-8", body);
    if (c.body.empty()) {
      ASSERT_TRUE(payload);
      EXPECT_EQ(std::get<Json>(*payload), Json::object());
      continue;
    }
    // An array yields an empty array, an object holding an array or object is refused, and
    // every other body yields what the parser yields.
    if (expected && expected->is_array()) {
      ASSERT_TRUE(payload) << shown;
      EXPECT_EQ(std::get<Json>(*payload), Json::array()) << shown;
      continue;
    }
    if (expected && nested(*expected)) {
      ASSERT_FALSE(payload) << shown;
      EXPECT_EQ(payload.error(), kNestedArguments) << shown;
      continue;
    }
    ASSERT_EQ(payload.has_value(), expected.has_value()) << shown;
    if (payload) {
      EXPECT_EQ(std::get<Json>(*payload), *expected) << shown;
    } else {
      EXPECT_EQ(payload.error(), "invalid JSON payload") << shown;
    }
  }
}

TEST(ChannelBody, LongBodiesTheFlatReaderCannotReadAreRefusedUnparsed) {
  // Read without the general parser at any size: strings without escapes, numbers, literals.
  const std::string text(kMaxBodyBytes - 40, 'A');
  for (const std::string& body :
       {R"({"data":")" + text + R"(","n":5,"ok":true,"none":null})", "\"" + text + "\""}) {
    auto payload = payload_from_body("text/plain", bytes(body));
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::get<Json>(*payload), *parsed(body));
  }
  // Escapes, whitespace or anything else the flat reader declines: only up to kMaxParsedBody.
  std::string escaped = R"({"data":")";
  while (escaped.size() < kMaxParsedBody) {
    escaped += R"(\u0041)";
  }
  escaped += R"("})";
  auto payload = payload_from_body("text/plain", bytes(escaped));
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error(), kParsedBodyTooLarge);
  std::string shorter = R"({"data":")" + std::string(kMaxParsedBody - 40, 'A') + R"(\n"} )";
  ASSERT_LE(shorter.size(), kMaxParsedBody);
  auto parsed_payload = payload_from_body("text/plain", bytes(shorter));
  ASSERT_TRUE(parsed_payload);
  EXPECT_EQ(std::get<Json>(*parsed_payload), *parsed(shorter));
}

TEST(ChannelBody, ArgumentsOfOtherShapesAreRefusedBeforeAnythingIsBuilt) {
  // A body at the limit that would build a million-element tree, and one with too many keys.
  std::string many_objects = "[";
  while (many_objects.size() < kMaxBodyBytes - 3) {
    many_objects += "{},";
  }
  many_objects += "{}]";
  std::string many_keys = "{";
  for (std::size_t i = 0; i <= kMaxArgumentKeys; ++i) {
    many_keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  }
  many_keys += "}";
  struct Case {
    std::string body;
    std::string_view error;
  };
  const Case refused[] = {
      {many_keys, kTooManyArguments},
      {R"({"a":1,"b":[]})", kNestedArguments},
      {R"({"a":{}})", kNestedArguments},
      {R"({"a":[1,"x"]})", kNestedArguments},
      // Nested below the limit of keys, and malformed past a nested value: the first stop wins.
      {R"({"a":{"b":1}})", kNestedArguments},
      {R"({"a":[}})", kNestedArguments},
      // An array is read through, not built, so a malformed one is found anywhere in it.
      {R"([1,{"a":[2,}]])", kInvalidJson},
      {std::string(100000, '[') + std::string(99999, ']'), kInvalidJson},
  };
  for (const Case& c : refused) {
    auto payload = payload_from_body("text/plain", bytes(c.body));
    ASSERT_FALSE(payload) << c.body.substr(0, 40);
    EXPECT_EQ(payload.error(), c.error) << c.body.substr(0, 40);
  }
  // At the body limit the general parser is not even started.
  auto huge = payload_from_body("text/plain", bytes(many_objects));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), kParsedBodyTooLarge);
  // Too many keys at any size, read by the flat reader up to the first key too many.
  std::string many_long_keys = "{";
  for (std::size_t i = 0; many_long_keys.size() < kMaxBodyBytes - 64; ++i) {
    many_long_keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"v\"";
  }
  many_long_keys += "}";
  auto keys = payload_from_body("text/plain", bytes(many_long_keys));
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error(), kTooManyArguments);
}

TEST(ChannelBody, AnArrayIsAPayloadWithoutKeysWhateverItHolds) {
  // Deep, wide or holding objects of any number of keys: nothing of it is built, and the
  // commands find no key in it.
  std::string wide = "[";
  for (std::size_t i = 0; i <= 4 * kMaxArgumentKeys; ++i) {
    wide += (i ? ",{\"k" : "{\"k") + std::to_string(i) + "\":[" + std::to_string(i) + "]}";
  }
  wide += "]";
  for (const std::string& body : {std::string("[]"), std::string(R"(["hi"])"),
                                  std::string(R"([{"text":"hi"}])"), std::string(" [ 1 , \"x\" ] "),
                                  std::string(100000, '[') + std::string(100000, ']'), wide}) {
    auto payload = payload_from_body("text/plain", bytes(body));
    ASSERT_TRUE(payload) << body.substr(0, 40);
    EXPECT_EQ(std::get<Json>(*payload), Json::array()) << body.substr(0, 40);
  }
  // Up to the key limit, with every kind of value, an object is built as the parser builds it.
  std::string most_keys = "{";
  for (std::size_t i = 0; i < kMaxArgumentKeys; ++i) {
    most_keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" +
                 (i % 4 == 0   ? "1.5"
                  : i % 4 == 1 ? "true"
                  : i % 4 == 2 ? "null"
                               : "\"s\"");
  }
  most_keys += "}";
  for (const std::string& body : {most_keys, std::string("\"text\""), std::string("-7"),
                                  std::string("false"), std::string("null")}) {
    auto payload = payload_from_body("application/json", bytes(body));
    ASSERT_TRUE(payload) << body.substr(0, 40);
    EXPECT_EQ(std::get<Json>(*payload), *parsed(body)) << body.substr(0, 40);
  }
}

TEST(ChannelBody, RepeatedKeyKeepsTheLastValueAsTheParserDoes) {
  // The fast path must agree with the parser's choice, whichever it is.
  ASSERT_EQ(parsed(R"({"a":"1","a":"2"})"), Json({{"a", "2"}}));
  auto flat = parse_flat_string_object(bytes(R"({"a":"1","a":"2"})"));
  ASSERT_TRUE(flat);
  EXPECT_EQ(*flat, Json({{"a", "2"}}));
}

TEST(ChannelBody, MalformedNearFlatBodiesStillFail) {
  for (std::string_view body :
       {R"({"data":"YWJj"}x)", R"({"data":"YWJj")", R"({"data":"YWJj)", R"({"data":"YWJj",})",
        R"({"data":"YWJj""x":"y"})", "{}}", "{\"a\":\"\x01\"}", "{\"a\":\"\xff\"}", R"({"a":"\q"})",
        R"({"data")"}) {
    auto payload = payload_from_body("application/json", bytes(body));
    ASSERT_FALSE(payload) << body;
    EXPECT_EQ(payload.error(), "invalid JSON payload") << body;
  }
}

}  // namespace
}  // namespace velmo::host

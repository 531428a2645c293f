/*
 * Pins down how command arguments are read from a payload of JSON or raw bytes: which values are
 * accepted, when a default applies and what the error text says. Each test wraps a payload in
 * Arguments together with a command name and then asks for a key. Errors come back as values
 * rather than exceptions. The payload is kept in a named variable, because a returned string is a
 * view into it.
 */
#include "commands/arguments.hpp"

#include <gtest/gtest.h>

namespace velmo::commands {
namespace {

using host::Json;

// Keys are case-sensitive and extra keys are ignored. A payload that is not an object gives the
// same error as a missing key, while a key that is present with null or a number gives the JSON
// library's type error.
TEST(Arguments, RequiredStringRules) {
  struct Case {
    Json payload;
    std::string expected;  // the value, or the whole error text
    bool ok;
  } cases[] = {
      {Json{{"text", "hi"}}, "hi", true},
      {Json{{"text", "hi"}, {"volume", 3}}, "hi", true},
      {Json{{"Text", "hi"}},
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text",
       false},
      {Json::array({"hi"}),
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text",
       false},
      {Json("hi"),
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text",
       false},
      {Json(nullptr),
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text",
       false},
      {Json{{"text", nullptr}},
       "invalid args `text` for command `tts_speak`: [json.exception.type_error.302] type must be "
       "string, but is null",
       false},
      {Json{{"text", 5}},
       "invalid args `text` for command `tts_speak`: [json.exception.type_error.302] type must be "
       "string, but is number",
       false},
  };
  for (const Case& c : cases) {
    host::Payload payload = c.payload;
    auto text = Arguments("tts_speak", payload).required_string("text");
    ASSERT_EQ(text.has_value(), c.ok) << c.payload.dump();
    EXPECT_EQ(c.ok ? std::string(*text) : text.error(), c.expected) << c.payload.dump();
  }
}

TEST(Arguments, RequiredStringIsAViewIntoThePayload) {
  // A string of 1 MiB; the equal data pointers below prove that it was not copied.
  host::Payload payload = Json{{"data", std::string(1 << 20, 'A')}};
  auto data = Arguments("velmo_update_chunk", payload).required_string("data");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->data(), std::get<Json>(payload)["data"].get_ref<const std::string&>().data());
  EXPECT_EQ(data->size(), 1u << 20);
}

TEST(Arguments, BytesPayloadFailsEveryKey) {
  host::Payload payload = host::BytesPayload{{1, 2, 3}};
  Arguments args("velmo_update_chunk", payload);
  auto data = args.required_string("data");
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error(),
            "invalid args `data` for command `velmo_update_chunk`: command velmo_update_chunk "
            "expected a value for key data but the IPC call used a bytes payload");
  // Optional keys fail as well: a bytes payload is an error here, not an absent value that falls
  // back to a default.
  auto lang = args.optional_string("lang");
  ASSERT_FALSE(lang);
  EXPECT_TRUE(lang.error().starts_with("invalid args `lang` for command `velmo_update_chunk`: "));
}

TEST(Arguments, OptionalValuesTakeTheirDefaultWhenAbsentOrNull) {
  // An array or a bare number counts as lacking the key. Null also means absent here, whereas
  // required_string rejects it.
  for (Json payload :
       {Json::object(), Json{{"lang", nullptr}, {"rate", nullptr}}, Json::array(), Json(42)}) {
    host::Payload p = payload;
    Arguments args("tts_speak", p);
    auto lang = args.optional_string("lang");
    ASSERT_TRUE(lang) << payload.dump();
    // Two layers: the outer result says that there was no error, the inner optional that there was
    // no value.
    EXPECT_FALSE(lang->has_value());
    auto rate = args.optional_float("rate", 1.0f);
    ASSERT_TRUE(rate);
    EXPECT_EQ(*rate, 1.0f);
    auto total = args.optional_unsigned("total", 0);
    ASSERT_TRUE(total);
    EXPECT_EQ(*total, 0u);
  }
}

// A number beyond the range of float becomes an infinity instead of an error, and others round to
// the nearest float: 0.995 must equal 0.995f, not the double. Integers are accepted too, but a
// string is not, even for an optional key.
TEST(Arguments, RateIsAnyNumberInSinglePrecision) {
  struct Case {
    Json value;
    float expected;
  } cases[] = {{Json(2), 2.0f},           {Json(0.995), 0.995f},
               {Json(-1), -1.0f},         {Json(1e300), INFINITY},
               {Json(-1e300), -INFINITY}, {Json(18446744073709551615u), 18446744073709551615.0f}};
  for (const Case& c : cases) {
    host::Payload p = Json{{"rate", c.value}};
    auto rate = Arguments("tts_speak", p).optional_float("rate", 1.0f);
    ASSERT_TRUE(rate) << c.value.dump();
    EXPECT_EQ(*rate, c.expected) << c.value.dump();
  }
  host::Payload bad = Json{{"rate", "fast"}};
  auto rate = Arguments("tts_speak", bad).optional_float("rate", 1.0f);
  ASSERT_FALSE(rate);
  EXPECT_TRUE(rate.error().starts_with("invalid args `rate` for command `tts_speak`: "));
}

// The largest accepted value is 2^64 - 1. One more no longer fits an unsigned integer, so the
// parser makes it a floating-point number, which is rejected. The same happens to 5.0 and 5e2,
// although their values are whole.
TEST(Arguments, TotalIsANonNegativeIntegerWithoutFraction) {
  host::Payload ok = Json::parse(R"({"total": 18446744073709551615})");
  auto total = Arguments("velmo_update_begin", ok).optional_unsigned("total", 0);
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 18446744073709551615u);
  // Parsed from text because the spelling matters: 5 and 5.0 become different JSON number types.
  for (std::string_view text :
       {R"({"total": -5})", R"({"total": 5.0})", R"({"total": 5e2})", R"({"total": "5"})",
        R"({"total": true})", R"({"total": [5]})", R"({"total": 18446744073709551616})"}) {
    host::Payload p = Json::parse(text);
    auto value = Arguments("velmo_update_begin", p).optional_unsigned("total", 0);
    ASSERT_FALSE(value) << text;
    EXPECT_TRUE(
        value.error().starts_with("invalid args `total` for command `velmo_update_begin`: "))
        << value.error();
  }
}

}  // namespace
}  // namespace velmo::commands

/*
 * Checks decode_base64 in three ways: a table of fixed texts, a comparison with a slow decoder
 * that works one character at a time, and a round trip through the test encoder. The random tests
 * feed the same text to both decoders and ask first whether they agree on accepting it, then
 * whether the bytes match. Their generators have fixed seeds, so a failing text comes back on the
 * next run.
 */
#include "update/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "support/param_names.hpp"
#include "test_support.hpp"

namespace velmo::update {
namespace {

struct DecodeCase {
  std::string text;
  std::optional<std::string> bytes;  // nullopt: "bad base64"
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" " << (c.bytes ? "decodes" : "is bad base64");
}

class DecodeBase64 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBase64, GivesBytesOrBadBase64) {
  const DecodeCase& c = GetParam();
  auto decoded = decode_base64(c.text);
  if (c.bytes) {
    // ASSERT leaves the test here, so the next line never reads a value that is not there.
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, *c.bytes);
  } else {
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "bad base64");
  }
}

// White space is skipped, and the first "=" ends the text without a look at what follows. "QU=JD"
// shows both the stop and the remainder rule: Q is 16 and U is 20, which makes 12 bits; the first
// 8 give 0x41, "A", and the last 4 are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeBase64,
    ::testing::Values(DecodeCase{"QUJD", "ABC"}, DecodeCase{"QU JD\n", "ABC"},
                      DecodeCase{"\tQ\r\nU J\nD ", "ABC"}, DecodeCase{"QUI=", "AB"},
                      DecodeCase{"QUI", "AB"}, DecodeCase{"QQ==", "A"}, DecodeCase{"QQ", "A"},
                      DecodeCase{"Q", ""}, DecodeCase{"QUJDQ", "ABC"}, DecodeCase{"QUJD=!!", "ABC"},
                      DecodeCase{"QUJD=\xff_-", "ABC"}, DecodeCase{"=QUJD", ""},
                      DecodeCase{"QU=JD", "A"}, DecodeCase{"QUJD_", std::nullopt},
                      DecodeCase{"QUJD-", std::nullopt}, DecodeCase{"QU\xc3\xa9JD", std::nullopt},
                      DecodeCase{"QUJ\x80", std::nullopt}, DecodeCase{"QUJD\v", std::nullopt},
                      DecodeCase{"QUJDQUJD!", std::nullopt}, DecodeCase{"", ""},
                      DecodeCase{" \n\t\r", ""}, DecodeCase{"+/+/", "\xfb\xff\xbf"},
                      DecodeCase{"AAAA", std::string(3, '\0')},
                      DecodeCase{"////////", std::string(6, '\xff')}),
    velmo::testing::ReadableParamName());

// The bit-accumulator rule spelled out one character at a time, to check the group-wise path.
std::optional<std::string> reference_decode(std::string_view text) {
  std::string out;
  // Unsigned, so that old bits fall off the top on each shift; the bytes they belonged to have
  // already been taken.
  unsigned bits = 0;
  int count = 0;
  for (char ch : text) {
    int v = -1;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9')
      v = ch - '0' + 52;
    else if (ch == '+')
      v = 62;
    else if (ch == '/')
      v = 63;
    else if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r')
      continue;
    else if (ch == '=')
      break;
    else
      return std::nullopt;
    bits = (bits << 6) | unsigned(v);
    count += 6;
    // At most one byte is ready per character, because count is below 8 before the 6 new bits
    // arrive. For "QUI" the count goes 6, then 12 to 4 with "A" taken out, then 10 to 2 with "B"
    // taken out.
    if (count >= 8) {
      count -= 8;
      out += char((bits >> count) & 0xff);
    }
  }
  // Fewer than 8 bits may be left, and they are dropped without a check, so a lone "Q" gives an
  // empty string and not an error.
  return out;
}

TEST(DecodeBase64Random, MatchesTheCharacterRuleOnMixedText) {
  std::mt19937 random(12345);
  // The alphabet stands here twice to make white space rarer: 4 characters in 132 instead of 4 in
  // 68.
  const std::string pool =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
      " \n\t\r";
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 64, 'A');
    for (char& ch : text)
      ch = pool[random() % pool.size()];
    // Now and then a closing "=" or a stray character somewhere.
    if (round % 7 == 0 && !text.empty())
      text[random() % text.size()] = '=';
    if (round % 11 == 0 && !text.empty())
      text[random() % text.size()] = "_-!\x80\xff"[random() % 5];
    auto expected = reference_decode(text);
    auto decoded = decode_base64(text);
    // Agreement on acceptance comes first; after it, testing expected alone is enough to read both
    // values.
    ASSERT_EQ(decoded.has_value(), expected.has_value()) << text;
    if (expected) {
      ASSERT_EQ(*decoded, *expected) << text;
    }
  }
}

// Long runs of alphabet characters take the block path; every byte value must be told apart
// there exactly as one at a time, wherever it stands in a block.
TEST(DecodeBase64Random, TellsEveryByteApartInsideLongRuns) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(2024);
  std::string run(200, 'A');
  for (char& ch : run)
    ch = alphabet[random() % alphabet.size()];
  // The untouched run has to agree before single bytes are swapped in it. Its 200 characters are
  // 1200 bits, exactly 150 bytes with no remainder.
  ASSERT_EQ(decode_base64(run).value(), reference_decode(run).value());
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{77},
                           static_cast<std::size_t>(random() % 200)}) {
      std::string text = run;
      // When the byte is "=", both decoders must stop there: at position 77 that leaves 77
      // characters, 462 bits, 57 bytes.
      text[at] = static_cast<char>(byte);
      auto expected = reference_decode(text);
      auto decoded = decode_base64(text);
      ASSERT_EQ(decoded.has_value(), expected.has_value()) << byte << " at " << at;
      if (expected) {
        ASSERT_EQ(*decoded, *expected) << byte << " at " << at;
      }
    }
  }
}

TEST(DecodeBase64Random, MatchesTheCharacterRuleOnLongRunsWithSparseWhiteSpace) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Six of the nine entries are white space, so many texts get through with gaps in them, while
  // "=" and the two bad characters also turn up.
  const std::string rare = " \n\t\r\n\n=_\x80";
  std::mt19937 random(77);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 400, 'A');
    for (char& ch : text) {
      ch = random() % 40 == 0 ? rare[random() % rare.size()] : alphabet[random() % 64];
    }
    auto expected = reference_decode(text);
    auto decoded = decode_base64(text);
    ASSERT_EQ(decoded.has_value(), expected.has_value()) << text;
    if (expected) {
      ASSERT_EQ(*decoded, *expected) << text;
    }
  }
}

TEST(DecodeBase64Random, RoundTripsEncodedBytesWithLineBreaks) {
  std::mt19937 random(7);
  // Sizes 1, 2 and 3 cover the three possible remainders of a group, and 57 bytes fill one line of
  // 76 characters exactly.
  for (std::size_t size : {1u, 2u, 3u, 57u, 1000u, 65537u}) {
    std::string bytes(size, '\0');
    for (char& b : bytes)
      b = static_cast<char>(random());
    std::string encoded = testing::encode_base64(bytes);
    std::string text;
    // Breaks go between lines, with none after the last; append cuts the final piece to what is
    // left.
    for (std::size_t at = 0; at < encoded.size(); at += 76) {
      if (at > 0)
        text += '\n';
      text.append(encoded, at, 76);
    }
    auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes) << size;
  }
}

TEST(DecodeBase64, ReservesOnlyTheStatedRoom) {
  // The three values fit three bytes per whole group of four, plus three more: 7 characters hold
  // one group, so 3 + 3 = 6.
  EXPECT_EQ(decoded_capacity(0), 3u);
  EXPECT_EQ(decoded_capacity(7), 6u);
  EXPECT_EQ(decoded_capacity(8), 9u);
  std::string text(4000, 'Q');
  auto decoded = decode_base64(text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 3000u);
}

}  // namespace
}  // namespace velmo::update

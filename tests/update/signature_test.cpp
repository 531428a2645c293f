/*
 * Checks that an installer is accepted only with a matching minisign signature, and that each kind
 * of refusal gives its own error text. The fixture makes a random installer and two keys; tests
 * sign it, alter the bytes, the key or the signature text, and pass all three to one helper that
 * verifies through a real file. Later tests leave the test keys aside: one parses a fixed key
 * file, and one compares against the minisign program.
 */
#include "update/signature.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "test_support.hpp"
#include "update/update_folder.hpp"

namespace velmo::update {
namespace {

namespace fs = std::filesystem;

class SignatureTest : public testing::FreshTempDir {
 protected:
  void SetUp() override {
    FreshTempDir::SetUp();
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(99);
    installer_.resize(300000);
    for (char& b : installer_)
      b = static_cast<char>(random());
  }

  // Stores the bytes as pkg.deb in the update folder and verifies the opened file, returning the
  // trusted comment or the error. It can be called many times in one test, as each call writes the
  // file anew. The checks inside are EXPECT because ASSERT can't be used in a function that
  // returns a value.
  Result<std::string> verify_bytes(std::string_view bytes, std::string_view key,
                                   const std::optional<std::string>& signature) {
    auto dir = UpdateFolder::create(folder());
    EXPECT_TRUE(dir);
    testing::write_file(folder() / "pkg.deb", bytes);
    auto file = dir->open_for_reading("pkg.deb");
    EXPECT_TRUE(file);
    return verify_installer(key, signature, *file, bytes.size());
  }

  std::string installer_;
  testing::TestKey key_;
  // Signs correctly but doesn't match key_, so its signatures are well formed and still have to be
  // refused.
  testing::TestKey other_key_;
};

TEST_F(SignatureTest, AcceptsPlainAndPrehashedSignaturesWithEitherKeyForm) {
  for (bool prehashed : {false, true}) {
    std::string signature = key_.sign(installer_, prehashed, "file:pkg.deb version:1.2.0 x:y");
    // The key may be the whole file with its comment line, the bare key line, or that line with a
    // Windows line end.
    for (const std::string& key :
         {key_.public_key_file(), key_.public_key_line(), key_.public_key_line() + "\r\n"}) {
      auto verified = verify_bytes(installer_, key, signature);
      ASSERT_TRUE(verified) << verified.error() << " prehashed=" << prehashed;
      // The comment comes back as it was signed, for the metadata check.
      EXPECT_EQ(*verified, "file:pkg.deb version:1.2.0 x:y");
    }
  }
}

TEST_F(SignatureTest, AcceptsSignaturesWithWindowsLineEnds) {
  // The trusted comment is itself signed, so a carriage return left at its end would make the
  // check fail. Only the line ends change here, not the signed content.
  std::string signature = key_.sign(installer_, true);
  std::string crlf;
  for (char c : signature) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  EXPECT_TRUE(verify_bytes(installer_, key_.public_key_file(), crlf));
}

// One way to spoil a signature. The error holds only the part after the common prefix, which the
// loop adds.
struct Failure {
  const char* what;
  std::function<std::string(const std::string& good)> signature;  // from the good text
  const char* error;
};

// Rebuilds the text with one line swapped. The index counts from zero and must name an existing
// line. Text after the last newline is dropped, so the input has to end with one.
std::string replace_line(const std::string& text, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines[index] = line;
  std::string out;
  for (const std::string& l : lines)
    out += l + "\n";
  return out;
}

// Returns a line without its newline, counting from zero. The text must hold at least index
// newlines: a failed find gives npos, and adding 1 wraps to 0, back to the first line.
std::string line_of(const std::string& text, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i)
    start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST_F(SignatureTest, FailsClosedOnEveryMalformedOrForeignSignature) {
  const std::string good = key_.sign(installer_, true);
  const std::string foreign = other_key_.sign(installer_, true);
  const std::string plain = key_.sign(installer_, false);
  // Each row spoils one thing, so its error shows which check caught it. The short signature line
  // keeps 96 characters, which is still valid base64 but decodes to 72 bytes instead of 74. In the
  // last two rows the file signature still holds; they fail on the global signature, which covers
  // that signature and the trusted comment together.
  const Failure failures[] = {
      {"empty", [](const std::string&) { return std::string(); }, "no signature"},
      {"blank", [](const std::string&) { return std::string(" \n\r\n"); }, "no signature"},
      {"another key", [&](const std::string&) { return foreign; }, "signed by another key"},
      {"only three lines",
       [](const std::string& g) { return g.substr(0, g.rfind('\n', g.size() - 2) + 1); },
       "malformed signature"},
      {"five lines", [](const std::string& g) { return g + "extra\n"; }, "malformed signature"},
      {"no untrusted comment",
       [](const std::string& g) { return replace_line(g, 0, "comment: x"); },
       "malformed signature"},
      {"no trusted comment prefix",
       [](const std::string& g) { return replace_line(g, 2, "trusted: x"); },
       "malformed signature"},
      {"signature line not base64",
       [](const std::string& g) { return replace_line(g, 1, "not*base64"); },
       "malformed signature"},
      {"signature line too short",
       [](const std::string& g) { return replace_line(g, 1, line_of(g, 1).substr(0, 96)); },
       "malformed signature"},
      {"global signature missing padding",
       [](const std::string& g) {
         // A 64-byte signature encodes to 86 characters and "==", so cutting two characters
         // removes the padding and no data.
         std::string l = line_of(g, 3);
         return replace_line(g, 3, l.substr(0, l.size() - 2));
       },
       "malformed signature"},
      {"public key given as signature", [&](const std::string&) { return key_.public_key_file(); },
       "malformed signature"},
      {"unknown algorithm",
       [](const std::string& g) {
         std::string l = line_of(g, 1);
         // The second base64 character holds the high half of the second byte. Going from U (20)
         // to V (21) turns 0x44, "D", into 0x54, "T", so the marker reads "ET".
         l[1] = 'V';  // "RUQ..." ("ED") becomes "RVQ..."
         return replace_line(g, 1, l);
       },
       "unsupported signature algorithm"},
      {"prehashed marked as plain",
       [](const std::string& g) {
         std::string l = line_of(g, 1);
         // W is 22, which makes the second byte 0x64, "d". The marker is a known one, but the
         // signature was made over the hash and is now checked against the file's own bytes.
         l[1] = 'W';  // "ED" -> "Ed"
         return replace_line(g, 1, l);
       },
       "bad signature"},
      {"plain marked as prehashed",
       [&](const std::string&) {
         std::string l = line_of(plain, 1);
         l[1] = 'U';  // "Ed" -> "ED"
         return replace_line(plain, 1, l);
       },
       "bad signature"},
      {"trusted comment changed",
       [](const std::string& g) { return replace_line(g, 2, "trusted comment: timestamp:1"); },
       "bad trusted comment"},
      {"global signature of another signature",
       [&](const std::string& g) { return replace_line(g, 3, line_of(plain, 3)); },
       "bad trusted comment"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    auto verified = verify_bytes(installer_, key_.public_key_file(), f.signature(good));
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), std::string("installer failed verification: ") + f.error);
  }
  // A signature that is absent altogether gives the same error as an empty one.
  auto none = verify_bytes(installer_, key_.public_key_file(), std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "installer failed verification: no signature");
}

TEST_F(SignatureTest, OneChangedByteFailsBothForms) {
  for (bool prehashed : {false, true}) {
    std::string signature = key_.sign(installer_, prehashed);
    // The first, middle and last bytes show that the whole file counts, not just a part of it.
    for (std::size_t at : {std::size_t{0}, installer_.size() / 2, installer_.size() - 1}) {
      std::string changed = installer_;
      // Flipping a bit always gives a different byte, whereas writing a fixed value could happen
      // to match the random one.
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      auto verified = verify_bytes(changed, key_.public_key_file(), signature);
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error(), "installer failed verification: bad signature");
    }
    // The helper passes the longer size too, so the added byte is part of what gets verified.
    auto longer = verify_bytes(installer_ + "x", key_.public_key_file(), signature);
    ASSERT_FALSE(longer);
    EXPECT_EQ(longer.error(), "installer failed verification: bad signature");
  }
}

TEST_F(SignatureTest, AMissingOrBrokenConfiguredKeyRefusesEverything) {
  std::string signature = key_.sign(installer_, true);
  // The signature is good throughout, so only the key can cause the refusal. A key is 42 bytes, or
  // 56 base64 characters without padding, so adding "AAAA" stays valid base64 and fails by length.
  // The last row has the right length, 2 + 40 bytes, and fails by its marker.
  const std::pair<std::string, std::string> keys[] = {
      {"", "no public key configured"},
      {" \n", "no public key configured"},
      {"RWQ", "malformed public key"},
      {"untrusted comment: x\n", "malformed public key"},
      {"untrusted comment: x\n" + key_.public_key_line() + "\nmore\n", "malformed public key"},
      {key_.public_key_line() + "AAAA", "malformed public key"},
      // A well-formed key of another algorithm.
      {testing::encode_base64("Xx" + std::string(40, 'k')), "malformed public key"},
  };
  for (const auto& [key, error] : keys) {
    auto verified = verify_bytes(installer_, key, signature);
    ASSERT_FALSE(verified) << key;
    EXPECT_EQ(verified.error(), "installer failed verification: " + error);
  }
}

TEST_F(SignatureTest, ParsesTheKeyIdOfTheKeyFile) {
  // "RWS5" decodes to "E", "d" and 0xB9, so the id begins at the third byte, right after the
  // algorithm marker.
  auto key = parse_public_key(
      "untrusted comment: minisign public key 93DF22E6259C24B9\n"
      "RWS5JJwl5iLfkzEak3uBAtQJOR1AEDxc7Spmi0nHw2Hph4JReRiPquZb\n");
  ASSERT_TRUE(key) << key.error();
  // minisign shows the id's bytes in reverse order.
  const std::array<std::uint8_t, 8> id{0xB9, 0x24, 0x9C, 0x25, 0xE6, 0x22, 0xDF, 0x93};
  EXPECT_EQ(key->key_id, id);
}

// Signatures made by the minisign program itself, when it is installed.
TEST_F(SignatureTest, AcceptsWhatMinisignSignsAndRefusesItsOtherKeys) {
  // The shell returns zero only if it finds the program; otherwise the test is skipped rather than
  // failed.
  if (std::system("command -v minisign >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no minisign";
  fs::path work = temp() / "minisign";
  fs::create_directory(work);
  testing::write_file(work / "pkg.deb", installer_);
  // Runs minisign inside the work folder, so the arguments can use bare file names, and returns
  // zero on success.
  auto run = [&](const std::string& arguments) {
    std::string command =
        "cd '" + work.string() + "' && minisign " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
  };
  // The -W option makes keys without a password, so no prompt can stall the test.
  ASSERT_EQ(run("-G -W -p a.pub -s a.key"), 0);
  ASSERT_EQ(run("-G -W -p b.pub -s b.key"), 0);
  ASSERT_EQ(run("-S -s a.key -m pkg.deb -x hashed.minisig -t 'release 1.2'"), 0);
  // The -l option asks for the legacy form, which signs the file itself and not its hash, so both
  // forms are covered.
  ASSERT_EQ(run("-S -l -s a.key -m pkg.deb -x plain.minisig"), 0);
  ASSERT_EQ(run("-S -s b.key -m pkg.deb -x foreign.minisig"), 0);

  std::string key_a = testing::read_file(work / "a.pub");
  for (const char* name : {"hashed.minisig", "plain.minisig"}) {
    auto verified = verify_bytes(installer_, key_a, testing::read_file(work / name));
    EXPECT_TRUE(verified) << name << ": " << verified.error();
  }
  auto foreign = verify_bytes(installer_, key_a, testing::read_file(work / "foreign.minisig"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "installer failed verification: signed by another key");
  std::string changed = installer_;
  // Flips one bit inside the file, leaving its length and the signature as they were.
  changed[1234] ^= 0x20;
  auto tampered = verify_bytes(changed, key_a, testing::read_file(work / "hashed.minisig"));
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error(), "installer failed verification: bad signature");
}

}  // namespace
}  // namespace velmo::update

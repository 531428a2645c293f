/*
 * Compiles resource scripts and checks the binary result against expected values, down to single
 * bytes. Each fixture compiles its script afresh in SetUp, so tests share no resources. From there
 * a test looks up a resource by numeric type and name, then decodes its raw bytes with the
 * little-endian readers or walks the parsed version tree. The version tests run once per script
 * variant; the icon, manifest and inventory tests use the default script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "expected_resources.hpp"
#include "res_reader.hpp"
#include "support/temp_dir.hpp"
#include "windres.hpp"

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kRtManifest = 24;
constexpr std::uint16_t kEnglishUs = 1033;

// Low byte first: B0 04 reads as 0x04B0. The access through at() is bounds-checked, so a truncated
// resource raises an exception instead of reading past the end.
std::uint16_t le16(const Bytes& d, std::size_t at) {
  return static_cast<std::uint16_t>(d.at(at) | (d.at(at + 1) << 8));
}
std::uint32_t le32(const Bytes& d, std::size_t at) {
  // The high half is widened before the shift, because a 16-bit value promotes to signed int and
  // 0xFEEF << 16 would not fit in it. Bytes BD 04 EF FE give 0xFEEF04BD.
  return le16(d, at) | (static_cast<std::uint32_t>(le16(d, at + 2)) << 16);
}

// Compiles the script in a fresh directory and reads the resources back.
std::vector<Resource> compile(const char* rc) {
  // The temporary directory object lives until the end of this statement, so it outlasts the
  // compilation; the result is held in memory.
  Result<Bytes> res = compile_resource_script(rc, velmo::testing::TempDir().path());
  if (!res) {
    ADD_FAILURE() << res.error();
    // ADD_FAILURE does not stop the test, and ASSERT macros cannot be used in a function that
    // returns a value. Callers must therefore stop on the empty list, or on the null that find()
    // returns for it.
    return {};
  }
  Result<std::vector<Resource>> resources = read_res(*res);
  if (!resources) {
    ADD_FAILURE() << "cannot read the compiled resources: " << resources.error();
    return {};
  }
  return *resources;
}

// The result points into `all`, so the vector must outlive it and stay unmodified; do not pass a
// temporary. The language is not compared, and the first match wins.
const Resource* find(const std::vector<Resource>& all, std::uint16_t type, std::uint16_t name) {
  const auto it = std::find_if(all.begin(), all.end(), [&](const Resource& r) {
    return r.type == ResourceId{type} && r.name == ResourceId{name};
  });
  return it == all.end() ? nullptr : &*it;
}

// Looks at direct children only, with an exact, case-sensitive key. The pointer belongs to
// `node`'s tree; null means no such key.
const VersionNode* child(const VersionNode& node, const std::u16string& key) {
  for (const VersionNode& c : node.children) {
    if (c.key == key) {
      return &c;
    }
  }
  return nullptr;
}

// The version appears twice, as text for the string table and as numbers for the fixed fields, so
// both encodings are checked independently. Keep the two in step when changing one.
struct Variant {
  const char* name;
  const char* rc;
  const char* version;
  std::uint16_t major, minor, patch;
  const char* publisher;
  const char* copyright;
};

// `name` becomes the suffix of the generated test names, so it must be unique and made of letters,
// digits or underscores.
const Variant kVariants[] = {
    {"Default", expected::kDefaultRc, "1.0.0", 1, 0, 0, expected::kDefaultPublisher,
     expected::kDefaultCopyright},
    {"Escaped", expected::kOddRc, expected::kOddVersion, 2, 5, 13, expected::kOddPublisher,
     expected::kOddCopyright},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Variant's namespace.
// Without it, failures would show the struct as raw bytes.
void PrintTo(const Variant& variant, std::ostream* out) {
  *out << variant.name;
}

class VersionResourceTest : public ::testing::TestWithParam<Variant> {
 protected:
  // A fatal assertion here keeps the test body from running, so the tests can rely on a parsed
  // `root_`.
  void SetUp() override {
    resources_ = compile(GetParam().rc);
    ASSERT_FALSE(resources_.empty());
    const Resource* version = find(resources_, kRtVersion, 1);
    ASSERT_NE(version, nullptr) << "no version resource with id 1";
    EXPECT_EQ(version->language, kEnglishUs);
    Result<VersionNode> root = read_version_node(version->data);
    ASSERT_TRUE(root.has_value()) << root.error();
    root_ = *root;
  }

  std::vector<Resource> resources_;
  VersionNode root_;
};

TEST_P(VersionResourceTest, HasOneVersionResourceInEnglish) {
  const auto versions = std::count_if(resources_.begin(), resources_.end(), [](const Resource& r) {
    return r.type == ResourceId{kRtVersion};
  });
  EXPECT_EQ(versions, 1);
}

TEST_P(VersionResourceTest, FixedFieldsHoldTheVersionAndFlags) {
  EXPECT_EQ(root_.key, u"VS_VERSION_INFO");
  EXPECT_EQ(root_.type, 0);
  const Bytes& fixed = root_.value;
  // Thirteen fields of four bytes each. This is fatal because the loop below reads up to offset
  // 52.
  ASSERT_EQ(fixed.size(), 52u);
  const Variant& v = GetParam();
  // Two 16-bit parts share each word: 2.5.13 gives ms 0x00020005 and ls 0x000D0000, the fourth
  // part of the version being zero.
  const std::uint32_t ms = (std::uint32_t{v.major} << 16) | v.minor;
  const std::uint32_t ls = std::uint32_t{v.patch} << 16;
  const struct {
    const char* field;
    std::size_t offset;
    std::uint32_t value;
  } fields[] = {
      {"signature", 0, 0xFEEF04BD},
      {"struct version", 4, 0x00010000},
      {"file version MS", 8, ms},
      {"file version LS", 12, ls},
      {"product version MS", 16, ms},
      {"product version LS", 20, ls},
      {"flags mask", 24, 0x3F},
      {"flags", 28, 0},
      {"OS", 32, 0x40004},
      {"file type", 36, 1},
      {"file subtype", 40, 0},
      {"file date MS", 44, 0},
      {"file date LS", 48, 0},
  };
  for (const auto& f : fields) {
    EXPECT_EQ(le32(fixed, f.offset), f.value) << f.field;
  }
}

TEST_P(VersionResourceTest, StringTableHoldsExactlyTheSixStrings) {
  const VersionNode* info = child(root_, u"StringFileInfo");
  ASSERT_NE(info, nullptr);
  // Must be fatal, since children[0] is read next.
  ASSERT_EQ(info->children.size(), 1u);
  const VersionNode& table = info->children[0];
  // Eight hex digits: language 0000, then code page 04b0 (1200, UTF-16). The Translation value
  // must name the same pair.
  EXPECT_EQ(table.key, u"000004b0");

  std::map<std::string, std::string> strings;
  for (const VersionNode& entry : table.children) {
    EXPECT_EQ(entry.type, 1) << to_utf8(entry.key);
    std::u16string value = utf16_from_le(entry.value);
    // Each value is stored with one terminating null character.
    ASSERT_FALSE(value.empty()) << to_utf8(entry.key);
    EXPECT_EQ(value.back(), u'\0') << to_utf8(entry.key);
    value.pop_back();
    // With the terminator removed, another null would mean padding or a second terminator was
    // counted in the value.
    EXPECT_EQ(value.find(u'\0'), std::u16string::npos) << to_utf8(entry.key);
    strings[to_utf8(entry.key)] = to_utf8(value);
  }
  const Variant& v = GetParam();
  const std::map<std::string, std::string> wanted = {
      {"CompanyName", v.publisher},    {"FileDescription", "Velmo-wallet"},
      {"FileVersion", v.version},      {"LegalCopyright", v.copyright},
      {"ProductName", "Velmo-wallet"}, {"ProductVersion", v.version},
  };
  EXPECT_EQ(strings, wanted);
  // The map merges repeated keys, so only this count exposes a duplicated entry.
  EXPECT_EQ(table.children.size(), 6u);
}

TEST_P(VersionResourceTest, TranslationIsNeutralLanguageWithUtf16) {
  const VersionNode* vars = child(root_, u"VarFileInfo");
  ASSERT_NE(vars, nullptr);
  ASSERT_EQ(vars->children.size(), 1u);
  const VersionNode& translation = vars->children[0];
  EXPECT_EQ(translation.key, u"Translation");
  EXPECT_EQ(translation.type, 0);
  // Two little-endian words, 0x0000 and 0x04B0, matching the string table's key.
  EXPECT_EQ(translation.value, Bytes({0x00, 0x00, 0xB0, 0x04}));
}

INSTANTIATE_TEST_SUITE_P(Variants, VersionResourceTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// The copyright line must reach the resource as UTF-16 text, not as UTF-8 bytes widened one
// by one; so look for Arabic-script code units directly.
TEST(CopyrightLine, ArrivesAsPersianUtf16) {
  const std::vector<Resource> resources = compile(expected::kDefaultRc);
  const Resource* version = find(resources, kRtVersion, 1);
  ASSERT_NE(version, nullptr);
  // Decodes the whole block flat, headers included, so this check does not depend on the version
  // tree parser.
  const std::u16string all = utf16_from_le(version->data);
  const std::size_t key = all.find(u"LegalCopyright");
  ASSERT_NE(key, std::u16string::npos);
  const std::u16string after = all.substr(key);
  EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                          [](char16_t c) { return c >= 0x0600 && c <= 0x06FF; }));
  EXPECT_NE(after.find(u"\u00A9"), std::u16string::npos);  // the copyright sign
  // A sign-extended byte such as 0xD8 would show up as 0xFFD8.
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](char16_t c) { return c >= 0xFF00; }), 0)
      << "UTF-8 bytes were sign-extended instead of decoded";
}

class ExecutableResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ = compile(expected::kDefaultRc);
    ASSERT_FALSE(resources_.empty());
  }
  std::vector<Resource> resources_;
};

TEST_F(ExecutableResourcesTest, HoldsOnlyIconsVersionAndManifestInEnglish) {
  std::vector<std::tuple<std::uint16_t, std::uint16_t>> ids;
  for (const Resource& r : resources_) {
    ASSERT_TRUE(std::holds_alternative<std::uint16_t>(r.type));
    ASSERT_TRUE(std::holds_alternative<std::uint16_t>(r.name));
    EXPECT_EQ(r.language, kEnglishUs);
    ids.emplace_back(std::get<std::uint16_t>(r.type), std::get<std::uint16_t>(r.name));
  }
  // Sorting makes the comparison independent of the order in the compiled output, while duplicates
  // still count.
  std::sort(ids.begin(), ids.end());
  const std::vector<std::tuple<std::uint16_t, std::uint16_t>> wanted = {
      {kRtIcon, 1}, {kRtIcon, 2},          {kRtIcon, 3},    {kRtIcon, 4},     {kRtIcon, 5},
      {kRtIcon, 6}, {kRtGroupIcon, 32512}, {kRtVersion, 1}, {kRtManifest, 1},
  };
  EXPECT_EQ(ids, wanted);
}

TEST_F(ExecutableResourcesTest, IconGroupListsSixImagesOf32BitsInOrder) {
  const Resource* group = find(resources_, kRtGroupIcon, 32512);
  ASSERT_NE(group, nullptr);
  const Bytes& g = group->data;
  // A 6-byte header plus six 14-byte entries, 90 bytes. An ICO entry takes 16 bytes instead: it
  // ends in a 4-byte file offset where the group has a 2-byte icon id.
  ASSERT_EQ(g.size(), 6u + 6 * 14);
  EXPECT_EQ(le16(g, 0), 0);
  EXPECT_EQ(le16(g, 2), 1);
  EXPECT_EQ(le16(g, 4), 6);

  const Bytes ico = read_bytes(expected::kIconIco);
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("image " + std::to_string(i + 1));
    const std::size_t e = 6 + 14 * i;
    // The dimension is a single byte, so 256 is stored as 0.
    EXPECT_EQ(g[e] == 0 ? 256u : g[e], sizes[i]);
    EXPECT_EQ(g[e + 1] == 0 ? 256u : g[e + 1], sizes[i]);
    EXPECT_EQ(le16(g, e + 4), 1);   // planes
    EXPECT_EQ(le16(g, e + 6), 32);  // bits per pixel
    const std::uint16_t id = le16(g, e + 12);
    EXPECT_EQ(id, i + 1);
    const Resource* image = find(resources_, kRtIcon, id);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(le32(g, e + 8), image->data.size());
    // The image is the ICO's own entry, byte for byte.
    const std::size_t d = 6 + 16 * i;
    const std::uint32_t size = le32(ico, d + 8);
    const std::uint32_t offset = le32(ico, d + 12);
    // Widened before adding so that, with a 64-bit size_t, a huge offset cannot wrap around and
    // pass. It must hold before the iterators below are formed.
    ASSERT_LE(std::size_t{offset} + size, ico.size());
    EXPECT_TRUE(std::equal(image->data.begin(), image->data.end(), ico.begin() + offset,
                           ico.begin() + offset + size) &&
                image->data.size() == size);
  }
}

TEST_F(ExecutableResourcesTest, ManifestOnlyDeclaresCommonControls6) {
  const Resource* manifest = find(resources_, kRtManifest, 1);
  ASSERT_NE(manifest, nullptr);
  // Ties the resource to the source file byte for byte; the checks below then examine what that
  // text declares.
  EXPECT_EQ(manifest->data, read_bytes(expected::kManifest));
  const std::string text(manifest->data.begin(), manifest->data.end());

  const std::regex identity(R"(<assemblyIdentity\s([^>]*)/>)");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, identity)) << text;
  std::map<std::string, std::string> attributes;
  // A named copy, because the regex iterators keep pointing into this string while the loop runs.
  const std::string inner = found[1].str();
  // The custom delimiter is needed because the pattern itself contains )" and would end a plain
  // raw string early.
  const std::regex attribute(R"re(([A-Za-z]+)="([^"]*)")re");
  for (auto it = std::sregex_iterator(inner.begin(), inner.end(), attribute);
       it != std::sregex_iterator(); ++it) {
    attributes[(*it)[1].str()] = (*it)[2].str();
  }
  const std::map<std::string, std::string> wanted = {
      {"type", "win32"},
      {"name", "Microsoft.Windows.Common-Controls"},
      {"version", "6.0.0.0"},
      {"processorArchitecture", "*"},
      {"publicKeyToken", "6595b64144ccf1df"},
      {"language", "*"},
  };
  // Whole-map equality also rejects additional attributes.
  EXPECT_EQ(attributes, wanted);

  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  // The regex search stops at the first identity, so this proves there is no second one.
  EXPECT_EQ(count("<assemblyIdentity"), 1u);
  EXPECT_EQ(count("<dependency>"), 1u);
  // Plain substring counts: these words may not appear anywhere in the manifest, not even inside a
  // comment or an attribute value.
  for (const char* absent : {"trustInfo", "requestedExecutionLevel", "dpiAware", "dpiAwareness",
                             "application", "compatibility"}) {
    EXPECT_EQ(count(absent), 0u) << absent;
  }
}

}  // namespace
}  // namespace velmo::test

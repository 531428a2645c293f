// Reads the resources back from the built probe: the PE header's subsystem, the version
// resource through the system's version API, the manifest and the icon group.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expected_pe.hpp"
#include "support/windows/test_files.hpp"

namespace {

using velmo::testing::build_file;

// Set during static initialization, before any test runs, and shared by the whole fixture.
const std::filesystem::path kProbe = build_file(VELMO_RESOURCE_PROBE);

// Binary mode keeps line endings as they are, which the byte-for-byte comparisons below depend on.
// A file that can't be opened reads as an empty string.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// u8string may yield char8_t characters, which don't convert to std::string, so they are copied
// one by one.
std::string utf8(const wchar_t* wide) {
  auto text = std::filesystem::path(wide).u8string();
  return std::string(text.begin(), text.end());
}

// Maps the probe afresh for each test and lets the tests fetch raw resources from it by name and
// type.
class PeResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded as data only: none of the probe's code runs and its imports aren't resolved, but its
    // resources can be found.
    module_ = LoadLibraryExW(kProbe.c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << kProbe.string();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp has failed, and then there is no module to
    // free.
    if (module_)
      FreeLibrary(module_);
  }

  // Copies the bytes out, so the result outlives the module. A resource that isn't found and one
  // with no bytes both give an empty string, so callers check for emptiness first.
  std::string resource(LPCWSTR name, LPCWSTR type) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr)
      return {};
    HGLOBAL loaded = LoadResource(module_, found);
    auto* bytes = static_cast<const char*>(LockResource(loaded));
    // The explicit size keeps zero bytes inside binary resources.
    return bytes ? std::string(bytes, SizeofResource(module_, found)) : std::string();
  }

  HMODULE module_ = nullptr;
};

TEST_F(PeResources, IsAProgramOfTheGuiSubsystem) {
  std::string file = read_all(kProbe);
  ASSERT_GT(file.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  // Copied rather than cast, because the string's buffer promises no alignment for these
  // structures.
  std::memcpy(&dos, file.data(), sizeof dos);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  ASSERT_GT(file.size(), dos.e_lfanew + sizeof(IMAGE_NT_HEADERS64));
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, file.data() + dos.e_lfanew, sizeof nt);
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  // Confirms the 64-bit layout that the copy above assumed, before the optional header is relied
  // on.
  ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST_F(PeResources, VersionResourceHoldsTheIdentity) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(kProbe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(kProbe.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  // The high word is the major number and the low word the minor one, so 0x00010000 is 1.0; the
  // zero below it completes 1.0.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 0x40004u);
  EXPECT_EQ(fixed->dwFileType, 1u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_EQ(length, 4u);
  // These two words, in hex, form the table name 000004b0 that string_value looks in.
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04B0);

  // Returns a visible marker for an absent string, so a failure tells it apart from one that is
  // present but empty.
  auto string_value = [&](const wchar_t* name) {
    std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    wchar_t* value = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars))
      return std::string("(missing)");
    return utf8(value);
  };
  EXPECT_EQ(string_value(L"CompanyName"), velmo::test::expected::kPublisher);
  EXPECT_EQ(string_value(L"FileDescription"), "Velmo-wallet");
  EXPECT_EQ(string_value(L"FileVersion"), velmo::test::expected::kVersion);
  EXPECT_EQ(string_value(L"LegalCopyright"), velmo::test::expected::kCopyright);
  EXPECT_EQ(string_value(L"ProductName"), "Velmo-wallet");
  EXPECT_EQ(string_value(L"ProductVersion"), velmo::test::expected::kVersion);
}

TEST_F(PeResources, ManifestIsTheProjectsManifest) {
  std::string manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  // Without this, a missing resource and an unreadable manifest file would both be empty and
  // compare equal.
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(manifest, read_all(build_file(velmo::test::expected::kManifest)));
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

#pragma pack(push, 2)
// One image's record in the icon group, 14 bytes long. Packing to 2 is needed because default
// alignment would pad the structure to 16 bytes, and every record after the first would be read
// from the wrong place.
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colors;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(PeResources, IconGroupHoldsTheSixImagesOfTheIcoFile) {
  std::string group = resource(MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));
  ASSERT_GE(group.size(), 6u);
  WORD header[3];
  std::memcpy(header, group.data(), sizeof header);
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(header[1], 1);  // icons
  ASSERT_EQ(header[2], 6);
  // A 6-byte header and six records: 6 + 6 * 14 = 90 bytes, with nothing left over. This also
  // keeps the copies in the loop within the group.
  ASSERT_EQ(group.size(), 6 + 6 * sizeof(GroupIconEntry));

  std::string ico = read_all(build_file(velmo::test::expected::kIconIco));
  const std::vector<int> sides{32, 16, 24, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    // A side of 256 doesn't fit in a byte and is stored as 0.
    int side = entry.width == 0 ? 256 : entry.width;
    EXPECT_EQ(side, sides[i]) << "image " << i;
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
    EXPECT_EQ(entry.id, i + 1);
    // The image itself, byte for byte the .ico file's.
    DWORD size = 0;
    DWORD offset = 0;
    // The .ico directory has 16-byte records, since it ends each with a 4-byte file offset instead
    // of the 2-byte id. The size is at 8 and the offset at 12, so for image 1 they are read at 30
    // and 34.
    std::memcpy(&size, ico.data() + 6 + i * 16 + 8, 4);
    std::memcpy(&offset, ico.data() + 6 + i * 16 + 12, 4);
    EXPECT_EQ(entry.bytes, size);
    EXPECT_EQ(resource(MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3)), ico.substr(offset, size))
        << "image " << i;
  }
}

}  // namespace

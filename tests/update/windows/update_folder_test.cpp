// The Update folder's rules on a real Windows file system (Wine's).

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/windows/test_files.hpp"
#include "update/update_folder.hpp"

namespace velmo::update {
namespace {

using velmo::testing::build_file;
using velmo::testing::TempDir;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::wstring current_user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = sizeof buffer;
  GetTokenInformation(token, TokenUser, buffer, size, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// The folder's owner and DACL in SDDL form.
std::wstring security_of(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"(unreadable)";
  }
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
      nullptr);
  std::wstring sddl = text ? text : L"";
  LocalFree(text);
  LocalFree(descriptor);
  return sddl;
}

// The SIDs that the DACL of an SDDL text allows anything, in SDDL form ("SY", "S-1-5-...").
std::vector<std::wstring> grantees(const std::wstring& sddl) {
  std::vector<std::wstring> sids;
  for (std::size_t at = sddl.find(L"(A;"); at != std::wstring::npos;
       at = sddl.find(L"(A;", at + 1)) {
    std::size_t end = sddl.find(L')', at);
    std::size_t last = sddl.rfind(L';', end);
    sids.push_back(sddl.substr(last + 1, end - last - 1));
  }
  return sids;
}

std::string narrow(const std::wstring& text) {
  return std::filesystem::path(text).string();
}

class UpdateFolderWindows : public ::testing::Test {
 protected:
  TempDir temp_;
  std::filesystem::path folder_path_ = temp_ / L"nested" / L"velmo-update";
};

TEST_F(UpdateFolderWindows, LivesInTheUsersTemporaryFolder) {
  wchar_t temp[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  auto path = update_folder_path();
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, std::filesystem::path(std::wstring(temp, length)) / L"velmo-update");
}

TEST_F(UpdateFolderWindows, IsCreatedForTheCurrentUserAlone) {
  auto folder = UpdateFolder::create(folder_path_);
  ASSERT_TRUE(folder.has_value()) << folder.error().text;
  std::wstring sid = current_user_sid();
  // Owner the user, and nobody else allowed in: on Windows the protected DACL holds the user
  // alone; Wine keeps no DACL of its own but maps it to Unix mode bits, and shows those as
  // the user plus SYSTEM.
  for (const auto& path : {folder_path_, folder_path_ / L"Setup.exe"}) {
    if (path != folder_path_) {
      ASSERT_TRUE(folder->create_file("Setup.exe").has_value());
    }
    std::wstring security = security_of(path);
    EXPECT_TRUE(security.starts_with(L"O:" + sid + L"D:")) << narrow(security);
    auto allowed = grantees(security);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), sid), allowed.end()) << narrow(security);
    for (const auto& grantee : allowed)
      EXPECT_TRUE(grantee == sid || grantee == L"SY") << narrow(security);
  }
}

TEST_F(UpdateFolderWindows, AnExistingFolderWithWiderRightsIsTightened) {
  std::filesystem::create_directories(folder_path_);
  PSECURITY_DESCRIPTOR wide = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;OICI;FA;;;WD)(A;OICI;FA;;;BU)", SDDL_REVISION_1, &wide, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(wide, &present, &dacl, &defaulted);
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(folder_path_.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(wide);
  if (security_of(folder_path_).find(L"(A;OICI;FA;;;WD)") == std::wstring::npos)
    GTEST_SKIP() << "this system does not keep a DACL as it was set (Wine maps it to mode bits)";

  auto folder = UpdateFolder::create(folder_path_);
  ASSERT_TRUE(folder.has_value()) << folder.error().text;
  std::wstring sid = current_user_sid();
  EXPECT_EQ(grantees(security_of(folder_path_)), std::vector<std::wstring>{sid})
      << narrow(security_of(folder_path_));
}

TEST_F(UpdateFolderWindows, RefusesAReparsePointAndANonFolder) {
  std::filesystem::path link = build_file(VELMO_REPARSE_FIXTURE) / L"link";
  // Where the system makes symbolic links (Windows), one made here; Wine 8 makes none, and the
  // build's Unix symbolic link stands in.
  TempDir own_link_place("velmo-link");
  std::filesystem::path own_link = own_link_place / L"link";
  if (CreateSymbolicLinkW(
          own_link.c_str(), temp_.path().c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      GetFileAttributesW(own_link.c_str()) != INVALID_FILE_ATTRIBUTES) {
    link = own_link;
  }
  ASSERT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
      << "the fixture is no reparse point";
  auto through_link = UpdateFolder::open(link);
  ASSERT_FALSE(through_link.has_value());
  EXPECT_EQ(through_link.error().text, "update folder is a reparse point");
  auto created_through_link = UpdateFolder::create(link);
  ASSERT_FALSE(created_through_link.has_value());
  EXPECT_EQ(created_through_link.error().text, "update folder is a reparse point");
  EXPECT_EQ(through_link.error().kind, FolderError::Kind::kRefused);

  std::filesystem::path file = temp_ / L"velmo-update";
  { std::ofstream(file) << "x"; }
  auto not_a_folder = UpdateFolder::create(file);
  ASSERT_FALSE(not_a_folder.has_value());
  EXPECT_EQ(not_a_folder.error().text, "update folder is not a directory");
}

TEST_F(UpdateFolderWindows, RefusesAFolderOwnedBySomeoneElse) {
  std::filesystem::create_directories(folder_path_);
  PSID administrators = nullptr;
  ConvertStringSidToSidW(L"S-1-5-32-544", &administrators);
  DWORD given =
      SetNamedSecurityInfoW(const_cast<wchar_t*>(folder_path_.c_str()), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION, administrators, nullptr, nullptr, nullptr);
  LocalFree(administrators);
  if (given != ERROR_SUCCESS || security_of(folder_path_).find(L"O:BA") == std::wstring::npos)
    GTEST_SKIP() << "this system does not let the folder be given away";
  auto folder = UpdateFolder::open(folder_path_);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().text, "update folder is not owned by the current user");
}

TEST_F(UpdateFolderWindows, AnEarlierFileIsReplacedByAFreshOneAndItsOtherLinkKept) {
  auto folder = UpdateFolder::create(folder_path_);
  ASSERT_TRUE(folder.has_value()) << folder.error().text;
  std::filesystem::path file = folder_path_ / L"Setup.exe";
  std::filesystem::path elsewhere = temp_ / L"elsewhere.exe";
  { std::ofstream(elsewhere) << "not the shell's"; }
  ASSERT_TRUE(CreateHardLinkW(file.c_str(), elsewhere.c_str(), nullptr));
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);

  ASSERT_TRUE(folder->create_file("Setup.exe").has_value());
  EXPECT_EQ(read_all(file), "");
  EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(read_all(elsewhere), "not the shell's");
}

TEST_F(UpdateFolderWindows, AppendsOnlyToAnExistingSingleLinkedFile) {
  auto folder = UpdateFolder::create(folder_path_);
  ASSERT_TRUE(folder.has_value()) << folder.error().text;
  auto created = folder->create_file("Setup.exe");
  ASSERT_TRUE(created.has_value());
  ASSERT_TRUE(folder->append("Setup.exe", *created, "AB").has_value());
  ASSERT_TRUE(folder->append("Setup.exe", *created, "C").has_value());
  EXPECT_EQ(read_all(folder_path_ / L"Setup.exe"), "ABC");

  auto missing = folder->append("other.exe", *created, "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
  EXPECT_FALSE(std::filesystem::exists(folder_path_ / L"other.exe"));

  ASSERT_TRUE(CreateHardLinkW((temp_ / L"second-name").c_str(),
                              (folder_path_ / L"Setup.exe").c_str(), nullptr));
  auto linked = folder->append("Setup.exe", *created, "D");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error(), "installer file has more than one link");
  EXPECT_EQ(read_all(temp_ / L"second-name"), "ABC");
}

TEST_F(UpdateFolderWindows, AFileOpenedForTheHandOffCannotBeWrittenAndBecomesReadOnly) {
  auto folder = UpdateFolder::create(folder_path_);
  ASSERT_TRUE(folder.has_value()) << folder.error().text;
  auto created = folder->create_file("Setup.exe");
  ASSERT_TRUE(created.has_value());
  ASSERT_TRUE(folder->append("Setup.exe", *created, "12345").has_value());
  std::filesystem::path path = folder_path_ / L"Setup.exe";

  auto file = folder->open_for_reading("Setup.exe");
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file_size(*file), 5u);
  EXPECT_TRUE(check_single_link(*file).has_value());
  EXPECT_TRUE(check_names_file(path, *file).has_value());
  EXPECT_EQ(check_names_file(temp_ / L"nested", *file).error(), "installer file was replaced");

  // Held: no writer, no rename, no removal.
  HANDLE writer = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE)
    CloseHandle(writer);
  EXPECT_FALSE(MoveFileW(path.c_str(), (temp_ / L"moved.exe").c_str()));
  EXPECT_FALSE(folder->append("Setup.exe", *created, "6").has_value());

  ASSERT_TRUE(make_read_only(*file, false).has_value());
  EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  file->reset();
  EXPECT_EQ(read_all(path), "12345");
}

// Another process (a second shell) cannot take the name of a file that a download holds: its
// begin is refused, and the first download goes on into its own file.
TEST_F(UpdateFolderWindows, AHeldFileKeepsItsNameAndItsPieces) {
  auto folder = UpdateFolder::create(folder_path_);
  ASSERT_TRUE(folder.has_value()) << folder.error().text;
  auto first = folder->create_file("Setup.exe");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(folder->append("Setup.exe", *first, "first's piece").has_value());
  auto second = folder->create_file("Setup.exe");
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().ends_with("(os error 32)")) << second.error();

  ASSERT_TRUE(folder->append("Setup.exe", *first, " and the next").has_value());
  EXPECT_EQ(read_all(folder_path_ / L"Setup.exe"), "first's piece and the next");
  auto file = folder->open_for_reading("Setup.exe");
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(check_identity(*file, *first).has_value());
  file->reset();

  // Once let go, the name can be taken, and the old identity no longer names the file.
  FileIdentity old = *first;
  first->held.reset();
  old.held.reset();
  auto third = folder->create_file("Setup.exe");
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_EQ(read_all(folder_path_ / L"Setup.exe"), "");
}

TEST_F(UpdateFolderWindows, AFolderInThePlaceOfTheFileIsRefused) {
  auto folder = UpdateFolder::create(folder_path_);
  ASSERT_TRUE(folder.has_value()) << folder.error().text;
  std::filesystem::create_directory(folder_path_ / L"Setup.exe");
  EXPECT_FALSE(folder->create_file("Setup.exe").has_value());
  EXPECT_FALSE(folder->append("Setup.exe", FileIdentity{}, "x").has_value());
  EXPECT_FALSE(folder->open_for_reading("Setup.exe").has_value());
  EXPECT_TRUE(std::filesystem::is_directory(folder_path_ / L"Setup.exe"));
}

}  // namespace
}  // namespace velmo::update

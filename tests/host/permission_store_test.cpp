#include "host/permission_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace velmo::host {
namespace {

using velmo::testing::read_file;
using velmo::testing::TempDir;
using velmo::testing::write_file;

constexpr const char* kPanel = "https://app.velmo.test";

TEST(PermissionStore, KeepsAnswersPerOriginAndKindAcrossLoads) {
  TempDir dir;
  auto file = dir / "permissions.json";
  auto store = PermissionStore::load(file);
  EXPECT_EQ(store.answer(kPanel, PermissionKind::kNotifications), std::nullopt);
  ASSERT_TRUE(store.keep(kPanel, PermissionKind::kNotifications, PermissionAnswer::kAllow));
  ASSERT_TRUE(store.keep(kPanel, PermissionKind::kCamera, PermissionAnswer::kDeny));
  ASSERT_TRUE(store.keep("https://www.velmo.test", PermissionKind::kNotifications,
                         PermissionAnswer::kDeny));
  // A later answer replaces the earlier one.
  ASSERT_TRUE(store.keep(kPanel, PermissionKind::kCamera, PermissionAnswer::kAllow));

  auto again = PermissionStore::load(file);
  EXPECT_EQ(again.answer(kPanel, PermissionKind::kNotifications), PermissionAnswer::kAllow);
  EXPECT_EQ(again.answer(kPanel, PermissionKind::kCamera), PermissionAnswer::kAllow);
  EXPECT_EQ(again.answer(kPanel, PermissionKind::kMicrophone), std::nullopt);
  EXPECT_EQ(again.answer("https://www.velmo.test", PermissionKind::kNotifications),
            PermissionAnswer::kDeny);
  EXPECT_EQ(again.origins_with(PermissionKind::kNotifications, PermissionAnswer::kAllow),
            std::vector<std::string>{kPanel});
  EXPECT_EQ(again.origins_with(PermissionKind::kNotifications, PermissionAnswer::kDeny),
            std::vector<std::string>{"https://www.velmo.test"});
  // Owner-only, and nothing left beside it.
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(nlohmann::json::parse(read_file(file)), nlohmann::json::parse(R"({"origins": {
              "https://app.velmo.test": {"notifications": "allow", "camera": "allow"},
              "https://www.velmo.test": {"notifications": "deny"}}})"));
}

TEST(PermissionStore, MalformedFilesAndEntriesAreEmpty) {
  TempDir dir;
  auto file = dir / "permissions.json";
  for (const char* text : {"", "{", "[]", "null", R"({"origins": []})",
                           R"({"origins": {"https://app.velmo.test": "allow"}})", "\xff\xfe{}"}) {
    write_file(file, text);
    auto store = PermissionStore::load(file);
    EXPECT_EQ(store.answer(kPanel, PermissionKind::kNotifications), std::nullopt) << text;
  }
  // Unknown kinds and answers are skipped; the rest of the file is read.
  write_file(file, R"({"origins": {"https://app.velmo.test": {
      "notifications": "allow", "camera": "yes", "teleport": "allow", "microphone": true}}})");
  auto store = PermissionStore::load(file);
  EXPECT_EQ(store.answer(kPanel, PermissionKind::kNotifications), PermissionAnswer::kAllow);
  EXPECT_EQ(store.answer(kPanel, PermissionKind::kCamera), std::nullopt);
  EXPECT_EQ(store.answer(kPanel, PermissionKind::kMicrophone), std::nullopt);
  // A file far bigger than any the shell writes is not read.
  write_file(file, R"({"origins": {"https://app.velmo.test": {"notifications": "allow"}}})" +
                       std::string(2 * 1024 * 1024, ' '));
  EXPECT_EQ(PermissionStore::load(file).answer(kPanel, PermissionKind::kNotifications),
            std::nullopt);
}

TEST(PermissionStore, ALeftoverOfAnUnfinishedWriteIsReplaced) {
  TempDir dir;
  auto file = dir / "permissions.json";
  write_file(dir / "permissions.json.new", "half a fi");
  auto store = PermissionStore::load(file);
  ASSERT_TRUE(store.keep(kPanel, PermissionKind::kLocation, PermissionAnswer::kDeny));
  EXPECT_FALSE(std::filesystem::exists(dir / "permissions.json.new"));
  EXPECT_EQ(PermissionStore::load(file).answer(kPanel, PermissionKind::kLocation),
            PermissionAnswer::kDeny);
}

TEST(PermissionStore, AFailedWriteIsReportedAndTheAnswerHoldsForThisRun) {
  TempDir dir;
  auto file = dir / "missing-folder" / "permissions.json";
  auto store = PermissionStore::load(file);
  EXPECT_FALSE(store.keep(kPanel, PermissionKind::kNotifications, PermissionAnswer::kDeny));
  EXPECT_EQ(store.answer(kPanel, PermissionKind::kNotifications), PermissionAnswer::kDeny);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

}  // namespace
}  // namespace velmo::host

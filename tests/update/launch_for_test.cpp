/*
 * Checks the two steps that start an installer: launch_for turns a path and a file opener into a
 * Launch, and start_detached carries that Launch out through a process layer. The table covers the
 * first step without starting anything. The last test joins both steps and uses RecordingProcesses
 * to see which calls come out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/recording_processes.hpp"
#include "update/hand_off.hpp"

namespace velmo::update {
namespace {

struct LaunchCase {
  const char* name;
  std::string file;
  FileOpener opener;
  Launch expected;
};

class LaunchForTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchForTest, ChoosesTheStartByKindAndOpener) {
  const LaunchCase& c = GetParam();
  Launch launch = launch_for(std::filesystem::path("/tmp/velmo-update") / c.file, c.opener);
  EXPECT_EQ(launch.program, c.expected.program);
  EXPECT_EQ(launch.args, c.expected.args);
  EXPECT_EQ(launch.open_as_document, c.expected.open_as_document);
}

const std::string kDir = "/tmp/velmo-update/";

// An exe or AppImage is its own program, and the exe gets the same switches under either opener.
// For the other kinds the opener matters: with xdg-open the path is that program's only argument,
// while with the Windows shell the path itself is the program, args is empty and open_as_document
// is true.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchForTest,
    ::testing::Values(
        LaunchCase{"exe",
                   "Setup.EXE",
                   FileOpener::kXdgOpen,
                   {kDir + "Setup.EXE", {"/S", "/UPDATE", "/R"}}},
        LaunchCase{"appimage", "tool.AppImage", FileOpener::kXdgOpen, {kDir + "tool.AppImage", {}}},
        LaunchCase{"deb", "pkg.deb", FileOpener::kXdgOpen, {"xdg-open", {kDir + "pkg.deb"}}},
        LaunchCase{"msi", "pkg.MSI", FileOpener::kXdgOpen, {"xdg-open", {kDir + "pkg.MSI"}}},
        LaunchCase{"exe_windows",
                   "Setup.exe",
                   FileOpener::kWindowsShell,
                   {kDir + "Setup.exe", {"/S", "/UPDATE", "/R"}}},
        LaunchCase{
            "msi_windows", "pkg.msi", FileOpener::kWindowsShell, {kDir + "pkg.msi", {}, true}},
        LaunchCase{
            "deb_windows", "pkg.deb", FileOpener::kWindowsShell, {kDir + "pkg.deb", {}, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchFor, UsesThePlatformsOpenerByDefault) {
  // With no opener passed, the result rests on the default for the platform the tests run on.
  EXPECT_EQ(launch_for("/tmp/velmo-update/pkg.deb").program, "xdg-open");
}

TEST(StartDetached, ADocumentGoesToTheFileOpenerAndAProgramIsReleased) {
  testing::RecordingProcesses processes;
  ASSERT_TRUE(start_detached(processes, launch_for(kDir + "pkg.msi", FileOpener::kWindowsShell))
                  .has_value());
  ASSERT_TRUE(start_detached(processes, launch_for(kDir + "Setup.exe")).has_value());
  const os::StreamSettings discarded{os::Stream::kInherit, os::Stream::kNull, os::Stream::kNull};
  using Kind = testing::ProcessCall::Kind;
  EXPECT_EQ(processes.calls(),
            (std::vector<testing::ProcessCall>{
                {Kind::kOpened, kDir + "pkg.msi", {}, {}, {}},
                {Kind::kReleased, kDir + "Setup.exe", {"/S", "/UPDATE", "/R"}, discarded, {}}}));

  // The prepared answer makes the same document fail to open; its error text must come back
  // unchanged, with nothing put before it.
  processes.answer_open(kDir + "pkg.msi", fail("No application is associated (os error 1155)"));
  auto refused = start_detached(processes, launch_for(kDir + "pkg.msi", FileOpener::kWindowsShell));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "No application is associated (os error 1155)");
}

}  // namespace
}  // namespace velmo::update

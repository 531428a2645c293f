/*
 * Checks what happens between the configured panel address and an open main window. The address is
 * turned into window options, pointing at the web or at the embedded stub page, and the setup hook
 * registers the download state and then asks the app for that window. A fake app records the
 * windows and can refuse one, so the order of steps and the failure path can be seen without a
 * real web view.
 */
#include "shell/setup_hook.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_app.hpp"
#include "update/installer_download.hpp"

namespace velmo::shell {
namespace {

config::ShellConfig test_config() {
  return config::build_shell_config(config::build_settings()).value();
}

// Six letters of two bytes each and the joiner, E2 80 8C, of three make 15 bytes. The joiner is
// invisible, so the bytes are spelled out to show if an editor drops it.
TEST(WindowTitle, IsTheSevenCodePointsWithTheZeroWidthNonJoiner) {
  const std::string title = kWindowTitle;
  EXPECT_EQ(title.size(), 15u);
  EXPECT_EQ(title, "\xDA\xA9\xDB\x8C\xD9\x81\xE2\x80\x8C\xD9\xBE\xD9\x88\xD9\x84");
}

TEST(MainWindow, OptionsAreFixed) {
  host::WindowOptions options =
      main_window_options("https://app.velmo.test/app/wallet?standalone=1", kWindowTitle);
  EXPECT_EQ(options.label, "main");
  EXPECT_EQ(options.title, kWindowTitle);
  EXPECT_EQ(options.inner_size.width, 1280);
  EXPECT_EQ(options.inner_size.height, 800);
  EXPECT_EQ(options.min_inner_size.width, 480);
  EXPECT_EQ(options.min_inner_size.height, 360);
  EXPECT_TRUE(options.maximized);
  ASSERT_EQ(options.init_scripts.size(), 1u);
  EXPECT_TRUE(options.init_scripts[0].top_level_only);
  EXPECT_EQ(options.init_scripts[0].source, config::build_settings().bridge_script);
}

// Only text that begins with lower-case "http" is parsed as a web address; a leading space,
// capitals, a file address or the shorter "htt" lead to the stub page. Parsing also normalises:
// the default port 443 goes, /a/../wallet becomes /wallet and the space in the query becomes %20.
TEST(MainWindow, AddressIsTheParsedPanelUrlOrTheStubPage) {
  struct Case {
    std::string panel;
    std::string external;  // empty: the stub page
  } cases[] = {
      {"https://app.velmo.test/app/wallet?standalone=1",
       "https://app.velmo.test/app/wallet?standalone=1"},
      {"https://APP.velmo.test:443/a/../wallet?q=a b#x", "https://app.velmo.test/wallet?q=a%20b#x"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"", ""},
      {"HTTPS://app.velmo.test/", ""},
      {" https://app.velmo.test/", ""},
      {"/usr/share/velmo/index.html", ""},
      {"file:///tmp/panel.html", ""},
      {"htt", ""},
  };
  for (const Case& c : cases) {
    host::WindowOptions options = main_window_options(c.panel, kWindowTitle);
    if (c.external.empty()) {
      // get_if gives null when the variant holds the other kind of address, so the assertion also
      // checks which kind was chosen.
      auto* embedded = std::get_if<host::EmbeddedAddress>(&options.address);
      ASSERT_NE(embedded, nullptr) << c.panel;
      EXPECT_EQ(embedded->path, "index.html");
    } else {
      auto* external = std::get_if<host::ExternalAddress>(&options.address);
      ASSERT_NE(external, nullptr) << c.panel;
      EXPECT_EQ(external->url, c.external);
    }
  }
}

// These have the "http" prefix, so they do not fall back to the stub page, and failing to parse is
// fatal. EXPECT_DEATH runs the call in a child process, which lets the test go on after it.
TEST(MainWindowDeathTest, AnAddressThatBeginsWithHttpButDoesNotParseStopsTheShell) {
  EXPECT_DEATH(main_window_options("httpx", kWindowTitle), "^invalid VELMO_PANEL_URL: .+\n");
  EXPECT_DEATH(main_window_options("https://exa mple.com/", kWindowTitle),
               "^invalid VELMO_PANEL_URL: .+\n");
  EXPECT_DEATH(main_window_options("http", kWindowTitle), "^invalid VELMO_PANEL_URL: .+\n");
}

TEST(SetupHook, RegistersTheEmptyDownloadBeforeOpeningTheWindow) {
  testing::FakeApp app(test_config());
  bool registered_first = false;
  // Called while the window is being created, the only moment that tells whether the state was
  // registered before or after.
  app.on_create_window = [&] {
    registered_first = app.state().get<update::InstallerDownload>() != nullptr;
  };
  host::SetupHook hook = make_setup_hook("https://app.velmo.test/", kWindowTitle);
  ASSERT_TRUE(hook(app));
  EXPECT_TRUE(registered_first);
  auto* state = app.state().get<update::InstallerDownload>();
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(app.windows.size(), 1u);
  EXPECT_EQ(app.windows[0].label, "main");
}

TEST(SetupHook, AWindowErrorIsReturnedAndTheStateStaysRegistered) {
  testing::FakeApp app(test_config());
  app.window_error = "no web view";
  Status status = make_setup_hook("https://app.velmo.test/", kWindowTitle)(app);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "no web view");
  // The hook does not undo its first step when the second one fails.
  EXPECT_NE(app.state().get<update::InstallerDownload>(), nullptr);
}

TEST(SetupHook, AnEarlierDownloadStateStays) {
  testing::FakeApp app(test_config());
  ASSERT_TRUE(app.state().manage<update::InstallerDownload>());
  auto* first = app.state().get<update::InstallerDownload>();
  ASSERT_TRUE(make_setup_hook("", kWindowTitle)(app));
  // The same pointer shows that the hook neither replaced the state nor failed because one was
  // already there, so a download held in it is kept.
  EXPECT_EQ(app.state().get<update::InstallerDownload>(), first);
}

}  // namespace
}  // namespace velmo::shell

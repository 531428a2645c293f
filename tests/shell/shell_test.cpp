/*
 * Drives a whole shell on a fake adaptor, from the setup hook through the event loop to the exit
 * status. Tests queue steps on the adaptor before calling run, because the main window and its
 * view id exist only once the setup hook has run; the steps then act as the page or the user.
 * Requests go through screening and answering as they would from a web view, and the adaptor's
 * records show which windows, scripts and quits the shell asked for. A list of the commands that
 * reached the handler proves what was refused before it.
 */
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/channel_filter.hpp"
#include "shell/channel_call.hpp"
#include "shell/setup_hook.hpp"
#include "support/fake_adaptor.hpp"
#include "update/installer_download.hpp"

namespace velmo::shell {
namespace {

constexpr const char* kPanel = "https://app.velmo.test/app/wallet?standalone=1";

config::ShellConfig test_config() {
  return config::build_shell_config(config::build_settings()).value();
}

// The command travels as the path of the address, and the origin is what the permission check
// compares. The defaults form a valid call, so a test changes just the part it is about.
host::ChannelRequest request(std::string command, std::string origin, std::string body = "{}") {
  return {"POST",
          "velmo-ipc://localhost/" + command,
          std::move(origin),
          "text/plain;charset=UTF-8",
          std::vector<std::uint8_t>(body.begin(), body.end()),
          std::nullopt};
}

// A shell on the fake adaptor whose command handler answers "echo" with its arguments.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest()
      : shell_(
            test_config(),
            [this](host::Invocation invocation) {
              // Recorded before the command is looked at, so the list shows whatever reached the
              // handler, even a command it then declines with false.
              calls_.push_back(invocation.command);
              if (invocation.command != "echo") {
                return false;
              }
              invocation.responder.resolve(std::get<host::Json>(invocation.payload));
              return true;
            },
            adaptor_) {}

  // Answers a request the way an adaptor does: screened first, the body read only when the
  // shell asks for it.
  host::ChannelResponse call(host::ChannelRequest channel_request, host::ViewId view) {
    if (auto refused = shell_.screen(channel_request, view)) {
      return *refused;
    }
    return shell_.answer(std::move(channel_request), view);
  }

  // The adaptor is declared before the shell that is built on it, so it is created first and
  // destroyed last. The list of calls comes after the shell, so the handler must not run while the
  // shell is being constructed.
  testing::FakeAdaptor adaptor_;
  Shell shell_;
  std::vector<std::string> calls_;
};

TEST_F(ShellTest, TheSetupHookOpensTheMainWindowOnThePanel) {
  int status = shell_.run(make_setup_hook(kPanel, kWindowTitle));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(adaptor_.attached, &shell_);
  ASSERT_EQ(adaptor_.windows.size(), 1u);
  const WindowPlan& plan = adaptor_.windows[0];
  EXPECT_EQ(plan.address, kPanel);
  EXPECT_FALSE(plan.local);
  EXPECT_EQ(plan.title, kWindowTitle);
  EXPECT_EQ(plan.inner_size.width, 1280);
  EXPECT_EQ(plan.min_inner_size.height, 360);
  EXPECT_TRUE(plan.maximized);
  ASSERT_NE(plan.icon, nullptr);
  // The plan points at the icon inside the shell's own configuration, so the shell has to outlive
  // the use of the plan.
  EXPECT_EQ(plan.icon, &shell_.config().default_window_icon);
  // The page API comes first, so that the bridge finds it.
  ASSERT_EQ(plan.scripts.size(), 2u);
  EXPECT_EQ(plan.scripts[0].source, host::page_api_script());
  EXPECT_EQ(plan.scripts[1].source, config::build_settings().bridge_script);
  EXPECT_TRUE(plan.channel_grants.local);
  // The patterns must be those granted to the label "main", since grants are looked up by window
  // label.
  EXPECT_EQ(
      host::permitted_frame_patterns(plan.channel_grants),
      host::permitted_frame_patterns(host::channel_grants(shell_.config().permissions, "main")));
  EXPECT_NE(shell_.state().get<update::InstallerDownload>(), nullptr);
}

TEST_F(ShellTest, TheStubPageOpensOnTheLocalOriginAndIsServedFromIt) {
  shell_.run(make_setup_hook("", kWindowTitle));
  ASSERT_EQ(adaptor_.windows.size(), 1u);
  // An empty panel address selects the stub page, whose relative path index.html is completed with
  // the local scheme and host.
  EXPECT_EQ(adaptor_.windows[0].address, "velmo://localhost/index.html");
  EXPECT_TRUE(adaptor_.windows[0].local);

  auto page = shell_.local_page(adaptor_.windows[0].address);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->mime_type, "text/html");
  auto stub = config::find_embedded_page(shell_.config(), "/index.html");
  ASSERT_TRUE(stub);
  // The served bytes are the embedded ones themselves, not a copy.
  EXPECT_EQ(page->bytes.data(), stub->data());
}

// The host is compared whole, so localhost.evil is refused although it begins with the right name,
// and the right host under https is refused for its scheme. A missing path, a query or a fragment
// does not prevent serving.
TEST_F(ShellTest, LocalAddressesOutsideTheLocalOriginAreRefused) {
  struct Case {
    std::string address;
    std::string error;  // empty: served
  } cases[] = {
      {"velmo://localhost", ""},
      {"velmo://localhost/", ""},
      {"velmo://localhost/index.html?x=1#y", ""},
      {"velmo://other/index.html", "unknown local host"},
      {"velmo://localhost.evil/index.html", "unknown local host"},
      {"https://localhost/index.html", "unknown local host"},
  };
  for (const Case& c : cases) {
    auto page = shell_.local_page(c.address);
    if (c.error.empty()) {
      EXPECT_TRUE(page) << c.address;
    } else {
      ASSERT_FALSE(page) << c.address;
      EXPECT_EQ(page.error(), c.error) << c.address;
    }
  }
}

TEST_F(ShellTest, APermittedCallRunsAndARefusedOneRunsNothing) {
  adaptor_.steps.push_back([&] {
    host::ViewId main = adaptor_.windows.at(0).view;
    auto permitted = call(request("echo", "https://app.velmo.test", R"({"a":"b"})"), main);
    EXPECT_EQ(permitted.status, 200);
    EXPECT_EQ(permitted.body, R"({"a":"b"})");
    EXPECT_EQ(permitted.allow_origin, "https://app.velmo.test");
    // The shell answers this command itself: it is absent from the list of handler calls checked
    // at the end.
    EXPECT_EQ(call(request("host.app.name", "https://app.velmo.test"), main).body,
              "\"Velmo-wallet\"");

    auto foreign = call(request("echo", "https://evil.example"), main);
    EXPECT_EQ(foreign.status, 400);
    EXPECT_EQ(foreign.body, "\"Command echo not allowed by ACL\"");
    // A view the shell did not open belongs to no window, so no grant covers it.
    auto stranger = call(request("echo", "https://app.velmo.test"), main + 100);
    EXPECT_EQ(stranger.body, "\"Command echo not allowed by ACL\"");
    // Origin and view are right and only the method is wrong. It gets 403, unlike the 400 of a
    // command refused by the permissions.
    auto unposted = request("echo", "https://app.velmo.test");
    unposted.method = "GET";
    EXPECT_EQ(call(std::move(unposted), main).status, 403);
  });
  shell_.run(make_setup_hook(kPanel, kWindowTitle));
  // Four echo requests were sent and one is listed, so the three refused ones never reached the
  // handler.
  EXPECT_EQ(calls_, std::vector<std::string>{"echo"});
}

TEST_F(ShellTest, ABodyReadInPiecesArrivesWholeAndOneOverTheLimitIsRefusedUnkept) {
  adaptor_.steps.push_back([&] {
    host::ViewId main = adaptor_.windows.at(0).view;
    std::string body = R"({"text":")" + std::string(3000, 'x') + R"("})";
    ChannelCall whole(request("echo", "https://app.velmo.test"), main);
    // Each round asks for space, fills at most that much and commits what was filled. The body is
    // 3011 bytes: 9 before the 3000 letters and 2 after them. The smaller of the room and the rest
    // is taken, so the last piece does not read past the end of the body.
    for (std::size_t done = 0; done < body.size();) {
      auto room = whole.space();
      std::size_t n = std::min(room.size(), body.size() - done);
      std::copy_n(body.data() + done, n, room.data());
      done += n;
      ASSERT_TRUE(whole.commit(n));
    }
    auto answered = shell_.answer(whole.finish(), main);
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.body, body);

    ChannelCall failed(request("echo", "https://app.velmo.test"), main);
    // A failed read still ends with finish and answer, so the page gets an error as its reply
    // instead of waiting for one.
    failed.failed("stream closed");
    EXPECT_EQ(shell_.answer(failed.finish(), main).body,
              "\"cannot read the request body: stream closed\"");

    ChannelCall huge(request("echo", "https://app.velmo.test"), main);
    std::size_t total = 0;
    bool more = true;
    while (more) {
      auto room = huge.space();
      std::fill(room.begin(), room.end(), '1');
      total += room.size();
      // commit turns false once the body is over the limit, which tells the reader to stop.
      more = huge.commit(room.size());
    }
    // One byte past the limit is accepted before the refusal, because that byte is what tells a
    // body that is too large from one of exactly the permitted size.
    EXPECT_EQ(total, host::kMaxBodyBytes + 1);
    EXPECT_EQ(shell_.answer(huge.finish(), main).body,
              "\"" + std::string(host::kBodyTooLarge) + "\"");
  });
  shell_.run(make_setup_hook(kPanel, kWindowTitle));
  // Three calls were answered but only the whole one reached the handler; the failed and the
  // oversized body were turned into errors before it.
  EXPECT_EQ(calls_, std::vector<std::string>{"echo"});
}

TEST_F(ShellTest, TheLoopEndsWithZeroWhenTheLastWindowCloses) {
  adaptor_.steps.push_back([&] {
    host::WindowOptions second = main_window_options(kPanel, "second");
    second.label = "second";
    // An ASSERT inside a step returns from that lambda only, so the loop goes on to its next step
    // after a failure here.
    ASSERT_TRUE(shell_.create_window(second));
    ASSERT_EQ(adaptor_.windows.size(), 2u);
    EXPECT_NE(adaptor_.windows[0].view, adaptor_.windows[1].view);
    shell_.window_closed(adaptor_.windows[0].view);
    EXPECT_EQ(adaptor_.quits, 0);
    shell_.window_closed(adaptor_.windows[1].view);
    // The first close leaves one window open and must not quit; the second leaves none and asks
    // the adaptor to quit with 0.
    EXPECT_EQ(adaptor_.quit_statuses, std::vector<int>{0});
  });
  bool after_last = false;
  // Queued behind the step that closes both windows, so it would run only if the loop went on
  // after the quit.
  adaptor_.steps.push_back([&] { after_last = true; });
  EXPECT_EQ(shell_.run(make_setup_hook(kPanel, kWindowTitle)), 0);
  EXPECT_FALSE(after_last);
}

TEST_F(ShellTest, AnExitRequestEndsTheLoopWithItsStatus) {
  // exit_request returns a callable, which is then called with the status 7.
  adaptor_.steps.push_back([&] { shell_.exit_request()(7); });
  EXPECT_EQ(shell_.run(make_setup_hook(kPanel, kWindowTitle)), 7);
  // The adaptor has the status too, for a loop that cannot take the request.
  EXPECT_EQ(adaptor_.quit_statuses, std::vector<int>{7});
}

TEST_F(ShellTest, EventsReachTheListeningDocumentUntilItIsReplaced) {
  adaptor_.steps.push_back([&] {
    host::ViewId main = adaptor_.windows.at(0).view;
    // The listener has to be registered first: an event is delivered as a script in the view that
    // listens, here the main one.
    ASSERT_EQ(call(request("host.event.listen", "https://app.velmo.test",
                           R"({"event":"velmo://update-progress","handler":3})"),
                   main)
                  .status,
              200);
    ASSERT_TRUE(shell_.emit("velmo://update-progress", R"({"received":1})"));
    ASSERT_EQ(adaptor_.scripts.size(), 1u);
    EXPECT_EQ(adaptor_.scripts[0].first, main);
    EXPECT_NE(adaptor_.scripts[0].second.find(R"({"received":1})"), std::string::npos);

    // Committing a new document drops the listeners of the old one. The next emit still succeeds
    // but runs no script, so the count stays at 1.
    shell_.document_committed(main);
    ASSERT_TRUE(shell_.emit("velmo://update-progress", "{}"));
    EXPECT_EQ(adaptor_.scripts.size(), 1u);
  });
  shell_.run(make_setup_hook(kPanel, kWindowTitle));
}

TEST_F(ShellTest, AWindowThatCannotOpenIsNotRegistered) {
  adaptor_.window_error = "cannot create a web view";
  Status opened = shell_.create_window(main_window_options(kPanel, kWindowTitle));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "cannot create a web view");
  ASSERT_EQ(adaptor_.refused_windows.size(), 1u);
  // Its view never existed: no window of the shell's closes with it, and no grant covers it.
  host::ViewId never = adaptor_.refused_windows[0].view;
  // No window is open at this point, yet closing an unknown view must not count as the last window
  // closing and quit the shell.
  shell_.window_closed(never);
  EXPECT_EQ(adaptor_.quits, 0);
  EXPECT_EQ(call(request("echo", "https://app.velmo.test"), never).body,
            "\"Command echo not allowed by ACL\"");
}

TEST(ShellDeathTest, AFailedSetupStopsTheShell) {
  testing::FakeAdaptor adaptor;
  adaptor.window_error = "cannot create a window";
  // The command handler may be null here because setup fails before a command could arrive. The
  // shell is built outside the death check, so only run is expected to end the process.
  Shell shell(test_config(), nullptr, adaptor);
  EXPECT_DEATH(shell.run(make_setup_hook(kPanel, kWindowTitle)),
               "^Failed to setup app: cannot create a window\n");
}

}  // namespace
}  // namespace velmo::shell

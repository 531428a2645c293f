// The event loop's end as the shell asks for it: through the loop's window, and when that
// request cannot be posted, by ending the process with the status asked for.

#include <windows.h>

#include <gtest/gtest.h>

#include "adaptor/webview2/webview2_adaptor.hpp"

namespace velmo::webview2 {
namespace {

TEST(WebView2QuitLoop, APostedQuitEndsTheLoop) {
  auto adaptor = WebView2Adaptor::create({});
  ASSERT_TRUE(adaptor) << adaptor.error();
  bool started = false;
  (*adaptor)->run_loop([&] {
    started = true;
    (*adaptor)->quit_loop(5);
  });
  EXPECT_TRUE(started);
}

TEST(WebView2QuitLoopDeathTest, AQuitThatCannotBePostedEndsTheProcessWithItsStatus) {
  EXPECT_EXIT(
      {
        auto adaptor = WebView2Adaptor::create({});
        if (!adaptor) {
          std::_Exit(100);
        }
        // The loop's window gone, nothing can take the request.
        HWND loop = FindWindowExW(HWND_MESSAGE, nullptr, L"VelmoWalletLoop", nullptr);
        if (!loop || !DestroyWindow(loop)) {
          std::_Exit(101);
        }
        (*adaptor)->quit_loop(7);
        std::_Exit(102);  // still running after the request
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace velmo::webview2

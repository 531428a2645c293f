// The test runtime built as release 121 (runtime_older/), as the program would meet it through
// the real WebView2Loader.dll: the loader reads that version, the environment reports it, and
// the view has no interface of a later release.

#include <windows.h>

#include <WebView2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "adaptor/webview2/com.hpp"

namespace {

using velmo::webview2::ComPtr;
using velmo::webview2::make_callback;
namespace fs = std::filesystem;

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// Handles this thread's window messages until done() holds, or gives false once the time is up.
// The completion handlers below are awaited this way, because a single-threaded apartment gets its
// calls through the message loop. done() is tested first, so a condition that already holds
// returns true without pumping.
bool pump_until(const std::function<bool()>& done, DWORD timeout_ms = 20000) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() > end) {
      return false;
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Sleeps until a message arrives, but for 10 ms at most, so that done() and the deadline are
    // looked at again even when the queue stays empty.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// "/opt/runtime" becomes "Z:\opt\runtime", Z: being the drive that Wine maps to the Unix root by
// default. A path that does not begin with a slash only has its slashes turned.
std::wstring windows_path(const char* unix_folder) {
  std::wstring folder = fs::path(unix_folder).wstring();
  for (auto& c : folder) {
    c = c == L'/' ? L'\\' : c;
  }
  return folder.starts_with(L"\\") ? L"Z:" + folder : folder;
}

// Takes over a string that the callee allocated: it is copied and then freed, so the pointer must
// not be used afterwards. Null gives an empty string, and CoTaskMemFree accepts null.
std::wstring taken(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  CoTaskMemFree(text);
  return copy;
}

TEST(OlderRelease, HasNoInterfaceOfALaterRelease) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Must be set before the loader's functions are called, since this variable tells the loader
  // which runtime folder to use.
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                          windows_path(VELMO_TEST_OLDER_RUNTIME_DIR).c_str());
  // A null value removes the variable, so that one inherited from the surrounding environment does
  // not reach the runtime.
  SetEnvironmentVariableW(L"VELMO_TEST_RUNTIME_CONTROL", nullptr);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The full path picks the DLL beside the test executable instead of leaving the choice to the
  // search order, and the flag makes its own dependencies be looked for from that folder.
  HMODULE loader = LoadLibraryExW((fs::path(self).parent_path() / "WebView2Loader.dll").c_str(),
                                  nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(loader, nullptr);
  auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  auto version = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
      GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  ASSERT_TRUE(create && version);

  LPWSTR found = nullptr;
  ASSERT_EQ(version(nullptr, &found), S_OK);
  EXPECT_EQ(taken(found), L"121.0.2277.128");

  // The process id keeps the profiles of test runs going on at the same time apart.
  const fs::path profile =
      fs::temp_directory_path() / ("velmo-older-release-" + std::to_string(GetCurrentProcessId()));
  // Empty means that no answer has come yet, which a plain HRESULT could not tell from a result.
  // The pump therefore ends on a failure too, and the assertion after it prints the code.
  std::optional<HRESULT> answer;
  ComPtr<ICoreWebView2Environment> environment;
  ASSERT_EQ(create(nullptr, profile.c_str(), nullptr,
                   make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                       IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                       [&](HRESULT got, ICoreWebView2Environment* made) -> HRESULT {
                         answer = got;
                         // The handler's argument is only lent for the duration of the call, so a
                         // reference is kept for the steps after it.
                         environment = ComPtr<ICoreWebView2Environment>::retain(made);
                         return S_OK;
                       })
                       .get()),
            S_OK);
  ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
  ASSERT_TRUE(environment) << std::hex << *answer;
  LPWSTR reported = nullptr;
  ASSERT_EQ(environment->get_BrowserVersionString(&reported), S_OK);
  EXPECT_EQ(taken(reported), L"121.0.2277.128");

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  // The default procedure is enough, as the window serves only as the controller's parent.
  window_class.lpfnWndProc = &DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VelmoOlderReleaseCheck";
  RegisterClassExW(&window_class);
  HWND window =
      CreateWindowExW(0, L"VelmoOlderReleaseCheck", L"older release", WS_OVERLAPPEDWINDOW, 0, 0,
                      320, 240, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  std::optional<HRESULT> made;
  ComPtr<ICoreWebView2Controller> controller;
  ASSERT_EQ(environment->CreateCoreWebView2Controller(
                window, make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                            [&](HRESULT got, ICoreWebView2Controller* created) -> HRESULT {
                              made = got;
                              controller = ComPtr<ICoreWebView2Controller>::retain(created);
                              return S_OK;
                            })
                            .get()),
            S_OK);
  ASSERT_TRUE(pump_until([&] { return made.has_value(); }));
  ASSERT_TRUE(controller) << std::hex << *made;
  ComPtr<ICoreWebView2> web_view;
  ASSERT_EQ(controller->get_CoreWebView2(web_view.put()), S_OK);

  // ICoreWebView2_22 came with 122.0.2365.46: E_NOINTERFACE, and no pointer, as COM answers for
  // an interface an object lacks. Those of earlier releases are there.
  void* lacking = reinterpret_cast<void*>(1);
  // The pointer starts as 1 and not as null, so the check after this one shows that the call
  // itself cleared it.
  EXPECT_EQ(web_view->QueryInterface(IID_ICoreWebView2_22, &lacking), E_NOINTERFACE);
  EXPECT_EQ(lacking, nullptr);
  EXPECT_TRUE(web_view.query<ICoreWebView2_21>(IID_ICoreWebView2_21));
  EXPECT_TRUE(web_view.query<ICoreWebView2_4>(IID_ICoreWebView2_4));

  // The controller is closed while its parent window still exists.
  controller->Close();
  DestroyWindow(window);
  // With an error code remove_all does not throw, so files still in use do not fail the test.
  std::error_code ignored;
  fs::remove_all(profile, ignored);
}

}  // namespace

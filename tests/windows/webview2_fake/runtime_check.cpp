// The test runtime as the program meets it: through the real WebView2Loader.dll, with a real
// window, driven through its control port like the program tests drive it.

#include <shlwapi.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <WebView2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "adaptor/webview2/com.hpp"
#include "check_options.hpp"

namespace {

using velmo::webview2::ComPtr;
using velmo::webview2::make_callback;
using Json = nlohmann::json;
namespace fs = std::filesystem;

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

std::string utf8(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) {
    out += static_cast<char>(c < 0x80 ? c : '?');
  }
  return out;
}

// Work the test's handlers leave for a later turn of the message loop.
std::vector<std::function<void()>> later_tasks;

// Runs the message loop until `done` holds; false at the timeout.
bool pump_until(const std::function<bool()>& done, DWORD timeout_ms = 20000) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    // The limit is looked at once per turn, so a slow task or handler can carry the wait past it.
    if (GetTickCount64() > end) {
      return false;
    }
    // The list is swapped for an empty one before it runs. A task that queues another one
    // therefore does not disturb this loop, and the new task waits for the next turn.
    for (auto& task : std::exchange(later_tasks, {})) {
      task();
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // The messages just dispatched may have met the condition; asking here saves the wait below.
    if (done()) {
      return true;
    }
    // Input ends the wait early. The 10 ms cap matters for conditions that no message announces,
    // such as the port file appearing or a worker thread setting its flag.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

fs::path exe_folder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// A connection to the runtime's control port. Requests go out from a thread of their own while
// this thread runs its message loop, since the runtime answers from this (its UI) thread.
class Control {
 public:
  // Waits for the runtime to write its port number to the folder, then connects to it on the
  // loopback address. Gives false when the file does not come in time or the connection is
  // refused. Winsock must have been started before.
  bool connect_to(const fs::path& folder) {
    std::string port;
    if (!pump_until([&] {
          // Opened afresh on every try, since the file may not exist yet; the condition holds once
          // a word can be read from it.
          std::ifstream file(folder / "port");
          return static_cast<bool>(file >> port);
        })) {
      return false;
    }
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(std::stoi(port)));
    return connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Control() {
    if (socket_ != INVALID_SOCKET) {
      closesocket(socket_);
    }
  }
  // One line out, one line back.
  std::string exchange(const std::string& line) {
    std::string reply;
    std::atomic<bool> done{false};
    // Sends the line, then reads until a whole reply line is there. Only this thread touches the
    // socket, buffer_ and reply until the join below.
    std::thread worker([&] {
      std::string out = line + "\n";
      send(socket_, out.data(), static_cast<int>(out.size()), 0);
      for (;;) {
        // TCP keeps no line boundaries: a reply can come in several pieces, and bytes after the
        // newline stay in buffer_ for the next call. The buffer is searched first for that reason.
        std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
          reply = buffer_.substr(0, end);
          buffer_.erase(0, end + 1);
          break;
        }
        char chunk[65536];
        int got = recv(socket_, chunk, sizeof chunk, 0);
        // Zero means the other side closed, a negative number an error. Either way reply stays
        // empty, which ask reports as text that does not parse.
        if (got <= 0) {
          break;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
      }
      done = true;
    });
    // Runs the loop while the worker blocks in recv. The join afterwards makes the worker's writes
    // to reply visible before it is returned.
    pump_until([&] { return done.load(); }, 60000);
    worker.join();
    return reply;
  }
  // Parses without exceptions, so a broken reply becomes a test failure that shows the request
  // instead of ending the test by a throw.
  Json ask(const Json& request) {
    Json reply = Json::parse(exchange(request.dump()), nullptr, false);
    EXPECT_FALSE(reply.is_discarded()) << request.dump();
    return reply;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::string buffer_;
};

// What the request handler saw, copied into plain values so that the test can compare them after
// the COM objects are gone.
struct Seen {
  std::vector<std::string> events;
  std::string origin;
  std::string content_type;
  std::string method;
  std::string body;
  HRESULT read_failure = S_OK;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind{};
  int requests = 0;
};

// Default handling only: the controller needs a real parent window, not one with behaviour of its
// own.
LRESULT CALLBACK plain_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// One environment, window, controller and control connection serve the whole suite, because the
// loader refuses a second environment in a process. State therefore carries over: navigations
// change the view's source, recorded calls add up and filters stay. Tests remove the handlers they
// add to the view, since those capture locals by reference. ControllerIsAChildWindowOfTheParent
// expects an empty source, so it has to run before any test that navigates.
class RuntimeCheck : public testing::Test {
 protected:
  // Builds the chain in the order its parts need each other: environment variables, loader,
  // environment, window, controller, view, control connection. A failed ASSERT returns at once and
  // leaves the later pointers null, which TearDownTestSuite allows for.
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    // WebView2 has to be used from a single-threaded apartment with a message loop, which
    // pump_until supplies.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The process id keeps runs side by side apart. An earlier process may have had the same id,
    // so what it left is removed first.
    scratch_ = new fs::path(fs::temp_directory_path() /
                            ("velmo-runtime-check-" + std::to_string(GetCurrentProcessId())));
    fs::remove_all(*scratch_);
    fs::create_directories(*scratch_ / "control");
    SetEnvironmentVariableW(L"VELMO_TEST_RUNTIME_CONTROL", (*scratch_ / "control").c_str());
    // make_environment passes null as the browser folder, so this variable is what leads the
    // loader to the test runtime. It has to be set before the first call into the loader.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime_folder().c_str());
    // Clears a failure mode inherited from the calling process, which would otherwise reach the
    // controller made below.
    SetEnvironmentVariableW(L"VELMO_TEST_RUNTIME_FAIL", nullptr);
    // The full path picks the copy beside the test, and the flag makes Windows look for that DLL's
    // own dependencies in its folder as well.
    loader_ = LoadLibraryExW((exe_folder() / "WebView2Loader.dll").c_str(), nullptr,
                             LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(loader_, nullptr) << "WebView2Loader.dll beside the test";
    // The step through void* avoids compiler warnings about casting between unrelated function
    // types.
    create_ = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
    version_ = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
        GetProcAddress(loader_, "GetAvailableCoreWebView2BrowserVersionString")));
    ASSERT_TRUE(create_ && version_);

    environment_ = new ComPtr<ICoreWebView2Environment>(make_environment(&environment_result_));
    ASSERT_TRUE(*environment_) << std::hex << environment_result_;

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &plain_window;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"VelmoRuntimeCheck";
    RegisterClassExW(&window_class);
    // Created without WS_VISIBLE and not shown later: a window handle is all that the controller
    // needs.
    window_ = CreateWindowExW(0, L"VelmoRuntimeCheck", L"runtime check", WS_OVERLAPPEDWINDOW, 0, 0,
                              640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);

    // Kept apart from the result, so that the wait ends on a failure too, when no controller is
    // passed.
    bool answered = false;
    ComPtr<ICoreWebView2Controller> controller;
    HRESULT created =
        (*environment_)
            ->CreateCoreWebView2Controller(
                window_, make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                             IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                             [&](HRESULT result, ICoreWebView2Controller* made) -> HRESULT {
                               answered = true;
                               controller_result_ = result;
                               // A pointer passed to a COM callback is borrowed for the length of
                               // the call, so a reference is taken to keep the controller
                               // afterwards.
                               controller = ComPtr<ICoreWebView2Controller>::retain(made);
                               return S_OK;
                             })
                             .get());
    ASSERT_EQ(created, S_OK);
    // Read before the message loop runs again: true here can only mean that the handler ran inside
    // the call. ControllerIsAChildWindowOfTheParent checks it.
    controller_answered_at_once_ = answered;
    ASSERT_TRUE(pump_until([&] { return answered; }));
    ASSERT_TRUE(controller) << std::hex << controller_result_;
    controller_ = new ComPtr<ICoreWebView2Controller>(controller);
    web_view_ = new ComPtr<ICoreWebView2>();
    ASSERT_EQ((*controller_)->get_CoreWebView2(web_view_->put()), S_OK);

    control_ = new Control();
    ASSERT_TRUE(control_->connect_to(*scratch_ / "control"));
  }

  // Goes back through the setup: the connection first, then the controller is closed while its
  // parent window still exists, then the references are dropped and the window destroyed. Null
  // checks cover a setup that stopped halfway.
  static void TearDownTestSuite() {
    delete control_;
    if (controller_ && *controller_) {
      (*controller_)->Close();
    }
    delete web_view_;
    delete controller_;
    delete environment_;
    if (window_) {
      DestroyWindow(window_);
    }
    // With an error code the removal does not throw, so a file still held open leaves the folder
    // behind without failing the suite.
    std::error_code ignored;
    fs::remove_all(*scratch_, ignored);
    delete scratch_;
  }

  // Turns the build's folder into a Windows path. "C:/rt" becomes "C:\rt". A Unix path such as
  // "/build/rt" first becomes "\build\rt" and then "Z:\build\rt", Z: being the drive Wine maps to
  // the Unix root by default.
  static fs::path runtime_folder() {
    std::wstring folder = fs::path(VELMO_TEST_RUNTIME_DIR).wstring();
    for (auto& c : folder) {
      c = c == L'/' ? L'\\' : c;
    }
    return folder.starts_with(L"\\") ? L"Z:" + folder : folder;
  }

  // Starts the creation and runs the loop until the handler answers. The environment is returned,
  // or null with the reason in result: the call's own failure, a timeout, or what the handler was
  // given.
  static ComPtr<ICoreWebView2Environment> make_environment(HRESULT* result) {
    auto options = velmo::runtime_check::make_options();
    bool answered = false;
    ComPtr<ICoreWebView2Environment> made;
    HRESULT started =
        create_(nullptr, (*scratch_ / "profile").c_str(), options.get(),
                make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                    [&](HRESULT got, ICoreWebView2Environment* environment) -> HRESULT {
                      answered = true;
                      *result = got;
                      made = ComPtr<ICoreWebView2Environment>::retain(environment);
                      return S_OK;
                    })
                    .get());
    // The creation did not start, so the loop is not run to wait for an answer.
    if (FAILED(started)) {
      *result = started;
      return {};
    }
    // Taken before pumping, as with the controller. The "or" keeps an early answer on record even
    // if a later call behaves.
    environment_answered_at_once_ = environment_answered_at_once_ || answered;
    if (!pump_until([&] { return answered; })) {
      *result = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    return made;
  }

  ICoreWebView2* view() { return web_view_->get(); }
  Json ask(const Json& request) { return control_->ask(request); }

  // Held by pointer so that TearDownTestSuite decides when the COM references go, while the loader
  // and the window are still there, instead of leaving it to static destruction at exit.
  static inline fs::path* scratch_ = nullptr;
  static inline HMODULE loader_ = nullptr;
  static inline CreateEnvironment create_ = nullptr;
  static inline GetVersion version_ = nullptr;
  // Both results start as E_FAIL, so one that was never delivered does not read as success.
  static inline HRESULT environment_result_ = E_FAIL;
  static inline HRESULT controller_result_ = E_FAIL;
  static inline bool environment_answered_at_once_ = false;
  static inline bool controller_answered_at_once_ = false;
  static inline ComPtr<ICoreWebView2Environment>* environment_ = nullptr;
  static inline ComPtr<ICoreWebView2Controller>* controller_ = nullptr;
  static inline ComPtr<ICoreWebView2>* web_view_ = nullptr;
  static inline HWND window_ = nullptr;
  static inline Control* control_ = nullptr;
};

TEST_F(RuntimeCheck, LoaderReadsTheRuntimeVersion) {
  LPWSTR version = nullptr;
  // A null folder leaves the choice to the environment variable set in the suite's setup. The
  // returned string belongs to the caller, hence CoTaskMemFree.
  ASSERT_EQ(version_(nullptr, &version), S_OK);
  EXPECT_EQ(utf8(version), "140.0.3719.77");
  CoTaskMemFree(version);
}

TEST_F(RuntimeCheck, EnvironmentKeepsTheFolderAndTheOptions) {
  EXPECT_FALSE(environment_answered_at_once_) << "the completion came inside the call";
  EXPECT_TRUE(fs::is_directory(*scratch_ / "profile"));
  Json environment = ask({{"op", "state"}})["environment"];
  // Compared as paths, so that a slash and a backslash count as the same separator.
  EXPECT_EQ(fs::path(environment["user_data_folder"].get<std::string>()), *scratch_ / "profile");
  EXPECT_EQ(environment["runtime_type"], 1) << environment.dump();
  EXPECT_EQ(environment["options"]["language"], "fa-IR");
  // The whole array is compared: an extra scheme or origin fails the test just as a missing one
  // does.
  EXPECT_EQ(environment["options"]["schemes"],
            Json::parse(R"([{"scheme":"velmo-ipc","treat_as_secure":true,"has_authority":true,
                            "allowed_origins":["https://app.velmo.test","https://*.velmo.test"]}])"));
}

TEST_F(RuntimeCheck, ControllerIsAChildWindowOfTheParent) {
  EXPECT_FALSE(controller_answered_at_once_) << "the completion came inside the call";
  // Finds direct children only, so a match also proves whose child the window is.
  HWND child = FindWindowExW(window_, nullptr, L"VelmoTestWebView", nullptr);
  ASSERT_NE(child, nullptr);
  // Left, top, right, bottom: the width is 310 - 10 = 300 and the height 220 - 20 = 200, the form
  // in which the state reports them.
  RECT bounds{10, 20, 310, 220};
  ASSERT_EQ((*controller_)->put_Bounds(bounds), S_OK);
  RECT placed{};
  GetWindowRect(child, &placed);
  // GetWindowRect answers in screen coordinates, which depend on where the parent stands. Only the
  // difference is compared; the position is checked through the state below.
  EXPECT_EQ(placed.right - placed.left, 300);
  Json view = ask({{"op", "state"}})["views"][0];
  EXPECT_EQ(view["parent"], reinterpret_cast<std::uintptr_t>(window_));
  EXPECT_EQ(view["bounds"], Json::parse(R"({"x":10,"y":20,"width":300,"height":200})"));
  EXPECT_EQ(view["source"], "");
}

// The channel's path: a filter, a handler that defers, reads the body and answers later.
TEST_F(RuntimeCheck, RequestWithDeferralGetsTheLaterResponse) {
  auto web_view_22 =
      ComPtr<ICoreWebView2>::retain(view()).query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  ASSERT_TRUE(web_view_22);
  // Takes document requests only. The filter stays after this test, and the next one uses it: the
  // same address asked for by a shared worker must not pass.
  ASSERT_EQ(web_view_22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                L"velmo-ipc://localhost/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT),
            S_OK);
  // Lives on this stack frame while the handler and the later task refer to it. ask does not
  // return before the reply is in or its wait is over.
  Seen seen;
  ICoreWebView2Environment* environment = environment_->get();
  EventRegistrationToken token{};
  ASSERT_EQ(
      view()->add_WebResourceRequested(
          make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
              IID_ICoreWebView2WebResourceRequestedEventHandler,
              [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                ++seen.requests;
                ComPtr<ICoreWebView2WebResourceRequest> request;
                args->get_Request(request.put());
                ComPtr<ICoreWebView2HttpRequestHeaders> headers;
                request->get_Headers(headers.put());
                velmo::webview2::CoTaskString origin, type, method;
                headers->GetHeader(L"Origin", origin.put());
                // Lower case on purpose: the request sends "Content-Type", and header names have
                // to match whatever their case.
                headers->GetHeader(L"content-type", type.put());
                request->get_Method(method.put());
                seen.origin = utf8(origin.view());
                seen.content_type = utf8(type.view());
                seen.method = utf8(method.view());
                // The source kind is not part of the first args interface, so the second one is
                // queried for it.
                ComPtr<ICoreWebView2WebResourceRequestedEventArgs2> args2 =
                    ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::retain(args)
                        .query<ICoreWebView2WebResourceRequestedEventArgs2>(
                            IID_ICoreWebView2WebResourceRequestedEventArgs2);
                args2->get_RequestedSourceKind(&seen.kind);
                ComPtr<IStream> body;
                seen.body.clear();
                seen.read_failure = S_OK;
                // A request without a body can succeed here and still give no stream, so both are
                // checked.
                if (SUCCEEDED(request->get_Content(body.put())) && body) {
                  char chunk[4096];
                  ULONG read = 0;
                  HRESULT got;
                  // At the end of a stream Read may return S_FALSE, which counts as success, so
                  // zero bytes end the loop. A failure code ends it too and is kept in
                  // read_failure.
                  while (SUCCEEDED(got = body->Read(chunk, sizeof chunk, &read)) && read > 0) {
                    seen.body.append(chunk, read);
                  }
                  seen.read_failure = FAILED(got) ? got : S_OK;
                }
                // Taken before the handler returns: without a deferral the request would go on at
                // that moment, with no response set.
                ComPtr<ICoreWebView2Deferral> deferral;
                args->GetDeferral(deferral.put());
                // Answered from a later turn of the message loop.
                later_tasks.push_back(
                    [&seen, environment, deferral,
                     args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::retain(args)] {
                      // The body comes back inside the answer, so a match at the end shows that
                      // the bytes went both ways unchanged.
                      std::string text = Json{{"echo", seen.body}}.dump();
                      // SHCreateMemStream copies the text and returns a reference the caller
                      // already owns, so it is adopted where the borrowed args are retained.
                      auto stream = ComPtr<IStream>::adopt(
                          SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()),
                                            static_cast<UINT>(text.size())));
                      ComPtr<ICoreWebView2WebResourceResponse> response;
                      environment->CreateWebResourceResponse(
                          stream.get(), 200, L"OK",
                          L"Content-Type: application/json\r\nCache-Control: no-store",
                          response.put());
                      // The response has to be in place before Complete, which tells the runtime
                      // that the handler has finished with the args.
                      args->put_Response(response.get());
                      deferral->Complete();
                    });
                return S_OK;
              })
              .get(),
          &token),
      S_OK);
  // 18 bytes long, so body_read and body_size must both come back as 18.
  const std::string body = R"({"command":"ping"})";
  Json reply = ask(
      {{"op", "request"},
       {"id", 41},
       {"uri", "velmo-ipc://localhost/call"},
       {"method", "POST"},
       {"headers", {{"Origin", "https://app.velmo.test"}, {"Content-Type", "application/json"}}},
       {"body", body}});
  // Removed before the first ASSERT, which may return early: the handler refers to seen and must
  // not outlive it.
  view()->remove_WebResourceRequested(token);
  ASSERT_TRUE(reply.is_object()) << reply.dump();
  EXPECT_EQ(reply["id"], 41);
  EXPECT_EQ(seen.origin, "https://app.velmo.test");
  EXPECT_EQ(seen.content_type, "application/json");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.kind, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(reply["deferred"], true) << reply.dump();
  EXPECT_EQ(reply["completed"], true) << reply.dump();
  EXPECT_EQ(reply["body_read"], body.size());
  EXPECT_EQ(reply["body_size"], body.size());
  EXPECT_EQ(reply["response"]["status"], 200);
  EXPECT_EQ(reply["response"]["headers"]["Cache-Control"], "no-store");
  // Parsed without exceptions: a body that is not JSON becomes a discarded value and fails the
  // comparison.
  const Json echoed = Json::parse(reply["response"]["body"].get<std::string>(), nullptr, false);
  EXPECT_EQ(echoed, (Json{{"echo", body}}));
}

TEST_F(RuntimeCheck, RequestsNoFilterTakesDoNotFire) {
  Json other = ask({{"op", "request"}, {"uri", "https://elsewhere.test/x"}, {"method", "GET"}});
  EXPECT_EQ(other, (Json{{"filtered_out", true}}));
  // The address fits the filter added by the test before; the source kind does not, as that filter
  // takes documents only.
  Json worker = ask(
      {{"op", "request"}, {"uri", "velmo-ipc://localhost/call"}, {"source_kind", "shared_worker"}});
  EXPECT_EQ(worker, (Json{{"filtered_out", true}}));
}

TEST_F(RuntimeCheck, NavigateFiresItsEventsLaterAndInOrder) {
  std::vector<std::string> events;
  EventRegistrationToken starting{}, loading{}, completed{};
  view()->add_NavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            velmo::webview2::CoTaskString uri;
            args->get_Uri(uri.put());
            events.push_back("starting " + utf8(uri.view()));
            // Refuses one address only, so the same handlers serve both the accepted and the
            // cancelled navigation.
            if (uri.view().starts_with(L"https://evil.test")) {
              args->put_Cancel(TRUE);
            }
            return S_OK;
          })
          .get(),
      &starting);
  view()->add_ContentLoading(make_callback<ICoreWebView2ContentLoadingEventHandler>(
                                 IID_ICoreWebView2ContentLoadingEventHandler,
                                 [&](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                   events.push_back("loading");
                                   return S_OK;
                                 })
                                 .get(),
                             &loading);
  view()->add_NavigationCompleted(
      make_callback<ICoreWebView2NavigationCompletedEventHandler>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            BOOL success = FALSE;
            args->get_IsSuccess(&success);
            events.push_back(success ? "completed" : "failed");
            return S_OK;
          })
          .get(),
      &completed);
  EXPECT_NE(starting.value, loading.value);
  ASSERT_EQ(view()->Navigate(L"https://app.velmo.test/"), S_OK);
  // Checked before the loop runs: Navigate may only queue the work, and the events belong to later
  // turns.
  EXPECT_TRUE(events.empty()) << "an event came inside Navigate";
  ASSERT_TRUE(pump_until([&] { return events.size() >= 3; }));
  // The full list is compared, so a wrong order fails, and so does an extra event that has arrived
  // by now.
  EXPECT_EQ(events,
            (std::vector<std::string>{"starting https://app.velmo.test/", "loading", "completed"}));
  EXPECT_EQ(ask({{"op", "state"}})["views"][0]["source"], "https://app.velmo.test/");

  // Emptied so that the refused navigation is judged alone. Cancelling in "starting" must end the
  // sequence: no "loading", no "completed", and the source stays at the earlier address.
  events.clear();
  Json refused = ask({{"op", "navigate"}, {"uri", "https://evil.test/"}, {"commit", true}});
  EXPECT_EQ(refused["cancel"], true);
  EXPECT_EQ(events, (std::vector<std::string>{"starting https://evil.test/"}));
  EXPECT_EQ(ask({{"op", "state"}})["views"][0]["source"], "https://app.velmo.test/");

  Json committed = ask({{"op", "navigate"}, {"uri", "https://app.velmo.test/2"}, {"commit", true}});
  EXPECT_EQ(committed["committed"], true) << committed.dump();
  view()->remove_NavigationStarting(starting);
  view()->remove_ContentLoading(loading);
  view()->remove_NavigationCompleted(completed);
  // A missing key counts as 0, so the check holds whether the state lists an event without
  // handlers or leaves it out.
  EXPECT_EQ(ask({{"op", "state"}})["views"][0]["handlers"].value("NavigationStarting", 0), 0);
}

TEST_F(RuntimeCheck, FramesMessagesComeFromTheirDocumentAndAnswersStayWithIt) {
  auto view_4 = ComPtr<ICoreWebView2>::retain(view()).query<ICoreWebView2_4>(IID_ICoreWebView2_4);
  ASSERT_TRUE(view_4);
  ComPtr<ICoreWebView2Frame2> frame;
  std::vector<std::string> sources;
  // Off while the frame is added, so that the extra post is made only during the navigation this
  // test starts later.
  bool post_while_leaving = false;
  EventRegistrationToken created{}, starting{}, message{};
  view_4->add_FrameCreated(
      make_callback<ICoreWebView2FrameCreatedEventHandler>(
          IID_ICoreWebView2FrameCreatedEventHandler,
          [&](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2Frame> made;
            args->get_Frame(made.put());
            frame = made.query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2);
            // Subscribed inside FrameCreated, before the frame's document can post, so its first
            // message is not missed.
            frame->add_WebMessageReceived(
                make_callback<ICoreWebView2FrameWebMessageReceivedEventHandler>(
                    IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
                    [&](ICoreWebView2Frame* sender,
                        ICoreWebView2WebMessageReceivedEventArgs* received) -> HRESULT {
                      velmo::webview2::CoTaskString source;
                      received->get_Source(source.put());
                      sources.push_back(utf8(source.view()));
                      // Answers through the frame that sent the message, not through the view, so
                      // only that frame's document should get it.
                      ComPtr<ICoreWebView2Frame>::retain(sender)
                          .query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2)
                          ->PostWebMessageAsJson(L"{\"answer\":1}");
                      return S_OK;
                    })
                    .get(),
                &message);
            return S_OK;
          })
          .get(),
      &created);
  // A post made while the frame's navigation starts is for the document that is leaving.
  view()->add_FrameNavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) -> HRESULT {
            if (post_while_leaving && frame) {
              frame->PostWebMessageAsJson(L"{\"to\":\"the old document\"}");
            }
            return S_OK;
          })
          .get(),
      &starting);

  Json added = ask({{"op", "add_frame"}, {"uri", "https://a.test/x"}, {"sandboxed", true}});
  ASSERT_TRUE(added.contains("frame")) << added.dump();
  ASSERT_TRUE(frame);
  Json posted = ask({{"op", "post_message"}, {"frame", added["frame"]}, {"message", "hi"}});
  EXPECT_EQ(posted["delivered"], true) << posted.dump();
  EXPECT_EQ(posted["received"], Json::parse(R"([{"answer":1}])"));
  // The sandboxed document's Source is its address.
  EXPECT_EQ(sources, (std::vector<std::string>{"https://a.test/x"}));
  EXPECT_EQ(ask({{"op", "received"}, {"frame", 0}})["received"], Json::array())
      << "the top-level document received the frame's answer";

  // From here the FrameNavigationStarting handler posts one message while the old document is on
  // its way out.
  post_while_leaving = true;
  Json navigated =
      ask({{"op", "navigate_frame"}, {"frame", added["frame"]}, {"uri", "https://a.test/next"}});
  EXPECT_EQ(navigated["cancel"], false);
  Json next = ask({{"op", "received"}, {"frame", added["frame"]}});
  EXPECT_EQ(next["uri"], "https://a.test/next");
  // The single post shows up as discarded, not received: a message for the old document must not
  // reach the one that replaces it.
  EXPECT_EQ(next["received"], Json::array()) << next.dump();
  EXPECT_EQ(next["discarded"], 1) << next.dump();
  view_4->remove_FrameCreated(created);
  view()->remove_FrameNavigationStarting(starting);
}

TEST_F(RuntimeCheck, DownloadIsWrittenWhereTheHandlerSaysAndCancelWritesNothing) {
  auto web_view_4 =
      ComPtr<ICoreWebView2>::retain(view()).query<ICoreWebView2_4>(IID_ICoreWebView2_4);
  ASSERT_TRUE(web_view_4);
  const fs::path target = *scratch_ / "saved.txt";
  EventRegistrationToken token{};
  web_view_4->add_DownloadStarting(
      make_callback<ICoreWebView2DownloadStartingEventHandler>(
          IID_ICoreWebView2DownloadStartingEventHandler,
          [&](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2DownloadOperation> download;
            args->get_DownloadOperation(download.put());
            velmo::webview2::CoTaskString uri;
            download->get_Uri(uri.put());
            // Decides by the end of the address: "refused" is cancelled without a path, the other
            // download is sent to target.
            if (uri.view().ends_with(L"refused")) {
              args->put_Cancel(TRUE);
              return S_OK;
            }
            // Replaces the path proposed in the request, so the file must appear at target and not
            // in the Downloads folder named there.
            args->put_ResultFilePath(target.c_str());
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  Json saved = ask({{"op", "download"},
                    {"uri", "https://app.velmo.test/report.txt"},
                    {"result_path", "C:\\users\\x\\Downloads\\report.txt"},
                    {"content", "the report"}});
  EXPECT_EQ(saved["cancel"], false);
  EXPECT_EQ(saved["handled"], true);
  EXPECT_EQ(fs::path(saved["result_path"].get<std::string>()), target);
  EXPECT_EQ(saved["written"], true);
  std::ifstream file(target);
  // The parentheses around the first iterator keep the line from being read as a function
  // declaration.
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "the report");

  // A cancelled download must not write its content, even though the request supplies some.
  Json refused = ask({{"op", "download"}, {"uri", "https://evil.test/refused"}, {"content", "x"}});
  EXPECT_EQ(refused["cancel"], true);
  EXPECT_EQ(refused["written"], false);
  web_view_4->remove_DownloadStarting(token);
}

TEST_F(RuntimeCheck, CallsAreRecordedAndLeftOutMethodsSayNotImplemented) {
  auto web_view_3 =
      ComPtr<ICoreWebView2>::retain(view()).query<ICoreWebView2_3>(IID_ICoreWebView2_3);
  ASSERT_TRUE(web_view_3);
  EXPECT_EQ(web_view_3->TrySuspend(nullptr), E_NOTIMPL);
  // An address that no other test uses: earlier navigations are in the record too, and the count
  // below must be exactly one.
  ASSERT_EQ(view()->Navigate(L"https://app.velmo.test/recorded"), S_OK);
  Json calls = ask({{"op", "calls"}})["calls"];
  // Equality covers the whole object. The call left out carries a "result" entry, while the
  // Navigate record below must not have one.
  EXPECT_TRUE(std::ranges::count(calls, Json{{"object", "ICoreWebView2_3"},
                                             {"method", "TrySuspend"},
                                             {"args", Json::object()},
                                             {"result", "E_NOTIMPL"}}) == 1);
  EXPECT_TRUE(
      std::ranges::count(calls, Json{{"object", "ICoreWebView2"},
                                     {"method", "Navigate"},
                                     {"args", {{"uri", "https://app.velmo.test/recorded"}}}}) == 1);
}

TEST_F(RuntimeCheck, MalformedRequestsGetAnErrorAndTheConnectionLives) {
  // One line for each way to go wrong: text that is not JSON, JSON that is no object, an unknown
  // operation, a value of the wrong type, a view index with no view behind it, a broken base64
  // body and an unknown kind name. They go through exchange as raw text, since ask could not send
  // the first.
  for (const char* line :
       {"not json", "[1,2]", R"({"op":"nope"})", R"({"op":"request","uri":5})",
        R"({"op":"close_requested","view":"x"})", R"({"op":"request","view":7,"uri":"a"})",
        R"({"op":"request","uri":"velmo-ipc://localhost/x","body_base64":"%%"})",
        R"({"op":"process_failed","kind":"meteor"})"}) {
    Json reply = Json::parse(control_->exchange(line), nullptr, false);
    EXPECT_TRUE(reply.is_object() && reply.contains("error")) << line << " -> " << reply.dump();
  }
  // Asked on the same connection, which must still answer after all those errors.
  EXPECT_TRUE(ask({{"op", "state"}})["views"].is_array());
}

// The loader refuses a second environment in one process (0x80070002) before it reaches the
// runtime, so the environment's failure mode is left to the program tests.
TEST_F(RuntimeCheck, ControllerFailureModeFailsTheController) {
  SetEnvironmentVariableW(L"VELMO_TEST_RUNTIME_FAIL", L"controller");
  // Empty until the handler runs. If it never does, value_or gives S_OK below, which cannot pass
  // for the expected E_FAIL.
  std::optional<HRESULT> answer;
  // The call itself still succeeds; the failure is delivered only through the handler.
  ASSERT_EQ(
      (*environment_)
          ->CreateCoreWebView2Controller(
              window_, make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                           IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                           [&](HRESULT got, ICoreWebView2Controller*) -> HRESULT {
                             answer = got;
                             return S_OK;
                           })
                           .get()),
      S_OK);
  EXPECT_TRUE(pump_until([&] { return answer.has_value(); }));
  EXPECT_EQ(answer.value_or(S_OK), E_FAIL);
  // Cleared again, because the next test creates a controller in the same process.
  SetEnvironmentVariableW(L"VELMO_TEST_RUNTIME_FAIL", nullptr);
}

}  // namespace

namespace {

// WebView2.idl, CreateCoreWebView2Controller: "The creation will fail with E_ABORT if
// parentWindow is destroyed before the creation is finished. If this is caused by a call to
// DestroyWindow, the creation completed handler will be invoked before DestroyWindow returns".
TEST_F(RuntimeCheck, ControllerCreationIsAbortedInsideTheParentsDestroyWindow) {
  // A minute is far beyond the 500 ms this test waits, so the creation is still pending when the
  // parent goes.
  SetEnvironmentVariableW(L"VELMO_TEST_RUNTIME_CONTROLLER_DELAY_MS", L"60000");
  // A parent of its own, since the suite's window has to survive. The window class is the one
  // registered in the setup.
  HWND parent = CreateWindowExW(0, L"VelmoRuntimeCheck", L"slow", WS_OVERLAPPEDWINDOW, 0, 0, 320,
                                240, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  // A list and not a single value, so that a second answer would be noticed.
  std::vector<HRESULT> answers;
  ASSERT_EQ(
      (*environment_)
          ->CreateCoreWebView2Controller(
              parent, make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                          [&](HRESULT got, ICoreWebView2Controller* made) -> HRESULT {
                            // A controller that was made is noted as S_OK whatever the result
                            // says, so E_ABORT in the list also means that none was passed.
                            answers.push_back(made ? S_OK : got);
                            return S_OK;
                          })
                          .get()),
      S_OK);
  SetEnvironmentVariableW(L"VELMO_TEST_RUNTIME_CONTROLLER_DELAY_MS", nullptr);
  // Slow: still under way after a while of the loop.
  EXPECT_FALSE(pump_until([&] { return !answers.empty(); }, 500));
  DestroyWindow(parent);
  // Compared with no turn of the loop in between, so the answer must have come before
  // DestroyWindow returned.
  EXPECT_EQ(answers, std::vector<HRESULT>{E_ABORT});
  // Answered once: nothing comes later.
  pump_until([] { return false; }, 300);
  EXPECT_EQ(answers.size(), 1u);
}

// ICoreWebView2_22: a filter for no request source kind at all is an invalid argument.
TEST_F(RuntimeCheck, FilterForNoSourceKindIsAnInvalidArgument) {
  auto web_view_22 =
      ComPtr<ICoreWebView2>::retain(view()).query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  ASSERT_TRUE(web_view_22);
  // The address and context are those of the filter accepted earlier, which leaves the empty
  // source kind as the only ground for refusal. The cast is needed because the enum has no name
  // for zero.
  EXPECT_EQ(web_view_22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                L"velmo-ipc://localhost/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(0)),
            E_INVALIDARG);
}

}  // namespace

/*
 * Carries out the JSON requests with which a test drives the fake engine, and gives one JSON reply
 * for each. handle_line parses the line and handle picks the operation by "op"; the operation
 * reads its fields on the calling thread and touches the views through on_ui. Where the program
 * may defer its answer to an event, one UI task raises it, the calling thread waits on the event's
 * Completion, and a second UI task reads the outcome and lets go of the arguments. Bad input
 * throws Refusal, which on_ui or handle_line turns into an "error" reply.
 */
#include "operations.hpp"

#include <shlobj.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "base64.hpp"
#include "call_log.hpp"
#include "downloads.hpp"
#include "memory_stream.hpp"
#include "names.hpp"
#include "permission_requests.hpp"
#include "registry.hpp"
#include "ui_thread.hpp"

namespace velmo::test_runtime {
namespace {

using std::chrono::milliseconds;

// Limits how long on_ui waits for the UI thread. A request's own "timeout_ms" is separate and
// covers only the wait for the program's answer or for a commit.
constexpr milliseconds kUiTimeout{30000};
constexpr long long kDefaultWaitMs = 10000;
constexpr long long kMaxWaitMs = 120000;
constexpr std::size_t kMaxBody = 1u << 30;

// Thrown for a request that cannot be carried out. Its text reaches the test as it stands, because
// both places that catch std::exception copy what() into "error".
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs `task` on the UI thread; what it throws becomes the reply's error.
Json on_ui(std::function<Json()> task) {
  auto result = UiThread::instance().call(
      [task = std::move(task)]() -> Json {
        // Caught inside the task, because it runs on the UI thread, where the handler in
        // handle_line could not see the exception.
        try {
          return task();
        } catch (const std::exception& error) {
          return Json{{"error", error.what()}};
        }
      },
      kUiTimeout);
  if (!result) {
    return Json{{"error", "the UI thread did not run the request in time"}};
  }
  return *result;
}

// To be asked after each on_ui whose result is built upon: when a task was refused, for example
// for a view that does not exist, the arguments it should have made are still null.
bool failed(const Json& reply) {
  return reply.is_object() && reply.contains("error");
}

std::string text_field(const Json& request, const char* name, std::string fallback = {}) {
  auto found = request.find(name);
  // A missing field and an explicit null both give the fallback, here as in flag_field and
  // number_field. A value of another type is refused and not converted, so a "uri" of 5 is an
  // error.
  if (found == request.end() || found->is_null()) {
    return fallback;
  }
  if (!found->is_string()) {
    throw Refusal(std::string("\"") + name + "\" must be a string");
  }
  return found->get<std::string>();
}

bool flag_field(const Json& request, const char* name, bool fallback) {
  auto found = request.find(name);
  if (found == request.end() || found->is_null()) {
    return fallback;
  }
  if (!found->is_boolean()) {
    throw Refusal(std::string("\"") + name + "\" must be true or false");
  }
  return found->get<bool>();
}

long long number_field(const Json& request, const char* name, long long fallback, long long low,
                       long long high) {
  auto found = request.find(name);
  if (found == request.end() || found->is_null()) {
    return fallback;
  }
  // A number written with a fraction is refused even if it is whole, such as 2.0.
  if (!found->is_number_integer()) {
    throw Refusal(std::string("\"") + name + "\" must be a whole number");
  }
  long long value = found->get<long long>();
  // Both bounds are allowed values. The fallback has returned before this point and is not checked
  // against them.
  if (value < low || value > high) {
    throw Refusal(std::string("\"") + name + "\" is out of range");
  }
  return value;
}

std::size_t view_index(const Json& request) {
  // Only the form of the index is checked here; whether such a view exists is known on the UI
  // thread, where view_of looks. Without the field the first view is meant.
  return static_cast<std::size_t>(number_field(request, "view", 0, 0, 1 << 20));
}

// The view of a request; on the UI thread only.
Controller& view_of(std::size_t index) {
  auto& views = Registry::instance().views;
  // Views are numbered in their order in the registry, from 0, so with two views the index 2 is
  // refused.
  if (index >= views.size()) {
    throw Refusal("no view " + std::to_string(index) + " (the program made " +
                  std::to_string(views.size()) + ")");
  }
  return *views[index].get();
}

milliseconds wait_of(const Json& request) {
  return milliseconds(number_field(request, "timeout_ms", kDefaultWaitMs, 0, kMaxWaitMs));
}

std::string body_of(const Json& request) {
  // The first source present wins: "body_base64", then "body_repeat", then "body". The others are
  // ignored without an error, and with none of them the body is empty.
  if (request.contains("body_base64")) {
    auto bytes = base64_decode(text_field(request, "body_base64"));
    if (!bytes) {
      throw Refusal("\"body_base64\" is not base64");
    }
    return *bytes;
  }
  if (auto repeat = request.find("body_repeat"); repeat != request.end()) {
    if (!repeat->is_object()) {
      throw Refusal("\"body_repeat\" must be {\"text\", \"count\"}");
    }
    const std::string text = text_field(*repeat, "text");
    const auto count = static_cast<std::size_t>(
        number_field(*repeat, "count", 0, 0, static_cast<long long>(kMaxBody)));
    // Dividing avoids the overflow that text.size() * count could have: for a text of 3 bytes the
    // largest count is 1073741824 / 3 = 357913941. The test for an empty text has to come first,
    // as it also prevents a division by zero. A count of 0 passes and gives an empty body.
    if (text.empty() || count > kMaxBody / text.size()) {
      throw Refusal("\"body_repeat\" is empty or larger than 1 GiB");
    }
    std::string body;
    body.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
      body += text;
    }
    return body;
  }
  return text_field(request, "body");
}

HeaderList headers_of(const Json& request) {
  HeaderList headers;
  auto found = request.find("headers");
  if (found == request.end() || found->is_null()) {
    return headers;
  }
  // The object form has one value for each name, so a request cannot list the same header twice.
  if (!found->is_object()) {
    throw Refusal("\"headers\" must be an object of strings");
  }
  for (const auto& [name, value] : found->items()) {
    if (!value.is_string()) {
      throw Refusal("header \"" + name + "\" must be a string");
    }
    headers.emplace_back(wide_text(name), wide_text(value.get<std::string>()));
  }
  return headers;
}

// A value set on the UI thread and awaited on the connection's thread.
struct Waiter {
  // Guards `value`, which one thread writes and another reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Json> value;
  void set(Json result) {
    std::lock_guard lock(mutex);
    value = std::move(result);
    changed.notify_all();
  }
  std::optional<Json> wait(milliseconds timeout) {
    std::unique_lock lock(mutex);
    // The predicate covers a set() that came before the wait, as well as wake-ups without a cause.
    // After the timeout the value is still empty, and that is what the caller gets.
    changed.wait_for(lock, timeout, [this] { return value.has_value(); });
    return value;
  }
};

// Reads the registry and each view directly, so it has to run on the UI thread; handle passes it
// to on_ui.
Json state_of() {
  Json views = Json::array();
  for (const auto& view : Registry::instance().views) {
    views.push_back(view->state());
  }
  return Json{{"environment", Registry::instance().environment}, {"views", std::move(views)}};
}

// Raises a resource request as a page would send it and reports the response the program gave.
// Three things can stop it before the event, checked in this order: the page is gone, the policy
// of the named frame forbids the address, or no filter of the view matches. Each has its own
// reply, so a test can tell them apart.
Json fire_request(const Json& request) {
  const std::size_t index = view_index(request);
  const std::wstring uri = wide_text(text_field(request, "uri"));
  if (uri.empty()) {
    throw Refusal("\"uri\" is missing");
  }
  const std::wstring method = wide_text(text_field(request, "method", "GET"));
  HeaderList headers = headers_of(request);
  const bool no_content = flag_field(request, "no_content", false);
  const bool content_error = flag_field(request, "content_error", false);
  const std::string context_text = text_field(request, "context", "fetch");
  const auto context = context_named(context_text);
  // "all" is a known name but stands for a filter over contexts; a single request always has one
  // particular context.
  if (!context || *context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL) {
    throw Refusal("unknown context \"" + context_text + "\"");
  }
  const std::string kind_text = text_field(request, "source_kind", "document");
  const auto kind = kind_named(kind_text);
  if (!kind) {
    throw Refusal("unknown source kind \"" + kind_text + "\"");
  }
  // With "no_content" the body fields are not even read and the request carries no stream at all.
  // An empty body is a different case: it gives a stream of zero bytes.
  std::string body = no_content ? std::string() : body_of(request);
  // Taken now, because the body is moved into the task below and from there into the stream.
  const std::size_t body_size = body.size();
  // Shared between the stream and the final task, since the program may hold on to the stream for
  // longer than this function runs.
  auto bytes_read = std::make_shared<std::atomic<std::size_t>>(0);

  struct Fired {
    ComPtr<WebResourceRequestedArgs> args;
  };
  // Carries the arguments from the first UI task to the last one, which empties it.
  auto fired = std::make_shared<Fired>();
  // The document the request comes from, when the test names one: its CSP applies first.
  const auto from_frame =
      request.contains("from_frame")
          ? std::optional<long long>(number_field(request, "from_frame", 0, 0, 1LL << 31))
          : std::nullopt;
  Json early = on_ui([&, fired, body = std::move(body)]() mutable -> Json {
    WebView& view = view_of(index).web_view();
    if (!view.page_alive()) {
      // The page that would send it is gone (its renderer exited or hangs).
      return Json{{"page_gone", true}};
    }
    // Comes before the filter test, so a fetch that the policy forbids is reported as blocked even
    // when no filter would have matched it.
    if (from_frame) {
      const Document* from = view.document(static_cast<UINT32>(*from_frame));
      if (!from) {
        throw Refusal("no frame " + std::to_string(*from_frame));
      }
      if (!csp_allows_fetch(*from, uri)) {
        return Json{{"blocked_by_csp", true}};
      }
    }
    if (!view.filtered(uri, *context, *kind)) {
      return Json{{"filtered_out", true}};
    }
    ComPtr<IStream> content;
    if (!no_content) {
      content =
          ComPtr<IStream>::adopt(new MemoryStream(std::move(body), content_error, bytes_read));
    }
    auto web_request =
        make_object<WebResourceRequest>(uri, method, std::move(content), std::move(headers));
    fired->args = make_object<WebResourceRequestedArgs>(
        ComPtr<ICoreWebView2WebResourceRequest>::retain(web_request.get()), *context, *kind);
    view.fire_request(fired->args.get());
    return Json::object();
  });
  // None of these replies comes with arguments, so they must return before fired->args is used.
  if (failed(early) || early.contains("filtered_out") || early.contains("page_gone") ||
      early.contains("blocked_by_csp")) {
    return early;
  }
  // Held apart from the arguments, so that it can still be asked after they have been moved away.
  std::shared_ptr<Completion> completion = fired->args->completion();
  // The result of the wait is not looked at: after a timeout the reply is sent all the same, and
  // "completed" says whether the program had finished by then.
  completion->wait(wait_of(request));
  return on_ui([fired, completion, bytes_read, body_size]() -> Json {
    ComPtr<WebResourceRequestedArgs> args = std::move(fired->args);
    // Released here, on the UI thread, with whatever the program put into it.
    return Json{{"response", response_json(args->response())},
                {"deferred", completion->taken()},
                {"completed", completion->settled()},
                {"body_read", bytes_read->load()},
                {"body_size", body_size}};
  });
}

// The user's input that an event follows (a click, a key): a real input event of the session
// (SendInput), which GetLastInputInfo then reports; a millisecond after the last one at least,
// as no two inputs of a person's come closer. A key's release of a key without a meaning
// (VK_NONAME): a mouse move would make Wine move the X pointer, whose motion then comes back as
// one more input at a time of its own.
void user_input() {
  // Shared by all callers without a lock, which holds because navigate, new_window and key call
  // this inside their UI tasks only.
  static ULONGLONG last = 0;
  // If the last input was at tick 5000, this waits until the counter shows 5001 or more. The
  // counter usually moves in steps of several milliseconds, so it can take more than one Sleep.
  while (GetTickCount64() <= last) {
    Sleep(1);
  }
  INPUT key{};
  key.type = INPUT_KEYBOARD;
  key.ki.wVk = VK_NONAME;
  key.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &key, sizeof(INPUT));
  // Read after the input was sent, so the next call counts from a time that is not before it.
  last = GetTickCount64();
}

// Compares exactly, case included. An unknown name gives nullopt, which navigate refuses before
// anything has been raised.
std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> web_error_named(std::string_view name) {
  static const std::pair<std::string_view, COREWEBVIEW2_WEB_ERROR_STATUS> kNames[] = {
      {"unknown", COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
      {"certificate_common_name_is_incorrect",
       COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
      {"certificate_expired", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
      {"client_certificate_contains_errors",
       COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS},
      {"certificate_revoked", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED},
      {"certificate_is_invalid", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
      {"server_unreachable", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
      {"timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
      {"error_http_invalid_server_response",
       COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
      {"connection_aborted", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
      {"connection_reset", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
      {"disconnected", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
      {"cannot_connect", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
      {"host_name_not_resolved", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
      {"operation_canceled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
      {"redirect_failed", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
      {"unexpected_error", COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR},
      {"valid_authentication_credentials_required",
       COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED},
      {"valid_proxy_authentication_required",
       COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED},
  };
  for (const auto& [known, status] : kNames) {
    if (known == name) {
      return status;
    }
  }
  return std::nullopt;
}

// Raises NavigationStarting and then takes the first branch that fits: an external launch, a
// failed load, a plain reply, or a commit. A frame's navigation skips the launch, the failure and
// the commit, whatever the request asks for, and gets the plain reply with "cancel" and
// "navigation_id".
Json navigate(const Json& request) {
  const std::size_t index = view_index(request);
  NavigationStart start;
  start.uri = wide_text(text_field(request, "uri"));
  if (start.uri.empty()) {
    throw Refusal("\"uri\" is missing");
  }
  start.frame = flag_field(request, "frame", false);
  start.user_initiated = flag_field(request, "user_initiated", false);
  start.redirected = flag_field(request, "redirected", false);
  const bool commit = flag_field(request, "commit", false);
  // "input": the user's input made it (default: when the navigation is the user's).
  const bool input = flag_field(request, "input", start.user_initiated && !start.redirected);
  // "external": the system has a program for the address's scheme (mailto:, ms-settings:).
  const bool external = flag_field(request, "external", false);
  // "fail": the load fails with this COREWEBVIEW2_WEB_ERROR_STATUS instead of committing.
  const std::string fail_name = text_field(request, "fail");
  std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> fail;
  if (!fail_name.empty()) {
    fail = web_error_named(fail_name);
    if (!fail) {
      throw Refusal("unknown web error status \"" + fail_name + "\"");
    }
  }
  // A redirect is a hop of a navigation under way: "Redirects trigger this operation as well,
  // and the navigation id is the same as the original one" (ICoreWebView2::
  // add_NavigationStarting, WebView2.idl of SDK 1.0.3719.77). It continues "navigation_id"
  // (as an earlier reply gave it), else the latest navigation.
  const auto continued = static_cast<UINT64>(
      number_field(request, "navigation_id", 0, 0, std::numeric_limits<long long>::max()));
  const std::wstring csp = wide_text(text_field(request, "csp"));
  auto waiter = std::make_shared<Waiter>();
  Json started = on_ui([&, waiter]() -> Json {
    WebView& view = view_of(index).web_view();
    // Handed over before the event, so that it is in place by the time anything commits.
    view.set_next_policy(csp);
    // Zero means that no id was given. A redirect with "navigation_id" 7 keeps 7, and one without
    // it takes the latest id. If there has been no navigation yet, or this is not a redirect, a
    // new id is drawn, even when the request named one.
    UINT64 id = continued != 0 ? continued : view.latest_navigation_id();
    if (!start.redirected || id == 0) {
      id = view.next_navigation_id();
    }
    // Comes before the event, so a handler that asks for the time of the last input finds this
    // one.
    if (input) {
      user_input();
    }
    const bool cancel = view.fire_navigation_starting(start, id);
    // A scheme that the system has a program for: "The NavigationStarting and
    // NavigationCompleted events will be raised, regardless of whether the Cancel property is
    // set to TRUE or FALSE" (ICoreWebView2_18::add_LaunchingExternalUriScheme, WebView2.idl of
    // SDK 1.0.3719.77). Whether a cancelled NavigationStarting still lets the launch come is
    // not said: it comes (the strict reading), and only its own Cancel stops it.
    if (external && !start.frame) {
      const bool launched = view.fire_external_scheme(start.uri, start.user_initiated);
      return Json{{"cancel", cancel}, {"navigation_id", id}, {"external_launched", launched}};
    }
    // Cancelling wins over "fail": a cancelled navigation falls through to the next branch and its
    // load is not made to fail.
    if (!cancel && fail && !start.frame) {
      view.fail_navigation(start.uri, id, *fail);
      return Json{{"cancel", false}, {"failed", true}, {"navigation_id", id}};
    }
    if (cancel || !commit || start.frame) {
      return Json{{"cancel", cancel}, {"navigation_id", id}};
    }
    // The commit reports through a callback, so this task only answers "committing" and the
    // waiting is done on the calling thread. The callback shares ownership of the waiter, which
    // therefore still exists if the report comes after the wait has timed out.
    view.commit(start.uri, id, [waiter](Json done) { waiter->set(std::move(done)); });
    return Json{{"cancel", false}, {"committing", true}};
  });
  if (failed(started) || !started.contains("committing")) {
    return started;
  }
  // Waiting here and not in the task leaves the UI thread free to handle its messages meanwhile.
  std::optional<Json> done = waiter->wait(wait_of(request));
  if (!done) {
    // The commit did not report in time. Nothing is called off here; the reply only says what was
    // known when the wait ended.
    return Json{{"cancel", false}, {"committed", false}, {"document_response", nullptr}};
  }
  Json reply = std::move(*done);
  reply["cancel"] = false;
  return reply;
}

Json new_window(const Json& request) {
  const std::size_t index = view_index(request);
  const std::wstring uri = wide_text(text_field(request, "uri"));
  const bool user_initiated = flag_field(request, "user_initiated", true);
  // "input": a new input of the user's came first (default: when the request is the user's);
  // false for a second request of the same click.
  const bool input = flag_field(request, "input", user_initiated);
  // The pointer lives in shared storage, because one UI task makes the arguments and a later one
  // takes them.
  auto args = std::make_shared<ComPtr<NewWindowRequestedArgs>>();
  Json fired = on_ui([&, args]() -> Json {
    if (input) {
      user_input();
    }
    *args = make_object<NewWindowRequestedArgs>(uri, user_initiated);
    view_of(index).web_view().fire_new_window(args->get());
    return Json::object();
  });
  if (failed(fired)) {
    return fired;
  }
  std::shared_ptr<Completion> completion = (*args)->completion();
  // As in fire_request, a timeout is no error; "completed" in the reply shows it.
  completion->wait(wait_of(request));
  return on_ui([args, completion]() -> Json {
    // Moved out of the shared holder, so the reference is dropped on the UI thread when this task
    // ends.
    ComPtr<NewWindowRequestedArgs> done = std::move(*args);
    return Json{{"handled", done->handled()},
                {"new_window_set", done->new_window_set()},
                {"deferred", completion->taken()},
                {"completed", completion->settled()}};
  });
}

std::wstring default_download_path(const std::wstring& uri) {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder)) && folder) {
    path = folder;
  }
  // Needed whether or not the call succeeded; a null pointer is fine.
  CoTaskMemFree(folder);
  // "/files/report.pdf?v=2" gives "report.pdf" once the next line has cut the query. An address
  // that ends in a slash leaves an empty name, for which "download" is used. Without any slash
  // npos + 1 is 0, so the whole text is taken.
  std::wstring name = uri.substr(uri.find_last_of(L'/') + 1);
  name = name.substr(0, name.find_first_of(L"?#"));
  return path + L"\\" + (name.empty() ? L"download" : name);
}

Json download(const Json& request) {
  const std::size_t index = view_index(request);
  DownloadFacts facts;
  facts.uri = wide_text(text_field(request, "uri"));
  if (facts.uri.empty()) {
    throw Refusal("\"uri\" is missing");
  }
  facts.mime_type = wide_text(text_field(request, "mime", "application/octet-stream"));
  facts.content_disposition = wide_text(text_field(request, "content_disposition"));
  const std::string content = text_field(request, "content");
  // The size announced to the program is the length of "content" unless the test states another,
  // so the two may differ on purpose; -1 is the lowest value accepted.
  facts.total_bytes =
      number_field(request, "total_bytes", static_cast<long long>(content.size()), -1, 1LL << 50);
  std::wstring suggested = wide_text(text_field(request, "result_path"));
  auto args = std::make_shared<ComPtr<DownloadStartingArgs>>();
  Json fired = on_ui([&, args]() -> Json {
    WebView& view = view_of(index).web_view();
    std::wstring path = suggested.empty() ? default_download_path(facts.uri) : suggested;
    *args = make_object<DownloadStartingArgs>(make_object<DownloadOperation>(facts), path);
    // The completion is told that the handlers have returned only after this call, and still
    // within the same task, before the calling thread begins to wait on it.
    view.fire<ICoreWebView2DownloadStartingEventHandler>("DownloadStarting", args->get());
    (*args)->completion()->handlers_returned();
    return Json::object();
  });
  if (failed(fired)) {
    return fired;
  }
  std::shared_ptr<Completion> completion = (*args)->completion();
  completion->wait(wait_of(request));
  return on_ui([args, completion, content]() -> Json {
    ComPtr<DownloadStartingArgs> done = std::move(*args);
    Json reply{{"cancel", done->cancelled()},
               {"handled", done->handled()},
               {"result_path", utf8(done->result_path())},
               {"deferred", completion->taken()},
               {"completed", completion->settled()},
               {"written", false}};
    // The program has not finished its answer, so the download is neither interrupted nor written,
    // and "written" stays false.
    if (!completion->settled()) {
      return reply;
    }
    // Tested before any writing, so a cancelled download is interrupted and its content is not
    // handed to finish().
    if (done->cancelled()) {
      done->download().interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED, false);
      return reply;
    }
    // The path is read back from the arguments and not taken from the suggestion, because the
    // program may have changed it.
    reply["written"] = done->download().finish(done->result_path(), content);
    return reply;
  });
}

// PermissionRequested as the engine raises it for content of `uri` (a frame's URI for a
// frame's request): the view's handlers get it, as they do after a frame's own handlers, which
// this runtime has none of (ICoreWebView2Frame3::add_PermissionRequested). The reply is the
// state the program left.
Json permission_requested(const Json& request) {
  const std::size_t index = view_index(request);
  const std::wstring uri = wide_text(text_field(request, "uri"));
  const std::string kind_text = text_field(request, "kind", "camera");
  // Looked up on the calling thread, so an unknown kind is refused before any arguments exist.
  const auto kind = permission_kind_named(kind_text);
  if (!kind) {
    throw Refusal("unknown permission kind \"" + kind_text + "\"");
  }
  const bool user_initiated = flag_field(request, "user_initiated", true);
  auto args = std::make_shared<ComPtr<PermissionRequestedArgs>>();
  Json fired = on_ui([&, args]() -> Json {
    *args = make_object<PermissionRequestedArgs>(uri, *kind, user_initiated);
    // The cast names the one interface that the handlers of this event take. As with a download,
    // the completion hears that the handlers have returned only after this.
    view_of(index).web_view().fire<ICoreWebView2PermissionRequestedEventHandler>(
        "PermissionRequested",
        static_cast<ICoreWebView2PermissionRequestedEventArgs*>(args->get()));
    (*args)->completion()->handlers_returned();
    return Json::object();
  });
  if (failed(fired)) {
    return fired;
  }
  std::shared_ptr<Completion> completion = (*args)->completion();
  completion->wait(wait_of(request));
  return on_ui([args, completion]() -> Json {
    ComPtr<PermissionRequestedArgs> done = std::move(*args);
    // Read after the wait, so a decision that the program made within a deferral is included.
    return Json{{"state", permission_state_name(done->state())},
                {"handled", done->handled()},
                {"saves_in_profile", done->saves_in_profile()},
                {"deferred", completion->taken()},
                {"completed", completion->settled()}};
  });
}

Json process_failed(const Json& request) {
  const std::size_t index = view_index(request);
  const std::string name = text_field(request, "kind", "render_process_exited");
  const auto kind = process_failed_kind_named(name);
  if (!kind) {
    throw Refusal("unknown process failure \"" + name + "\"");
  }
  return on_ui([&]() -> Json {
    // Any other failure concerns just the view named in the request.
    if (*kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      view_of(index).web_view().fire_process_failed(*kind);
      return Json::object();
    }
    // "The WebView automatically moves to the Closed state", and every view of the browser
    // process hears of it (WebView2.idl, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    // https://learn.microsoft.com/microsoft-edge/webview2/concepts/process-related-events).
    view_of(index);
    // The lookup before this loop is there for its refusal: a wrong index is reported before any
    // view has been closed.
    for (const auto& view : Registry::instance().views) {
      // Each view is closed before its own handlers run, so they find it closed already. Views
      // later in the list are still open while the handlers of an earlier one run.
      view->close_by_engine();
      view->web_view().fire_process_failed(*kind);
    }
    return Json::object();
  });
}

// Names are matched exactly: "F5" and "A" are found, while "f5" and "a" give nullopt, which key
// refuses.
std::optional<UINT> virtual_key_named(const std::string& name) {
  static const std::pair<std::string_view, UINT> kNames[] = {{"F5", VK_F5},
                                                             {"F12", VK_F12},
                                                             {"OEM_PLUS", VK_OEM_PLUS},
                                                             {"ADD", VK_ADD},
                                                             {"OEM_MINUS", VK_OEM_MINUS},
                                                             {"SUBTRACT", VK_SUBTRACT},
                                                             {"NUMPAD0", VK_NUMPAD0}};
  for (const auto& [known, key] : kNames) {
    if (known == name) {
      return key;
    }
  }
  // A letter or digit key: its virtual key is its upper-case character.
  if (name.size() == 1 &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
    // For these characters the code of the key equals the character code, so "A" gives 65.
    return static_cast<UINT>(name[0]);
  }
  return std::nullopt;
}

// A key pressed in the view with the modifiers held: the UI thread's key state says so while
// the engine raises AcceleratorKeyPressed (the program reads modifiers with GetKeyState), and
// is put back after. {"handled"}: whether the program kept the engine from its own action.
Json key(const Json& request) {
  const std::size_t index = view_index(request);
  const std::string name = text_field(request, "key");
  const auto virtual_key = virtual_key_named(name);
  if (!virtual_key) {
    throw Refusal("unknown key \"" + name + "\"");
  }
  const bool control = flag_field(request, "ctrl", false);
  const bool shift = flag_field(request, "shift", false);
  const bool alt = flag_field(request, "alt", false);
  return on_ui([&]() -> Json {
    Controller& controller = view_of(index);
    BYTE before[256]{};
    // Reads the state of the calling thread, and SetKeyboardState changes that same state, so all
    // of this has to happen on the UI thread.
    GetKeyboardState(before);
    BYTE held[256];
    std::copy(std::begin(before), std::end(before), std::begin(held));
    const auto hold = [&held](std::initializer_list<int> keys, bool down) {
      for (int one : keys) {
        // 0x80 is the bit that marks a key as down. Both the general and the left-hand code are
        // set, as for a press of the left key. A modifier that was not asked for is cleared, so
        // one left over in the saved state does not count.
        held[one] = down ? 0x80 : 0;
      }
    };
    hold({VK_CONTROL, VK_LCONTROL}, control);
    hold({VK_SHIFT, VK_LSHIFT}, shift);
    hold({VK_MENU, VK_LMENU}, alt);
    // The key itself is down too, not just its modifiers.
    held[*virtual_key] = 0x80;
    SetKeyboardState(held);
    user_input();
    // With Alt held the engine reports a system key (WM_SYSKEYDOWN).
    const bool handled = controller.fire_key(
        alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
        *virtual_key);
    // Put back before the reply, so that the next request does not start with these keys held.
    SetKeyboardState(before);
    return Json{{"handled", handled}};
  });
}

// The user's Ctrl with the wheel: the engine's own zoom sets the factor to `zoom`.
Json wheel_zoom(const Json& request) {
  const std::size_t index = view_index(request);
  auto found = request.find("zoom");
  // Takes fractions such as 1.25, which number_field would refuse. Zero, negative numbers and a
  // missing field are all refused.
  if (found == request.end() || !found->is_number() || !(found->get<double>() > 0)) {
    throw Refusal("\"zoom\" must be a number above 0");
  }
  const double zoom = found->get<double>();
  return on_ui([&]() -> Json {
    view_of(index).zoom_by_user(zoom);
    return Json::object();
  });
}

Json close_requested(const Json& request) {
  const std::size_t index = view_index(request);
  return on_ui([&]() -> Json {
    // The reply confirms only that the event was raised; what the program does about it is not
    // waited for here.
    view_of(index).web_view().fire_close_requested();
    return Json::object();
  });
}

// The program's UI thread (the engine's too) busy for `ms`, as a program that hangs: no
// message of its windows is handled meanwhile. Not waited for.
Json block_ui(const Json& request) {
  const auto ms = static_cast<DWORD>(number_field(request, "ms", 10000, 0, kMaxWaitMs));
  // Posted and not called, so the reply goes out while the thread sleeps. The sleep may last up to
  // 120 seconds but on_ui waits only 30, so a request that needs the UI thread during a longer
  // block gets the timeout error.
  if (!UiThread::instance().post([ms] { Sleep(ms); })) {
    throw Refusal("the UI thread takes no work");
  }
  return Json::object();
}

UINT32 frame_field(const Json& request, const char* name) {
  // A missing frame reads as 0. received_by and post_message pass that on as it is, while
  // navigate_frame refuses it. The upper bound, 2147483648, still fits into a UINT32.
  return static_cast<UINT32>(number_field(request, name, 0, 0, 1LL << 31));
}

Json received_by(WebView& view, UINT32 frame) {
  Document* document = view.document(frame);
  if (!document) {
    throw Refusal("no frame " + std::to_string(frame));
  }
  Json received = Json::array();
  for (const std::string& text : document->received) {
    // Each stored text is parsed, so the reply contains the message itself and not a string of
    // JSON. Parsing with exceptions off keeps a text that is not JSON from failing the whole
    // reply.
    received.push_back(Json::parse(text, nullptr, false));
  }
  return Json{{"uri", utf8(document->uri)},
              {"received", std::move(received)},
              {"discarded", document->discarded}};
}

Json add_frame(const Json& request) {
  const std::size_t index = view_index(request);
  const UINT32 parent = frame_field(request, "parent");
  const std::wstring uri = wide_text(text_field(request, "uri"));
  const bool sandboxed = flag_field(request, "sandboxed", false);
  const std::wstring csp = wide_text(text_field(request, "csp"));
  if (uri.empty()) {
    throw Refusal("\"uri\" is missing");
  }
  // The fields have all been read by now, so a malformed request is refused without touching the
  // view; the reply is whatever the view returns.
  return on_ui(
      [&]() -> Json { return view_of(index).web_view().add_frame(parent, uri, sandboxed, csp); });
}

Json navigate_frame(const Json& request) {
  const std::size_t index = view_index(request);
  const UINT32 frame = frame_field(request, "frame");
  const std::wstring uri = wide_text(text_field(request, "uri"));
  const bool sandboxed = flag_field(request, "sandboxed", false);
  const std::wstring csp = wide_text(text_field(request, "csp"));
  // Frame 0 is also what a missing "frame" gives, so the two cannot be told apart and both are
  // refused.
  if (uri.empty() || frame == 0) {
    throw Refusal("\"frame\" and \"uri\" are needed");
  }
  return on_ui([&]() -> Json {
    return view_of(index).web_view().navigate_frame(frame, uri, sandboxed, csp);
  });
}

// A document posts a message; the reply holds what it has received once the program's
// answers, posted during the event, have been delivered.
Json post_message(const Json& request) {
  const std::size_t index = view_index(request);
  const UINT32 frame = frame_field(request, "frame");
  auto found = request.find("message");
  if (found == request.end()) {
    throw Refusal("\"message\" is missing");
  }
  Json message = *found;
  // The repeated text goes through body_of to share its size limit, and its errors therefore speak
  // of "body_repeat". A string message becomes the prefix: "a" with the text "b" and a count of 3
  // gives "abbb". A message of another type is replaced by the repeated text.
  if (auto repeat = request.find("message_repeat"); repeat != request.end()) {
    message = body_of(Json{{"body_repeat", *repeat}});
    if (found->is_string()) {
      message = found->get<std::string>() + message.get<std::string>();
    }
  }
  Json posted =
      on_ui([&]() -> Json { return view_of(index).web_view().post_message(frame, message); });
  if (failed(posted)) {
    return posted;
  }
  // A separate task, and not the end of the first one, so that the UI thread can deliver the
  // answers in between.
  Json after = on_ui([&]() -> Json {
    Document* document = view_of(index).web_view().document(frame);
    // The document is looked up again, because the program's handlers may have changed the view
    // since. If it is gone the reply has no "received", but the request is not refused.
    return document ? received_by(view_of(index).web_view(), frame) : Json::object();
  });
  if (failed(after)) {
    return after;
  }
  // Taken from the first task, as the second knows only what the document received. If the first
  // reply has no such field, this one is null.
  after["delivered"] = posted["delivered"];
  // Copied only when present, so a test can go by the mere existence of the field.
  for (const char* why : {"thrown", "page_gone"}) {
    if (posted.contains(why)) {
      after[why] = posted[why];
    }
  }
  return after;
}

Json handle(const Json& request) {
  const std::string op = text_field(request, "op");
  if (op == "calls") {
    // Answered on this thread without on_ui, so a busy UI thread does not lead to the timeout
    // error here.
    return Json{{"calls", CallLog::instance().all()}};
  }
  if (op == "state") {
    return on_ui(&state_of);
  }
  if (op == "request") {
    return fire_request(request);
  }
  if (op == "navigate") {
    return navigate(request);
  }
  if (op == "new_window") {
    return new_window(request);
  }
  if (op == "download") {
    return download(request);
  }
  if (op == "permission") {
    return permission_requested(request);
  }
  if (op == "process_failed") {
    return process_failed(request);
  }
  if (op == "add_frame") {
    return add_frame(request);
  }
  if (op == "navigate_frame") {
    return navigate_frame(request);
  }
  if (op == "post_message") {
    return post_message(request);
  }
  if (op == "received") {
    // Read before on_ui, like the fields of the other operations, so a wrong type is refused on
    // this thread.
    const std::size_t index = view_index(request);
    const UINT32 frame = frame_field(request, "frame");
    return on_ui([&]() -> Json { return received_by(view_of(index).web_view(), frame); });
  }
  if (op == "key") {
    return key(request);
  }
  if (op == "wheel_zoom") {
    return wheel_zoom(request);
  }
  if (op == "close_requested") {
    return close_requested(request);
  }
  if (op == "block_ui") {
    return block_ui(request);
  }
  // A missing, null or empty "op" gives the first message; any other text is quoted back to the
  // test.
  throw Refusal(op.empty() ? "no \"op\"" : "unknown op \"" + op + "\"");
}

}  // namespace

// Makes exactly one reply for each line, on failures too. Exceptions derived from std::exception
// that come out of an operation end here as an "error" reply and do not reach the connection.
std::string handle_line(std::string_view line) {
  // With exceptions off, text that is not JSON gives a discarded value, which the next test turns
  // into the same error as JSON that is not an object.
  Json request = Json::parse(line, nullptr, false);
  Json reply;
  if (request.is_discarded() || !request.is_object()) {
    reply = Json{{"error", "a request is one JSON object on one line"}};
  } else {
    try {
      reply = handle(request);
    } catch (const std::exception& error) {
      reply = Json{{"error", error.what()}};
    }
    // The id is returned unchanged, whatever its type, and on errors as well, so a test can match
    // replies to requests. A line that is not an object has no id to return.
    if (auto id = request.find("id"); id != request.end()) {
      reply["id"] = *id;
    }
  }
  // An indent of -1 keeps the reply on one line. The replace handler puts a substitute character
  // where text is not valid UTF-8; the default would throw, and this call is outside the try
  // block.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmo::test_runtime

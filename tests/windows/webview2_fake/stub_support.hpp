#pragma once

// What the generated base classes of the runtime's COM objects call: the call log, text
// conversion, and the tables that keep properties and event handlers.

#include <windows.h>

#include <WebView2.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "adaptor/webview2/com.hpp"

namespace velmo::test_runtime {

using velmo::webview2::co_task_copy;
using velmo::webview2::ComPtr;
using Json = nlohmann::json;

// UTF-8 of a UTF-16 text; unpaired surrogates become U+FFFD.
std::string utf8(std::wstring_view text);
std::string utf8_or_empty(LPCWSTR text);
std::wstring wide_text(std::string_view text);

// Adds {"object", "method", "args"} to the log of every call the program made.
void record(std::string_view object, std::string_view method, Json args = Json::object());
// While one lives on a thread, the runtime's own calls into its objects there are not recorded.
class RecordingPause {
 public:
  RecordingPause();
  RecordingPause(const RecordingPause&) = delete;
  RecordingPause& operator=(const RecordingPause&) = delete;
  ~RecordingPause();

 private:
  bool was_paused_;
};
// Records a call of a method the runtime leaves out, and answers it.
HRESULT not_implemented(const char* object, const char* method);

// The kept values of an object's properties; one not yet set reads as its default.
class PropertyTable {
 public:
  explicit PropertyTable(Json defaults = Json::object()) : defaults_(std::move(defaults)) {}
  HRESULT put(const char* object, const char* name, Json value);
  Json get(const char* object, const char* name) const;
  // The values the program set.
  const Json& values() const { return values_; }
  Json value(const std::string& name) const;

 private:
  Json defaults_;
  Json values_ = Json::object();
};

// The handlers added to an object's events, in the order added, each under its own token.
class EventTable {
 public:
  HRESULT add(const char* object, const char* event, IUnknown* handler,
              EventRegistrationToken* token);
  HRESULT remove(const char* object, const char* event, EventRegistrationToken token);

  // The event's handlers as they are now: a handler may remove itself while it runs.
  template <typename Handler>
  std::vector<ComPtr<Handler>> handlers(const std::string& event) const {
    std::vector<ComPtr<Handler>> list;
    if (auto found = handlers_.find(event); found != handlers_.end()) {
      for (const auto& [token, handler] : found->second) {
        list.push_back(ComPtr<Handler>::retain(static_cast<Handler*>(handler.get())));
      }
    }
    return list;
  }
  // {"<event>": <number of handlers>} for every event with one.
  Json counts() const;

 private:
  std::map<std::string, std::vector<std::pair<INT64, ComPtr<IUnknown>>>> handlers_;
};

}  // namespace velmo::test_runtime

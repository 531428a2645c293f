/*
 * Converts text between UTF-16 and UTF-8, writes calls to the shared CallLog, and keeps property
 * values and event handlers. The property and event tables call record() before they act, so a
 * call that then fails is logged too. A per-thread flag, set by RecordingPause, silences both
 * record() and not_implemented().
 */
#include "stub_support.hpp"

#include <atomic>

#include "call_log.hpp"

namespace velmo::test_runtime {

std::string utf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  // The first call only measures. Since the length is passed explicitly, no terminator is counted
  // or written: L"é" gives size 2. A failed conversion gives 0 and so an empty string.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

std::string utf8_or_empty(LPCWSTR text) {
  return text ? utf8(text) : std::string();
}

std::wstring wide_text(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  }
  return out;
}

namespace {
thread_local bool recording_paused = false;
}  // namespace

// Saving the earlier flag lets pauses nest: an inner one saves true and restores true, so
// recording resumes only when the outermost one ends.
RecordingPause::RecordingPause() : was_paused_(std::exchange(recording_paused, true)) {}
RecordingPause::~RecordingPause() {
  recording_paused = was_paused_;
}

void record(std::string_view object, std::string_view method, Json args) {
  if (recording_paused) {
    return;
  }
  CallLog::instance().add(Json{{"object", object}, {"method", method}, {"args", std::move(args)}});
}

HRESULT not_implemented(const char* object, const char* method) {
  if (recording_paused) {
    return E_NOTIMPL;
  }
  // Logged directly rather than through record(), whose entries have no "result" field.
  CallLog::instance().add(Json{
      {"object", object}, {"method", method}, {"args", Json::object()}, {"result", "E_NOTIMPL"}});
  return E_NOTIMPL;
}

HRESULT PropertyTable::put(const char* object, const char* name, Json value) {
  record(object, std::string("put_") + name, Json{{"value", value}});
  values_[name] = std::move(value);
  return S_OK;
}

Json PropertyTable::get(const char* object, const char* name) const {
  record(object, std::string("get_") + name);
  return value(name);
}

// Reads without logging, unlike get(). A value the program set wins over the default, even if it
// is null.
Json PropertyTable::value(const std::string& name) const {
  if (auto found = values_.find(name); found != values_.end()) {
    return *found;
  }
  if (auto found = defaults_.find(name); found != defaults_.end()) {
    return *found;
  }
  return nullptr;
}

namespace {
// Tokens are unique within the process, as the engine's are; 0 is never one.
std::atomic<INT64> next_token{1};
}  // namespace

HRESULT EventTable::add(const char* object, const char* event, IUnknown* handler,
                        EventRegistrationToken* token) {
  record(object, std::string("add_") + event);
  if (!handler || !token) {
    return E_POINTER;
  }
  // One counter serves the tables of all objects, so after token 1 on one object the next add on
  // another gets 2.
  token->value = next_token++;
  handlers_[event].emplace_back(token->value, ComPtr<IUnknown>::retain(handler));
  return S_OK;
}

HRESULT EventTable::remove(const char* object, const char* event, EventRegistrationToken token) {
  record(object, std::string("remove_") + event, Json{{"token", token.value}});
  // An unknown event or token changes nothing and still returns S_OK.
  if (auto found = handlers_.find(event); found != handlers_.end()) {
    std::erase_if(found->second, [&](const auto& entry) { return entry.first == token.value; });
  }
  return S_OK;
}

Json EventTable::counts() const {
  Json counts = Json::object();
  for (const auto& [event, list] : handlers_) {
    // remove() can leave an empty list under its event, which is skipped here.
    if (!list.empty()) {
      counts[event] = list.size();
    }
  }
  return counts;
}

}  // namespace velmo::test_runtime

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmo::host {

using Json = nlohmann::json;

class App;

// Raw bytes, as sent when the page passes an ArrayBuffer or typed array to invoke.
struct BytesPayload {
  std::vector<std::uint8_t> bytes;
};

using Payload = std::variant<Json, BytesPayload>;

// Answers one page invocation exactly once; later answers are ignored.
class Responder {
 public:
  using Sink = std::function<void(bool success, Json value)>;

  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&&) = default;
  Responder& operator=(Responder&&) = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(Json value) { answer(true, std::move(value)); }
  void reject(Json error) { answer(false, std::move(error)); }
  bool answered() const { return !sink_; }

 private:
  void answer(bool success, Json value) {
    if (sink_) {
      Sink sink = std::move(sink_);
      sink_ = nullptr;
      sink(success, std::move(value));
    }
  }

  Sink sink_;
};

// One call of a command from a page that passed the permission check.
struct Invocation {
  std::string command;
  Payload payload;
  Responder responder;
  App& app;
};

// The one handler the shell registers; returns false when it does not know the command, in
// which case it has not touched the responder and the host answers "Command {name} not found".
using CommandHandler = std::function<bool(Invocation)>;

}  // namespace velmo::host

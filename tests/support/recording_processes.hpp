#pragma once

// A process service that starts nothing: it records every command line it is asked to start
// and answers as the test told it (by default: each program ends at once with status 0, and
// each released start succeeds).

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/processes.hpp"

namespace velmo::testing {

struct ProcessCall {
  enum class Kind { kRun, kReleased, kOpened };

  Kind kind = Kind::kRun;
  std::string program;
  std::vector<std::string> args;
  os::StreamSettings streams;
  std::chrono::milliseconds bound{0};  // kRun only

  bool operator==(const ProcessCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, os::Stream stream) {
  return out << (stream == os::Stream::kNull ? "null" : "inherit");
}

inline std::ostream& operator<<(std::ostream& out, const ProcessCall& call) {
  out << (call.kind == ProcessCall::Kind::kRun        ? "run "
          : call.kind == ProcessCall::Kind::kReleased ? "release "
                                                      : "open ")
      << call.program;
  for (const auto& arg : call.args)
    out << " [" << arg << "]";
  out << " (in " << call.streams.input << ", out " << call.streams.output << ", err "
      << call.streams.error << ")";
  if (call.kind == ProcessCall::Kind::kRun)
    out << " for " << call.bound.count() << " ms";
  return out;
}

class RecordingProcesses final : public os::Processes {
 public:
  // What run() answers for `program` from now on: an exit status, nullopt for a program that
  // was killed at its bound, or an error for one that could not start.
  void answer_run(const std::string& program, Result<std::optional<int>> answer) {
    run_answers_.insert_or_assign(program, std::move(answer));
  }
  // What start_released() answers for `program` from now on.
  void answer_start(const std::string& program, Status answer) {
    start_answers_.insert_or_assign(program, std::move(answer));
  }

  // What open_document() answers for `path` from now on.
  void answer_open(const std::string& path, Status answer) {
    open_answers_.insert_or_assign(path, std::move(answer));
  }

  const std::vector<ProcessCall>& calls() const { return calls_; }
  void clear_calls() { calls_.clear(); }

  Result<std::optional<int>> run(std::string_view program, std::span<const std::string> args,
                                 const os::StreamSettings& streams,
                                 std::chrono::milliseconds bound) override {
    record(ProcessCall::Kind::kRun, program, args, streams, bound);
    auto answer = run_answers_.find(std::string(program));
    if (answer == run_answers_.end())
      return std::optional<int>(0);
    return answer->second;
  }

  Status start_released(std::string_view program, std::span<const std::string> args,
                        const os::StreamSettings& streams) override {
    record(ProcessCall::Kind::kReleased, program, args, streams, std::chrono::milliseconds(0));
    auto answer = start_answers_.find(std::string(program));
    if (answer == start_answers_.end())
      return {};
    return answer->second;
  }

  // Recorded with the path as the program and no arguments.
  Status open_document(std::string_view path) override {
    record(ProcessCall::Kind::kOpened, path, {}, {}, std::chrono::milliseconds(0));
    auto answer = open_answers_.find(std::string(path));
    if (answer == open_answers_.end())
      return {};
    return answer->second;
  }

 private:
  void record(ProcessCall::Kind kind, std::string_view program, std::span<const std::string> args,
              const os::StreamSettings& streams, std::chrono::milliseconds bound) {
    calls_.push_back(ProcessCall{kind, std::string(program),
                                 std::vector<std::string>(args.begin(), args.end()), streams,
                                 bound});
  }

  std::map<std::string, Result<std::optional<int>>> run_answers_;
  std::map<std::string, Status> start_answers_;
  std::map<std::string, Status> open_answers_;
  std::vector<ProcessCall> calls_;
};

}  // namespace velmo::testing

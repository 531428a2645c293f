#pragma once

// One running copy per user and session: the first copy started owns a named mutex in the
// session's namespace, named after the application identifier and the user's SID; a later start
// asks that copy to bring its window forward and ends, or, when no window of that copy answers
// within a few seconds, goes on as a copy of its own. When the mutex cannot be made, every
// start runs on its own, as if it were the first.

#include <windows.h>

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "os/unique_handle.hpp"

namespace velmo::webview2 {

// The mutex's name: Local\<identifier>.running.<SID>; fails when the user's SID is unknown.
Result<std::wstring> running_copy_name(std::string_view identifier);

// The message a main window answers by restoring itself when minimised and coming forward; the
// same number in every process of the session.
UINT bring_forward_message();

class RunningCopy {
 public:
  // Takes the mutex for `identifier` before anything of the engine's is made.
  static RunningCopy claim(std::string_view identifier);

  // Another running copy owns the mutex.
  bool another_runs() const { return another_runs_; }

  // For another_runs(): asks that copy's main window to come forward, waiting up to a few
  // seconds for a copy that has not shown its window yet and for the window's answer; returns
  // whether a window answered. A start that gets false goes on as a copy of its own.
  bool hand_over() const;

 private:
  RunningCopy() = default;
  // Held for the life of the process: it owns the mutex, or merely opened it.
  os::UniqueHandle mutex_;
  bool another_runs_ = false;
};

}  // namespace velmo::webview2

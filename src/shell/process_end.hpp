#pragma once

// The only ways the shell's process ends. The shell's objects are never torn down: the
// process ends with them alive, so nothing of the shell runs after its loop.

#include <string_view>

namespace velmo::shell {

// Ends the process with `status` once the event loop has returned, on the main thread.
[[noreturn]] void exit_process(int status);

// Ends the process at once with `status`, from any thread: for an exit requested while no
// event loop runs that could deliver it.
[[noreturn]] void exit_process_now(int status);

// Writes "<what>: <why>" and a newline to standard error and aborts: for a shell that cannot
// start as it was built (its configuration, its setup, its event loop).
[[noreturn]] void abort_process(std::string_view what, std::string_view why);

}  // namespace velmo::shell

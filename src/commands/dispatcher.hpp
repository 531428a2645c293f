#pragma once

#include "commands/speech.hpp"
#include "host/invocation.hpp"
#include "os/processes.hpp"

namespace velmo::commands {

// What the commands use beyond the application: the service that starts their programs, and
// whether the speech program was found (asked once for these services).
struct Services {
  explicit Services(os::Processes& processes) : processes(processes) {}

  os::Processes& processes;
  SpeechAvailability speech;
};

// The shell's one command handler. Runs the command named by the invocation to its end and
// answers it; returns false, leaving the responder untouched, for a name it does not know.
bool dispatch(host::Invocation invocation, Services& services);

}  // namespace velmo::commands

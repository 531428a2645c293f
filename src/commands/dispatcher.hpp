#pragma once

#include "host/invocation.hpp"

namespace velmo::commands {

// The shell's one command handler. Runs the command named by the invocation to its end and
// answers it; returns false, leaving the responder untouched, for a name it does not know.
bool dispatch(host::Invocation invocation);

}  // namespace velmo::commands

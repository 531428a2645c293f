#pragma once

// Waiting on the UI thread for the engine's asynchronous completions, which it delivers
// through the thread's message queue.

#include <functional>

namespace velmo::webview2 {

// Dispatches the thread's messages until `done()` is true. Returns false when the event loop
// was asked to end meanwhile (the quit request is put back for the outer loop).
bool pump_until(const std::function<bool()>& done);

// Dispatches the thread's messages for `milliseconds`. Returns false as pump_until does.
bool pump_for(unsigned milliseconds);

}  // namespace velmo::webview2

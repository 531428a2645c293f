// Bench-only command "bench_sink": the bare channel for the update throughput measurement.
//
// The bench shell links src/main/main.cpp unchanged with -Wl,--wrap on the dispatcher's
// symbol, so main's call of velmo::commands::dispatch lands here. "bench_sink" takes its "data"
// argument exactly as velmo_update_chunk does and answers its length (for a bytes body, which
// skips the JSON parse, the body's length); every other command goes on to the real dispatcher.
// The production executable is linked without the wrap.
#include <string>
#include <utility>
#include <variant>

#include "commands/arguments.hpp"
#include "commands/dispatcher.hpp"

namespace velmo::bench {

bool real_dispatch(host::Invocation invocation, commands::Services& services) __asm__(
    "__real__ZN5velmo8commands8dispatchENS_4host10InvocationERNS0_8ServicesE");
bool sink_or_dispatch(host::Invocation invocation, commands::Services& services) __asm__(
    "__wrap__ZN5velmo8commands8dispatchENS_4host10InvocationERNS0_8ServicesE");

bool sink_or_dispatch(host::Invocation invocation, commands::Services& services) {
  if (invocation.command != "bench_sink") {
    return real_dispatch(std::move(invocation), services);
  }
  if (const auto* bytes = std::get_if<host::BytesPayload>(&invocation.payload)) {
    invocation.responder.resolve(host::Json(bytes->bytes.size()));
    return true;
  }
  // The text as the whole argument, with no object around it (WebKitGTK carries no bytes).
  if (const auto* json = std::get_if<host::Json>(&invocation.payload); json && json->is_string()) {
    invocation.responder.resolve(host::Json(json->get_ref<const std::string&>().size()));
    return true;
  }
  commands::Arguments args(invocation.command, invocation.payload);
  auto data = args.required_string("data");
  if (data) {
    invocation.responder.resolve(host::Json(data->size()));
  } else {
    invocation.responder.reject(host::Json(std::move(data.error())));
  }
  return true;
}

}  // namespace velmo::bench

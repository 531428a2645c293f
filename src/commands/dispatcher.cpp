#include "commands/dispatcher.hpp"

#include <string_view>

#include "commands/arguments.hpp"
#include "commands/speech.hpp"
#include "config/command_table.hpp"
#include "host/app.hpp"
#include "update/installer_download.hpp"
#include "update/update_commands.hpp"

namespace velmo::commands {
namespace {

using host::Json;

// What a command body works with.
struct Context {
  host::App& app;
  Services& services;
};

using CommandBody = Result<Json> (*)(const Arguments& args, Context& context);

// Each body takes its arguments in the order of the command table.
Result<Json> run_tts_available(const Arguments&, Context& context) {
  return Json(tts_available(context.services.processes, context.services.speech));
}

Result<Json> run_tts_speak(const Arguments& args, Context& context) {
  auto text = args.required_string("text");
  if (!text)
    return std::unexpected(text.error());
  auto lang = args.optional_string("lang");
  if (!lang)
    return std::unexpected(lang.error());
  auto rate = args.optional_float("rate", 1.0f);
  if (!rate)
    return std::unexpected(rate.error());
  if (auto spoken = tts_speak(context.services.processes, *text, *lang, *rate); !spoken) {
    return std::unexpected(spoken.error());
  }
  return Json(nullptr);
}

Result<Json> run_tts_stop(const Arguments&, Context& context) {
  tts_stop(context.services.processes);
  return Json(nullptr);
}

Result<update::InstallerDownload*> download_state(host::App& app, std::string_view command) {
  auto* state = app.state().get<update::InstallerDownload>();
  if (!state) {
    return fail("state of command " + std::string(command) + " is not managed");
  }
  return state;
}

Result<Json> run_update_begin(const Arguments& args, Context& context) {
  auto filename = args.required_string("filename");
  if (!filename)
    return std::unexpected(filename.error());
  auto total = args.optional_unsigned("total", 0);
  if (!total)
    return std::unexpected(total.error());
  auto signature = args.optional_string("signature");
  if (!signature)
    return std::unexpected(signature.error());
  auto state = download_state(context.app, args.command());
  if (!state)
    return std::unexpected(state.error());
  auto path = update::begin(**state, *filename, *total, std::move(*signature));
  if (!path)
    return std::unexpected(path.error());
  return Json(std::move(*path));
}

Result<Json> run_update_chunk(const Arguments& args, Context& context) {
  host::App& app = context.app;
  auto data = args.required_string("data");
  if (!data)
    return std::unexpected(data.error());
  auto state = download_state(app, args.command());
  if (!state)
    return std::unexpected(state.error());
  auto received = update::chunk(**state, *data, [&app](std::string_view payload) {
    // A failed broadcast does not fail the chunk.
    (void)app.emit(update::kProgressEvent, payload);
  });
  if (!received)
    return std::unexpected(received.error());
  return Json(*received);
}

Result<Json> run_update_install(const Arguments& args, Context& context) {
  host::App& app = context.app;
  auto state = download_state(app, args.command());
  if (!state)
    return std::unexpected(state.error());
  auto path = update::install(**state, context.services.processes, app.config().update_public_key,
                              app.config().semantic_version, app.exit_request());
  if (!path)
    return std::unexpected(path.error());
  return Json(std::move(*path));
}

// Every command of the table has a body: a command without one does not compile (-Wswitch).
CommandBody body_of(config::ShellCommandId id) {
  using enum config::ShellCommandId;
  switch (id) {
    case kUpdateBegin:
      return run_update_begin;
    case kUpdateChunk:
      return run_update_chunk;
    case kUpdateInstall:
      return run_update_install;
    case kTtsAvailable:
      return run_tts_available;
    case kTtsSpeak:
      return run_tts_speak;
    case kTtsStop:
      return run_tts_stop;
  }
  return nullptr;
}

}  // namespace

bool dispatch(host::Invocation invocation, Services& services) {
  const config::ShellCommand* command = config::find_shell_command(invocation.command);
  CommandBody body = command ? body_of(command->id) : nullptr;
  if (!body) {
    return false;
  }
  Arguments args(invocation.command, invocation.payload);
  Context context{invocation.app, services};
  auto result = body(args, context);
  if (result) {
    invocation.responder.resolve(std::move(*result));
  } else {
    invocation.responder.reject(Json(std::move(result.error())));
  }
  return true;
}

}  // namespace velmo::commands

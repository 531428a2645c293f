#include "commands/speech.hpp"

#include <chrono>
#include <vector>

#include "commands/speech_text.hpp"

namespace velmo::commands {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSpeechProgram = "spd-say";
// Both waits block the window; a program that hangs is killed after this long.
constexpr auto kLookupBound = 3000ms;
constexpr auto kCancelBound = 3000ms;

constexpr os::StreamSettings kOutputDiscarded{os::Stream::kInherit, os::Stream::kNull,
                                              os::Stream::kNull};

// "spd-say" when `which` finds it; nothing when `which` cannot start, fails or hangs.
std::optional<std::string> find_spd_say(os::Processes& processes) {
  const std::vector<std::string> args{kSpeechProgram};
  auto lookup = processes.run("which", args, kOutputDiscarded, kLookupBound);
  if (!lookup || *lookup != 0)
    return std::nullopt;
  return std::string(kSpeechProgram);
}

// Silences earlier speech; whether it worked does not matter.
void cancel_speech(os::Processes& processes, const std::string& program) {
  const std::vector<std::string> args{"-C"};
  (void)processes.run(program, args, {}, kCancelBound);
}

}  // namespace

bool tts_available(os::Processes& processes, SpeechAvailability& cache) {
  if (!cache.filled) {
    cache.available = find_spd_say(processes).has_value();
    cache.filled = true;
  }
  return cache.available;
}

Status tts_speak(os::Processes& processes, std::string_view text,
                 const std::optional<std::string>& lang, float rate) {
  auto program = find_spd_say(processes);
  if (!program)
    return fail("no tts backend");
  std::string_view spoken = first_scalars(text, kMaxSpokenScalars);
  if (is_blank(spoken))
    return {};
  cancel_speech(processes, *program);
  return processes.start_released(*program, speak_arguments(spoken, lang, rate), kOutputDiscarded);
}

void tts_stop(os::Processes& processes) {
  if (auto program = find_spd_say(processes))
    cancel_speech(processes, *program);
}

}  // namespace velmo::commands

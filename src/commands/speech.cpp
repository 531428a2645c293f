#include "commands/speech.hpp"

#include <chrono>
#include <vector>

#include "commands/speech_text.hpp"
#include "os/process.hpp"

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
std::optional<std::string> find_spd_say() {
  const std::vector<std::string> args{kSpeechProgram};
  auto lookup = os::spawn("which", args, kOutputDiscarded);
  if (!lookup)
    return std::nullopt;
  if (lookup->wait_for(kLookupBound) != 0)
    return std::nullopt;
  return std::string(kSpeechProgram);
}

// Silences earlier speech; whether it worked does not matter.
void cancel_speech(const std::string& program) {
  const std::vector<std::string> args{"-C"};
  if (auto cancel = os::spawn(program, args, {})) {
    cancel->wait_for(kCancelBound);
  }
}

}  // namespace

SpeechAvailability& process_speech_availability() {
  static SpeechAvailability cache;
  return cache;
}

bool tts_available(SpeechAvailability& cache) {
  if (!cache.filled) {
    cache.available = find_spd_say().has_value();
    cache.filled = true;
  }
  return cache.available;
}

Status tts_speak(std::string_view text, const std::optional<std::string>& lang, float rate) {
  auto program = find_spd_say();
  if (!program)
    return fail("no tts backend");
  std::string_view spoken = first_scalars(text, kMaxSpokenScalars);
  if (is_blank(spoken))
    return {};
  cancel_speech(*program);
  auto speaker =
      os::spawn_released(*program, speak_arguments(spoken, lang, rate), kOutputDiscarded);
  if (!speaker)
    return fail(speaker.error());
  return {};
}

void tts_stop() {
  if (auto program = find_spd_say())
    cancel_speech(*program);
}

}  // namespace velmo::commands

#include "commands/speech.hpp"

// Placeholder until the speech commands land.
namespace velmo::commands {
SpeechAvailability& process_speech_availability() {
  static SpeechAvailability cache;
  return cache;
}
bool tts_available(SpeechAvailability& cache) {
  cache.filled = true;
  return cache.available;
}
Status tts_speak(std::string_view, const std::optional<std::string>&, float) {
  return fail("no tts backend");
}
void tts_stop() {}
}  // namespace velmo::commands

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::commands {

// Whether the speech program can be found, asked at most once per process.
struct SpeechAvailability {
  bool filled = false;
  bool available = false;
};

// The cache the running shell uses (touched on the main thread only).
SpeechAvailability& process_speech_availability();

bool tts_available(SpeechAvailability& cache);
Status tts_speak(std::string_view text, const std::optional<std::string>& lang, float rate);
void tts_stop();

}  // namespace velmo::commands

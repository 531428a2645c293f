#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "os/processes.hpp"

namespace velmo::commands {

// Whether the speech program can be found, asked at most once per cache.
struct SpeechAvailability {
  bool filled = false;
  bool available = false;
};

bool tts_available(os::Processes& processes, SpeechAvailability& cache);
Status tts_speak(os::Processes& processes, std::string_view text,
                 const std::optional<std::string>& lang, float rate);
void tts_stop(os::Processes& processes);

}  // namespace velmo::commands

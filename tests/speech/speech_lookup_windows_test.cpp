// The speech lookup on Windows, with the real process service: it runs as on Linux, and finds
// no speech program there.

#include <gtest/gtest.h>

#include "commands/speech.hpp"
#include "os/processes.hpp"

namespace velmo::commands {
namespace {

TEST(SpeechOnWindows, TheLookupFindsNoSpeechProgramSoTtsIsUnavailable) {
  os::SystemProcesses processes;
  SpeechAvailability cache;
  EXPECT_FALSE(tts_available(processes, cache));
  EXPECT_TRUE(cache.filled);
  EXPECT_FALSE(cache.available);
  // Speaking finds nothing to start either, and says so.
  Status spoken = tts_speak(processes, "hello", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "no tts backend");
}

}  // namespace
}  // namespace velmo::commands

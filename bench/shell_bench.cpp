// Start-up and speech costs that the engine does not share: building the configuration, and
// the process starts of one tts_speak (lookup and cancel waited for, the speaker released),
// each against a bare posix_spawn + waitpid of the same program.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/build_settings.hpp"
#include "config/shell_config.hpp"
#include "os/process.hpp"

extern char** environ;

namespace {

void BM_BuildShellConfig(benchmark::State& state) {
  for (auto _ : state) {
    auto config = velmo::config::build_shell_config(velmo::config::build_settings());
    if (!config) {
      state.SkipWithError(config.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(config);
  }
}

// os::spawn with the streams tts_speak gives the lookup, then wait, as the shell does.
void BM_OsSpawnWait(benchmark::State& state, std::string program, std::vector<std::string> args) {
  const velmo::os::StreamSettings streams{velmo::os::Stream::kInherit, velmo::os::Stream::kNull,
                                          velmo::os::Stream::kNull};
  for (auto _ : state) {
    auto child = velmo::os::spawn(program, args, streams);
    if (!child) {
      state.SkipWithError(child.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(child->wait_for(std::chrono::hours(1)));
  }
}

// The speaking process: started and released at once, never waited for by the shell.
void BM_OsSpawnRelease(benchmark::State& state, std::string program,
                       std::vector<std::string> args) {
  const velmo::os::StreamSettings streams{velmo::os::Stream::kInherit, velmo::os::Stream::kNull,
                                          velmo::os::Stream::kNull};
  for (auto _ : state) {
    auto child = velmo::os::spawn_released(program, args, streams);
    if (!child) {
      state.SkipWithError(child.error().c_str());
      break;
    }
  }
}

// The floor: the C library's posix_spawnp and waitpid, no stream or descriptor set-up.
void BM_PosixSpawnWait(benchmark::State& state, std::string program,
                       std::vector<std::string> args) {
  std::vector<char*> argv{program.data()};
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("posix_spawnp failed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}

using Args = std::vector<std::string>;

}  // namespace

BENCHMARK(BM_BuildShellConfig)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OsSpawnWait, which, std::string("which"), Args{"spd-say"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PosixSpawnWait, which, std::string("which"), Args{"spd-say"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OsSpawnWait, cancel, std::string("spd-say"), Args{"-C"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PosixSpawnWait, cancel, std::string("spd-say"), Args{"-C"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OsSpawnRelease, speak, std::string("spd-say"),
                  Args{"-r", "0", "-l", "en", "--", "bench"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

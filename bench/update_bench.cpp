// The chunk path runs on the main thread: its decoder should run near memory speed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_text.hpp"
#include "update/base64.hpp"
#include "update/installer_name.hpp"

namespace {

using velmo::bench::base64_text;

// Copies the same number of bytes as the decoder reads.
void BM_MemcpyText(benchmark::State& state) {
  std::string text = base64_text(static_cast<std::size_t>(state.range(0)), false);
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_DecodeBase64(benchmark::State& state) {
  std::string text = base64_text(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    auto decoded = velmo::update::decode_base64(text);
    benchmark::DoNotOptimize(decoded->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_MemcpyName(benchmark::State& state) {
  std::string name = "downloads/" + std::string(static_cast<std::size_t>(state.range(0)), 'a');
  std::string copy(name.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), name.data(), name.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * name.size()));
}

// A long name of dropped characters around an acceptable one: every byte goes through the
// filter and the result is short enough to pass.
void BM_SanitizeName(benchmark::State& state) {
  std::string name = "downloads/";
  while (name.size() < static_cast<std::size_t>(state.range(0)))
    name += "( ) ";
  name += "My Setup.EXE";
  for (auto _ : state) {
    auto sanitized = velmo::update::sanitize_installer_name(name);
    if (!sanitized)
      state.SkipWithError("name refused");
    benchmark::DoNotOptimize(sanitized);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * name.size()));
}

}  // namespace

BENCHMARK(BM_MemcpyText)->Arg(48 << 10)->Arg(768 << 10)->Arg(3 << 20);
BENCHMARK(BM_DecodeBase64)
    ->Args({48 << 10, 0})
    ->Args({768 << 10, 0})
    ->Args({3 << 20, 0})
    ->Args({768 << 10, 1});
BENCHMARK(BM_MemcpyName)->Arg(64)->Arg(4096);
BENCHMARK(BM_SanitizeName)->Arg(64)->Arg(4096);

BENCHMARK_MAIN();

// The chunk path runs on the main thread: its decoder should run near memory speed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "update/base64.hpp"
#include "update/installer_name.hpp"

namespace {

std::string random_bytes(std::size_t size) {
  std::mt19937_64 random(42);
  std::string bytes(size, '\0');
  for (char& b : bytes)
    b = static_cast<char>(random());
  return bytes;
}

std::string base64_text(std::size_t decoded_size, bool line_breaks) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes = random_bytes(decoded_size);
  std::string text;
  text.reserve(decoded_size / 3 * 4 + decoded_size / 57 + 8);
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    auto group = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                 std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      text += kAlphabet[(group >> shift) & 63];
    if (line_breaks && text.size() % 77 == 76)
      text += '\n';
  }
  return text;
}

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

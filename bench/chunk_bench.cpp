// The update path with no engine: what a piece costs once it is in the shell's memory. The
// rates count decoded (installer) bytes, as the engine measurement does. Files go to TMPDIR.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_text.hpp"
#include "update/base64.hpp"
#include "update/installer_download.hpp"
#include "update/update_commands.hpp"

namespace {

// Installer files are emptied past this size so that a long run does not fill the tmpfs.
constexpr std::uint64_t kFileLimit = 256ull << 20;

std::size_t decoded_size(std::int64_t text_size) {
  return static_cast<std::size_t>(text_size) / 4 * 3;
}

// Decode, then open for appending, write and close, as every chunk does: the floor.
void BM_DecodeAppend(benchmark::State& state) {
  std::string text = velmo::bench::base64_text(decoded_size(state.range(0)), false);
  std::filesystem::path file = std::filesystem::temp_directory_path() / "velmo-bench-append";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("cannot create the file");
    return;
  }
  close(fd);
  std::uint64_t written = 0;
  for (auto _ : state) {
    auto bytes = velmo::update::decode_base64(text);
    fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool ok =
        fd >= 0 && write(fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size());
    if (fd >= 0)
      close(fd);
    if (!ok) {
      state.SkipWithError("append failed");
      break;
    }
    written += bytes->size();
    if (written > kFileLimit) {
      state.PauseTiming();
      std::filesystem::resize_file(file, 0);
      written = 0;
      state.ResumeTiming();
    }
  }
  std::filesystem::remove(file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * decoded_size(state.range(0))));
}

// The shell's own velmo_update_chunk (decode, checked folder, append, count, progress text)
// without the engine and without the event's delivery.
void BM_UpdateChunk(benchmark::State& state) {
  std::string text = velmo::bench::base64_text(decoded_size(state.range(0)), false);
  velmo::update::InstallerDownload download;
  auto began = velmo::update::begin(download, "velmo-bench.deb", 0, std::nullopt);
  if (!began) {
    state.SkipWithError(began.error().c_str());
    return;
  }
  std::size_t payloads = 0;
  auto emit = [&payloads](std::string_view payload) { payloads += payload.size(); };
  for (auto _ : state) {
    auto received = velmo::update::chunk(download, text, emit);
    if (!received) {
      state.SkipWithError(received.error().c_str());
      break;
    }
    if (*received > kFileLimit) {
      state.PauseTiming();
      (void)velmo::update::begin(download, "velmo-bench.deb", 0, std::nullopt);
      state.ResumeTiming();
    }
  }
  benchmark::DoNotOptimize(payloads);
  std::filesystem::remove(*began);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * decoded_size(state.range(0))));
}

}  // namespace

BENCHMARK(BM_DecodeAppend)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20);
BENCHMARK(BM_UpdateChunk)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20);

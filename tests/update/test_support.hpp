#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "update/installer_download.hpp"

namespace velmo::update::testing {

using velmo::testing::read_file;
using velmo::testing::ScopedEnv;
using velmo::testing::TempDir;
using velmo::testing::write_file;

// Points TMPDIR at a fresh directory for the test and puts the old value back afterwards.
class FreshTempDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& temp() const { return temp_->path(); }
  std::filesystem::path folder() const { return temp() / "velmo-update"; }

 private:
  std::optional<TempDir> temp_;
  std::optional<ScopedEnv> tmpdir_;
};

std::string encode_base64(std::string_view bytes);

// Sends `bytes` as the page does: velmo_update_begin for `name` and `total`, then the bytes as
// base64 pieces of `piece` bytes each. Returns the Installer file's path ("" when begin was
// refused); a refused step fails the test.
std::string send_installer(InstallerDownload& state, const std::string& name,
                           std::string_view bytes, std::uint64_t total,
                           std::optional<std::string> signature, std::size_t piece = 1000);

// The trusted comment of a release: the file's name as the shell keeps it, and a version above
// the shell's 1.0.0.
std::string release_comment(const std::string& name);

// An Ed25519 key pair that writes minisign-format key and signature texts.
class TestKey {
 public:
  TestKey();
  // "untrusted comment: ..." line and the base64 line.
  std::string public_key_file() const;
  // The base64 line alone.
  std::string public_key_line() const;
  std::string sign(std::string_view bytes, bool prehashed,
                   std::string_view trusted_comment = "timestamp:0\tfile:installer") const;

 private:
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

// An ExitRequest stand-in that records when it was called and with which status.
class ExitRecorder {
 public:
  struct Call {
    int status;
    std::chrono::steady_clock::time_point at;
  };

  // The ExitRequest to hand over; it keeps the recorder alive.
  static std::function<void(int)> request(const std::shared_ptr<ExitRecorder>& recorder);
  // The first call, waiting up to `bound` for it.
  std::optional<Call> wait_first(std::chrono::milliseconds bound);
  std::size_t calls();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

// Waits up to `bound` for `path` to exist.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds bound);

// Children of this process that have ended but not been reaped.
std::vector<int> zombie_children();

}  // namespace velmo::update::testing

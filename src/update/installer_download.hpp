#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "update/update_folder.hpp"

namespace velmo::update {

// What the shell knows of the one download in progress.
struct DownloadRecord {
  // The Installer file; absent while no download is in progress.
  std::optional<std::filesystem::path> path;
  // The file that this run created at `path`: pieces go into it alone.
  FileIdentity file;
  // Announced size in bytes; 0 when none was announced.
  std::uint64_t total = 0;
  // Decoded bytes appended since the download began.
  std::uint64_t received = 0;
  // The installer's minisign signature file text, as the page gave it with the download.
  std::optional<std::string> signature;
};

// The Installer download state: one record behind one lock that can be poisoned, and the mark
// of the one hand-off of the run.
class InstallerDownload {
 public:
  InstallerDownload() = default;
  InstallerDownload(const InstallerDownload&) = delete;
  InstallerDownload& operator=(const InstallerDownload&) = delete;

  // Holds the lock while it lives. If an exception unwinds through it, the state is poisoned
  // for good: the record may be half-changed, so no command may trust it again.
  class Access {
   public:
    explicit Access(InstallerDownload& state)
        : state_(state), lock_(state.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    ~Access();
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    bool poisoned() const { return state_.poisoned_; }
    DownloadRecord& record() { return state_.record_; }
    // Set once an installer has been started; nothing clears it. From then on no update
    // command may touch the download.
    bool handed_off() const { return state_.handed_off_; }
    void set_handed_off(bool handed_off) { state_.handed_off_ = handed_off; }

   private:
    InstallerDownload& state_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_at_entry_;
  };

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  bool handed_off_ = false;
  DownloadRecord record_;
};

// Poisons `state` the way a failing operation does, by unwinding an exception through Access.
// For tests of the commands' answers to a poisoned state.
void poison_for_testing(InstallerDownload& state);

}  // namespace velmo::update

#pragma once

// The user's answers to permission questions, per origin and kind, kept in one JSON file in
// the engine's data folder: {"origins": {"<origin>": {"<kind key>": "allow" | "deny"}}}.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "host/permission_requests.hpp"

namespace velmo::host {

class PermissionStore {
 public:
  // Reads the answers kept in `file`. A missing, unreadable or malformed file is an empty
  // store, and so is each entry that is not an origin with known kinds and answers.
  static PermissionStore load(std::filesystem::path file);

  std::optional<PermissionAnswer> answer(const std::string& origin, PermissionKind kind) const;

  // Keeps the answer and writes the whole store: a new owner-only (0600) file beside the old
  // one, flushed to disk, then renamed over it, so that a reader sees the old or the new file
  // whole. The answer is kept in memory even when the write fails.
  Status keep(const std::string& origin, PermissionKind kind, PermissionAnswer answer);

  // The origins with `answer` for `kind`.
  std::vector<std::string> origins_with(PermissionKind kind, PermissionAnswer answer) const;

 private:
  explicit PermissionStore(std::filesystem::path file) : file_(std::move(file)) {}
  Status write() const;

  std::filesystem::path file_;
  std::map<std::string, std::map<PermissionKind, PermissionAnswer>> answers_;
};

}  // namespace velmo::host

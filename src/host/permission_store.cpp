/*
 * Holds the answers in a nested map that load() fills from the JSON file and keep() changes before
 * it writes the whole map back. Lookups use the map alone, so a change made to the file after
 * load() goes unseen and the next keep() replaces it. Loading skips what it cannot use instead of
 * failing, while writing reports its failure as a Status. Entries skipped by load() are therefore
 * gone from the file after the next successful keep().
 */
#include "host/permission_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "os/unique_fd.hpp"

namespace velmo::host {
namespace {

constexpr std::size_t kMostBytes = 1024 * 1024;  // a bigger file is not one the shell wrote

// A value that is not a string equals neither text, so a number or null gives nullopt and no
// exception.
std::optional<PermissionAnswer> answer_from(const nlohmann::json& value) {
  if (value == "allow") {
    return PermissionAnswer::kAllow;
  }
  if (value == "deny") {
    return PermissionAnswer::kDeny;
  }
  return std::nullopt;
}

// Reads errno, so it has to run before another system call can change it.
std::string os_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// One write() may take only part of the bytes: with 10 given and 4 taken, the loop goes on with
// the last 6. A result of 0 counts as a failure, so the loop cannot spin without progress.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return fail(os_error("cannot write the permission answers"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

PermissionStore PermissionStore::load(std::filesystem::path file) {
  PermissionStore store(std::move(file));
  std::ifstream in(store.file_, std::ios::binary);
  if (!in) {
    return store;
  }
  // One byte above the limit is asked for: a file of exactly 1048576 bytes passes, while a longer
  // one fills all 1048577 and is refused without reading the rest.
  std::string text(kMostBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMostBytes) {
    return store;
  }
  // With exceptions off, bad text gives a discarded value, for which is_object() is false.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("origins") || !json["origins"].is_object()) {
    return store;
  }
  for (const auto& [origin, kinds] : json["origins"].items()) {
    if (!kinds.is_object()) {
      continue;
    }
    for (const auto& [key, value] : kinds.items()) {
      auto kind = permission_kind_from_key(key);
      auto answer = answer_from(value);
      // The origin's inner map is created only here, so an origin without a usable entry leaves
      // none behind.
      if (kind && answer) {
        store.answers_[origin][*kind] = *answer;
      }
    }
  }
  return store;
}

std::optional<PermissionAnswer> PermissionStore::answer(const std::string& origin,
                                                        PermissionKind kind) const {
  auto found = answers_.find(origin);
  if (found == answers_.end()) {
    return std::nullopt;
  }
  auto kept = found->second.find(kind);
  return kept == found->second.end() ? std::nullopt : std::optional(kept->second);
}

std::vector<std::string> PermissionStore::origins_with(PermissionKind kind,
                                                       PermissionAnswer answer) const {
  std::vector<std::string> origins;
  for (const auto& [origin, kinds] : answers_) {
    auto kept = kinds.find(kind);
    if (kept != kinds.end() && kept->second == answer) {
      origins.push_back(origin);
    }
  }
  return origins;
}

Status PermissionStore::keep(const std::string& origin, PermissionKind kind,
                             PermissionAnswer answer) {
  answers_[origin][kind] = answer;
  return write();
}

Status PermissionStore::write() const {
  nlohmann::json origins = nlohmann::json::object();
  for (const auto& [origin, kinds] : answers_) {
    for (const auto& [kind, answer] : kinds) {
      origins[origin][std::string(permission_key(kind))] =
          answer == PermissionAnswer::kAllow ? "allow" : "deny";
    }
  }
  std::string text = nlohmann::json{{"origins", origins}}.dump(2) + "\n";
  // The temporary name stays in the same folder, as rename() cannot cross file systems.
  std::filesystem::path temporary = file_;
  temporary += ".new";
  // A file left by a write that did not finish is replaced.
  ::unlink(temporary.c_str());
  // O_EXCL fails if the name exists again after the unlink, so the bytes go only into a file
  // created by this call.
  os::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                         S_IRUSR | S_IWUSR));
  if (!fd) {
    return fail(os_error("cannot create " + temporary.string()));
  }
  Status written = write_all(fd.get(), text);
  // The flush comes before the rename, so that the final name does not point at contents a crash
  // could still lose.
  if (written && ::fsync(fd.get()) != 0) {
    written = fail(os_error("cannot flush " + temporary.string()));
  }
  // reset() stands first in the condition so that the descriptor is closed after an earlier
  // failure too, whose message is then kept.
  if (fd.reset() != 0 && written) {
    written = fail(os_error("cannot close " + temporary.string()));
  }
  if (written && ::rename(temporary.c_str(), file_.c_str()) != 0) {
    written = fail(os_error("cannot put " + file_.string() + " in place"));
  }
  if (!written) {
    ::unlink(temporary.c_str());
  }
  return written;
}

}  // namespace velmo::host

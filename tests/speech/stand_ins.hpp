#pragma once

// Recording stand-ins for `which` and `spd-say` in a fresh directory that is the whole PATH.
// Each stand-in appends its name, its argument count and its arguments, NUL-terminated, to one
// log and exits with a chosen status. The scripts name /bin/sh by its absolute path and use
// shell built-ins only, so they run with nothing else on PATH.

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace velmo::testing {

struct Invocation {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Invocation&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Invocation& call) {
  out << call.program;
  for (const auto& arg : call.args)
    out << " [" << arg << "]";
  return out;
}

struct SpdSayBehaviour {
  int status = 0;         // exit status of a speaking call
  int cancel_status = 0;  // exit status of "-C"
  bool cancel_hangs = false;
  bool report_streams = false;  // write to stdout/stderr and log a line read from stdin
};

class StandIns {
 public:
  StandIns() : bin_(dir_ / "bin"), path_("PATH", bin_.string()) {
    std::filesystem::create_directory(bin_);
  }

  std::filesystem::path bin() const { return bin_; }
  std::filesystem::path log() const { return dir_ / "log"; }
  std::filesystem::path pid_file() const { return dir_ / "hung.pid"; }
  // Written by a hung stand-in that was let run to its own end instead of being killed.
  std::filesystem::path ended_file() const { return dir_ / "hung.ended"; }

  void install_which(int status, bool report_streams = false) {
    std::string body = report_streams ? "echo which-out; echo which-err >&2\n" : "";
    install("which", body + "exit " + std::to_string(status) + "\n");
  }

  // A `which` that ends on its own only after 30 s, and then marks ended_file(); it writes its
  // pid first.
  void install_hanging_which() { install("which", hang()); }

  void install_spd_say(const SpdSayBehaviour& behaviour = {}) {
    std::string cancel = "if [ \"$1\" = -C ]; then\n";
    if (behaviour.report_streams)
      cancel += "  echo cancel-out; echo cancel-err >&2\n";
    if (behaviour.cancel_hangs) {
      cancel += hang();
    }
    cancel += "  exit " + std::to_string(behaviour.cancel_status) + "\nfi\n";
    std::string speak;
    if (behaviour.report_streams) {
      speak = "echo say-out; echo say-err >&2\nread line\nprintf 'stdin:%s\\0' \"$line\" >> '" +
              log().string() + "'\n";
    }
    install("spd-say", cancel + speak + "exit " + std::to_string(behaviour.status) + "\n");
  }

  void remove(const std::string& name) { std::filesystem::remove(bin_ / name); }

  void make_plain(const std::string& name) { std::filesystem::permissions(bin_ / name, kPlain); }

  void link(const std::string& name, const std::filesystem::path& target) {
    std::filesystem::create_symlink(target, bin_ / name);
  }

  void clear_log() { std::filesystem::remove(log()); }

  // Every logged call, in order. A "stdin:" entry is returned as a program of that name.
  std::vector<Invocation> calls() const {
    std::string text = read_file(log());
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      fields.push_back(text.substr(start, end - start));
    }
    std::vector<Invocation> result;
    for (std::size_t i = 0; i < fields.size();) {
      Invocation call{fields[i++], {}};
      if (call.program.rfind("stdin:", 0) == 0) {
        result.push_back(call);
        continue;
      }
      std::size_t count = i < fields.size() ? std::stoul(fields[i++]) : 0;
      for (std::size_t k = 0; k < count && i < fields.size(); ++k)
        call.args.push_back(fields[i++]);
      result.push_back(std::move(call));
    }
    return result;
  }

  // Polls the log until it holds `count` calls (the speaking process is not waited for).
  std::vector<Invocation> calls_once(std::size_t count,
                                     std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    auto seen = calls();
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      seen = calls();
    }
    return seen;
  }

  // Lets a process that should not have been started show up in the log if it was.
  std::vector<Invocation> calls_settled() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return calls();
  }

 private:
  // Lines of a stand-in that writes its pid, sleeps for 30 s and marks its own end. The sleep
  // is killed along with the script (its parent-death signal), so that a killed stand-in
  // leaves nothing running.
  std::string hang() const {
    return "echo $$ > '" + pid_file().string() + "'\n/usr/bin/setpriv --pdeathsig KILL " +
           "/bin/sleep 30\necho ended > '" + ended_file().string() + "'\n";
  }

  void install(const std::string& name, const std::string& body) {
    std::string script =
        "#!/bin/sh\nprintf '%s\\0' " + name + " \"$#\" \"$@\" >> '" + log().string() + "'\n" + body;
    write_file(bin_ / name, script, kExecutable);
  }

  TempDir dir_;
  std::filesystem::path bin_;
  ScopedEnv path_;
};

inline const Invocation kLookup{"which", {"spd-say"}};
inline const Invocation kCancel{"spd-say", {"-C"}};

inline Invocation speaking(std::vector<std::string> args) {
  return {"spd-say", std::move(args)};
}

}  // namespace velmo::testing

/*
 * Runs the external windres program on one resource script and returns the bytes of the .res file
 * it produces. The tool's path is checked first, then the child is spawned with its output sent to
 * a log in the work directory, and the parent waits for it to end. A failed run turns that log
 * into the error text.
 */
#include "windres.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "expected_resources.hpp"

extern char** environ;

namespace velmo::test {

Result<Bytes> compile_resource_script(const std::filesystem::path& rc,
                                      const std::filesystem::path& work_dir) {
  const std::string windres = expected::kWindres;
  if (windres.empty() || windres.ends_with("NOTFOUND") || access(windres.c_str(), X_OK) != 0) {
    return fail(
        "x86_64-w64-mingw32-windres not found; install the Debian package "
        "binutils-mingw-w64-x86-64 (scripts/install-deps.sh does)");
  }
  // For app.rc these are app.res and app.log, so scripts sharing a work directory need distinct
  // stems.
  const std::filesystem::path res = work_dir / (rc.stem().string() + ".res");
  const std::filesystem::path log = work_dir / (rc.stem().string() + ".log");
  // The cross C compiler is usually absent, so the host one preprocesses the script.
  std::vector<std::string> args = {windres,
                                   std::string("--preprocessor=") + expected::kPreprocessor,
                                   "--preprocessor-arg=-E",
                                   "--preprocessor-arg=-xc",
                                   "--preprocessor-arg=-DRC_INVOKED",
                                   "--input-format=rc",
                                   "--output-format=res",
                                   "--input=" + rc.string(),
                                   "--output=" + res.string()};
  // The pointers refer into the strings of args, so args must stay unchanged until posix_spawn has
  // returned. The null entry ends the list.
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the order they were added: stdout must already point at the log when stderr
  // is made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, windres.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return fail("cannot start " + windres);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit code has meaning only if the child exited normally, so death by a signal is caught
  // first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const Bytes output = read_bytes(log);
    return fail("windres failed on " + rc.string() + ": " +
                std::string(output.begin(), output.end()));
  }
  return read_bytes(res);
}

}  // namespace velmo::test

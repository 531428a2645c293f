/*
 * Starts the icon tool, waits for it to end and returns its exit code with what it wrote to
 * stderr. The error text goes through a file in the scratch directory, read after the child has
 * ended and then removed, so long output cannot block on a full pipe.
 */
#include "run_tool.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace velmo::test {

ToolRun run_ico_to_rgba(const std::vector<std::string>& arguments,
                        const std::filesystem::path& scratch) {
  const std::string program = VELMO_ICO_TO_RGBA;
  const std::string error_file = (scratch / "tool-stderr.txt").string();
  // The pointers refer to program and arguments, which both outlive the spawn call; the list must
  // end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // No shell is involved, so spaces in paths need no quoting.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + program);
  }
  int status = 0;
  waitpid(pid, &status, 0);

  ToolRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::vector<unsigned char> text = read_bytes(error_file);
  run.error_output.assign(text.begin(), text.end());
  std::filesystem::remove(error_file);
  return run;
}

}  // namespace velmo::test

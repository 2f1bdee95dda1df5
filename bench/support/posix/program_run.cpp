/*
 * Starts a child with posix_spawn, drains its output through a pipe if asked, then reaps it with
 * wait4, which gives exit status and processor time in one call. The PATH search is separate and
 * only yields a path to pass in as the first argument.
 */
#include "bench/support/program_run.hpp"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace veltrane::bench {

std::optional<ProgramRun> run_program(const ProgramStart& start) {
  if (start.arguments.empty()) return std::nullopt;
  // argv wants writable char pointers, so they point into local copies that must outlive the
  // spawn.
  std::vector<std::string> arguments = start.arguments;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = start.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char** const env = environment.empty() ? environ : envp.data();
  int pipe_fds[2] = {-1, -1};
  if (start.capture_output && ::pipe(pipe_fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (start.capture_output) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    // The child keeps only its standard output as a way into the pipe, not the read end.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  }
  pid_t pid = 0;
  const int spawned = start.search_path
                          ? ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env)
                          : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  // The parent's write end is closed first, or read would never see the end of the output. Reading
  // comes before waiting, since a child that fills the pipe blocks until it is drained.
  if (start.capture_output) {
    ::close(pipe_fds[1]);
    char buffer[4096];
    ssize_t got = 0;
    while (spawned == 0 && (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
  }
  if (spawned != 0) return std::nullopt;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  // A child ended by a signal keeps the status -1.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string folders = path;
  std::size_t start = 0;
  // For "/a:/b" the first pass takes "/a" and moves start to 3, the second finds no colon and
  // takes the rest. A trailing colon leaves start equal to the size, which still gives a valid,
  // empty substring.
  while (start <= folders.size()) {
    const std::size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace veltrane::bench

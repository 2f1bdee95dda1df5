/*
 * Starts a program with its output and error text captured through two pipes, and reports how it
 * ended, how long it ran and its peak memory. Callbacks run on the calling thread while the
 * program is alive or its output is being drained. The rest looks up a program in PATH and sends
 * signals.
 */
#include "tests/support/child_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace veltrane::test {

ChildProgramEnd run_child_program(const ChildProgramStart& start) {
  ChildProgramEnd end;
  if (start.arguments.empty()) {
    end.start_failure = "no program named";
    return end;
  }
  // Everything the child touches is made before the fork: between the fork
  // and the exec it only calls what is safe in a copy of a threaded process.
  std::vector<std::string> all = start.arguments;
  // These pointers lead into the strings of the copy above, which must stay unchanged until the
  // exec.
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const rlimit space{static_cast<rlim_t>(start.memory_cap), static_cast<rlim_t>(start.memory_cap)};
  const unsigned guard = static_cast<unsigned>(start.hang_guard.count());
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec leaves the new program only the dup2 copies on 1 and 2, so no stray write end
  // delays the end of file.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    end.start_failure = std::strerror(errno);
    return end;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    end.start_failure = std::strerror(errno);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return end;
  }
  const auto began = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (start.memory_cap != 0) ::setrlimit(RLIMIT_AS, &space);
    if (::dup2(out_pipe[1], 1) < 0 || ::dup2(err_pipe[1], 2) < 0) ::_exit(126);
    // A pending alarm survives exec, so SIGALRM ends a program that leaves its default action in
    // place.
    if (guard != 0) ::alarm(guard);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Saved before the closes, which may overwrite errno.
  const int fork_error = errno;
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (child < 0) {
    end.start_failure = std::strerror(fork_error);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return end;
  }
  // A failed exec still counts as started and shows up as exit status 127, a failed redirection as
  // 126.
  end.started = true;
  if (start.on_start) start.on_start(child);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {&end.out, &end.err};
  int open_pipes = 2;
  // Both pipes are drained together, since a program blocked on one full pipe might never close
  // the other.
  while (open_pipes > 0) {
    if (::poll(fds, 2, 1000) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe is left alone while the other
        // continues.
        fds[i].fd = -1;
        --open_pipes;
        continue;
      }
      into[i]->append(chunk, static_cast<std::size_t>(got));
      // The callback gets all output so far, not just the new chunk.
      if (i == 0 && start.on_output) start.on_output(child, end.out);
    }
  }
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, as it also returns this one child's resource usage.
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
    end.hang_guard_ended = guard != 0 && end.signal == SIGALRM;
  }
  // Linux counts the peak resident set in KiB.
  end.peak_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
  return end;
}

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const std::string_view folders = path;
  std::size_t at = 0;
  // An empty entry means the current folder. For "/bin::/usr" the candidates lie in "/bin", "."
  // and "/usr"; the <= also admits an empty entry after a trailing colon.
  while (at <= folders.size()) {
    const std::size_t colon = std::min(folders.find(':', at), folders.size());
    const std::string_view folder = folders.substr(at, colon - at);
    const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + name;
    struct stat status {};
    // Folders can pass the X_OK check too, hence the test for a regular file.
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    at = colon + 1;
  }
  return std::nullopt;
}

bool stop_signals_supported() noexcept { return true; }

bool send_stop_signal(int process_id, int signal) { return ::kill(process_id, signal) == 0; }

}  // namespace veltrane::test

/*
 * Runs a function in a forked copy of the process and brings its text back through a pipe,
 * together with the exit status or signal that ended it. The privilege and file size functions
 * change the process that calls them, so calling them inside the body leaves the parent as it was.
 */
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace veltrane::test {

bool child_processes_supported() noexcept { return true; }

ChildOutcome run_in_child(const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {-1, 0, "pipe failed"};
  const pid_t child = ::fork();
  if (child < 0) return {-1, 0, "fork failed"};
  if (child == 0) {
    ::close(pipe_ends[0]);
    const std::string report = body();
    std::size_t done = 0;
    // A write may take only part of a long report, so the rest is offered again.
    while (done < report.size()) {
      const ssize_t wrote = ::write(pipe_ends[1], report.data() + done, report.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  ChildOutcome outcome;
  char chunk[512];
  // Reads to the end before waiting: a child with more text than the pipe holds would otherwise
  // block in write while the parent blocked in waitpid.
  for (;;) {
    const ssize_t got = ::read(pipe_ends[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    outcome.report.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

void drop_file_privileges() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  // Version 3 splits the capabilities over two 32-bit words. Only the effective set is cleared;
  // the permitted set stays.
  data[0].effective = 0;
  data[1].effective = 0;
  ::syscall(SYS_capset, &header, data);
}

bool cap_file_size(std::uint64_t bytes, PastTheCap past) {
  // With the signal ignored, a write past the cap fails with EFBIG; by default the signal ends the
  // process.
  std::signal(SIGXFSZ, past == PastTheCap::FailsAsOnAFullDisk ? SIG_IGN : SIG_DFL);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int file_size_signal() noexcept { return SIGXFSZ; }

bool unnamed_files_supported(const std::filesystem::path& folder) {
  // The probe file never gets a name, so closing it leaves nothing to remove.
  const int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

}  // namespace veltrane::test

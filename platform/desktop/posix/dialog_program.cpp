/*
 * Starts the dialog program with its standard output on a pipe, gathers what it writes until the
 * pipe closes, reaps the process and hands exit status and text to zenity_save_answer. A cancel
 * flag, when given, is polled before reading starts; once it is set, the child is terminated and
 * reaped, and the answer is an empty choice. Failures of the pipe, spawn, read or wait come back
 * as error text.
 */
#include "platform/desktop/dialog_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace veltrane::desktop {

namespace {

std::string system_reason(std::string_view what, int error) {
  return std::string(what) + " (" + std::strerror(error) + ")";
}

// The child's standard output until it closes, or the read's error.
tl::expected<std::string, int> read_until_closed(int descriptor) {
  std::string output;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got > 0) {
      output.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return output;
    } else if (errno != EINTR) {
      return tl::unexpected(errno);
    }
  }
}

tl::expected<int, int> wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return tl::unexpected(errno);
  }
  return status;
}

// Waits until `descriptor` can be read (or closed); false once `cancel` is
// set first.
bool wait_readable_unless(int descriptor, const std::atomic<bool>& cancel) {
  for (;;) {
    if (cancel.load(std::memory_order_acquire)) return false;
    pollfd watched{descriptor, POLLIN, 0};
    // The 50 ms timeout bounds each wait, because poll does not watch the flag itself.
    const int ready = ::poll(&watched, 1, 50);
    if (ready > 0) return true;
    // Any other poll error ends the wait too, leaving the caller to go on to the read.
    if (ready < 0 && errno != EINTR) return true;
  }
}

// Closes the descriptors of one pipe when the dialog is done with them.
struct PipeEnds {
  int read = -1;
  int write = -1;
  ~PipeEnds() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

}  // namespace

SaveDialogAnswer run_zenity(std::string_view program, std::vector<std::string> arguments,
                            const std::atomic<bool>* cancel) {
  std::string name(program);
  std::vector<char*> argv;
  // The two extra slots hold the program name and the closing null; the pointers refer to `name`
  // and `arguments`, which outlive the spawn.
  argv.reserve(arguments.size() + 2);
  argv.push_back(name.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  PipeEnds pipe;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return tl::unexpected(system_reason("no pipe for zenity's answer", errno));
  }
  pipe.read = ends[0];
  pipe.write = ends[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copy on standard output stays open across exec, while O_CLOEXEC closes both original ends
  // in the child.
  posix_spawn_file_actions_adddup2(&actions, pipe.write, STDOUT_FILENO);
  pid_t child = 0;
  const int started = ::posix_spawnp(&child, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number, so errno is not consulted here.
  if (started != 0) return tl::unexpected(system_reason(name + " could not be started", started));
  // Only the child writes now, so the read ends when it closes its output.
  ::close(pipe.write);
  // Keeps the destructor from closing the same descriptor number twice.
  pipe.write = -1;

  if (cancel != nullptr && !wait_readable_unless(pipe.read, *cancel)) {
    // Given up: the dialog goes, and nothing was chosen.
    ::kill(child, SIGTERM);
    (void)wait_for(child);
    return std::optional<std::filesystem::path>();
  }
  // Read before waiting: a child blocked on a full pipe would never exit. The wait follows even a
  // failed read, so the child is reaped.
  auto output = read_until_closed(pipe.read);
  auto status = wait_for(child);
  if (!status)
    return tl::unexpected(system_reason("zenity could not be waited for", status.error()));
  if (!output)
    return tl::unexpected(system_reason("zenity's answer could not be read", output.error()));
  if (WIFSIGNALED(*status)) {
    return tl::unexpected("zenity was ended by signal " + std::to_string(WTERMSIG(*status)));
  }
  return zenity_save_answer(WEXITSTATUS(*status), *output);
}

}  // namespace veltrane::desktop

/*
 * Has another process hold a file lock by running the flock utility around cat, which waits on a
 * pipe from this process. The constructor returns once the lock is seen to be held or the child
 * has failed; closing the pipe ends cat and so releases the lock.
 */
#include "tests/support/flock_holder.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace veltrane::test {
namespace {

// Another open file of `lock` is refused while some process holds it.
bool held_elsewhere(const std::filesystem::path& lock) {
  // flock locks belong to the open file, so a fresh open conflicts with the holder's. If the probe
  // does get the lock, closing drops it again.
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

}  // namespace

FlockHolder::FlockHolder(const std::filesystem::path& lock) {
  int input[2];
  if (::pipe(input) != 0) throw std::runtime_error("pipe");
  ::posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  ::posix_spawn_file_actions_addclose(&actions, input[1]);
  std::vector<std::string> arguments{"flock", lock.string(), "cat"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int started = ::posix_spawnp(&child, "flock", &actions, nullptr, argv.data(), environ);
  child_ = child;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  // Kept even when the spawn failed, so that end() closes it.
  release_ = input[1];
  if (started != 0) {
    child_ = -1;
    return;
  }
  while (!held_elsewhere(lock)) {
    int status = 0;
    // Without this check a child that exits before locking would leave the loop polling forever.
    if (::waitpid(static_cast<pid_t>(child_), &status, WNOHANG) == child_) {
      child_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  locked_ = true;
}

FlockHolder::~FlockHolder() { end(); }

void FlockHolder::end() {
  // Closing comes before waiting, because cat exits only at end of input. The -1 values make a
  // second call harmless.
  if (release_ >= 0) ::close(static_cast<int>(release_));
  release_ = -1;
  if (child_ <= 0) return;
  int status = 0;
  ::waitpid(static_cast<pid_t>(child_), &status, 0);
  child_ = -1;
}

}  // namespace veltrane::test

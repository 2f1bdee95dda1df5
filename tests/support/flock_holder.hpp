// Another process holding a file lock: util-linux's flock around a `cat` on
// the test's pipe, as a second program would hold it.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace veltrane::test {

class FlockHolder {
 public:
  // Returns once flock holds `lock`, or once it ended without it (`locked`
  // is then false). No deadline: a loaded machine only starts it later.
  explicit FlockHolder(const std::filesystem::path& lock);
  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;
  ~FlockHolder();

  bool locked() const { return locked_; }
  // Closes the pipe, which ends `cat` and with it the lock, and waits for
  // flock to end.
  void end();

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

}  // namespace veltrane::test

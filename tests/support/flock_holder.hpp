// Another process holding a file lock, as a second program would hold it: on
// Linux util-linux's flock around a `cat` on the test's pipe, on Windows the
// tests' lock holder (ExclusiveFileLock) until its standard input ends.
#pragma once

#include <cstdint>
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
  // The holder process (its id on Linux, its handle on Windows) and the
  // writing end of its standard input; -1 when none.
  std::intptr_t child_ = -1;
  std::intptr_t release_ = -1;
  bool locked_ = false;
};

}  // namespace veltrane::test

/*
 * Reads Linux's /proc to tell how long a thread has waited for a CPU and which threads a process
 * has. A file or folder that cannot be opened, as when the thread or process is gone, gives an
 * empty result and no error.
 */
#include "tests/support/run_queue.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace veltrane::test::detail {

// The second figure of a schedstat file: nanoseconds spent on a run queue.
std::optional<std::uint64_t> run_queue_wait(pid_t pid, pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", static_cast<int>(pid),
                static_cast<int>(tid));
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return std::nullopt;
  unsigned long long ran = 0;
  unsigned long long waited = 0;
  const int read = std::fscanf(file, "%llu %llu", &ran, &waited);
  std::fclose(file);
  if (read != 2) return std::nullopt;
  return waited;
}

std::vector<pid_t> threads_of(pid_t pid) {
  std::vector<pid_t> threads;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* folder = ::opendir(path);
  if (folder == nullptr) return threads;
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long tid = std::strtol(entry->d_name, &end, 10);
    // The folder also lists "." and "..": strtol finds no digits there and leaves end at the
    // start, which the first test drops.
    if (end != entry->d_name && *end == '\0') threads.push_back(static_cast<pid_t>(tid));
  }
  ::closedir(folder);
  return threads;
}

pid_t current_process() { return ::getpid(); }
pid_t current_thread() { return ::gettid(); }

}  // namespace veltrane::test::detail

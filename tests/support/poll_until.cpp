#include "tests/support/poll_until.hpp"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <thread>

namespace veltrane::test {
namespace {

// Each thread's run-queue wait (nanoseconds ready to run without a CPU) at
// its first and its latest sample; a thread that ends keeps its last.
class ThreadWaits {
 public:
  void sample() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
      std::ifstream stat(entry.path() / "schedstat");
      std::uint64_t running = 0;
      std::uint64_t waiting = 0;
      if (!(stat >> running >> waiting)) continue;
      const std::string tid = entry.path().filename().string();
      auto [figure, added] = figures_.try_emplace(tid);
      // A thread started after the first sample waited all of its wait since.
      if (added && !sampled_) figure->second.first = waiting;
      figure->second.last = std::max(figure->second.last, waiting);
    }
    sampled_ = true;
  }
  std::chrono::nanoseconds longest() const {
    std::uint64_t most = 0;
    for (const auto& [tid, figure] : figures_) {
      if (figure.last > figure.first) most = std::max(most, figure.last - figure.first);
    }
    return std::chrono::nanoseconds(most);
  }

 private:
  struct Figure {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
  };
  bool sampled_ = false;
  std::map<std::string, Figure> figures_;
};

}  // namespace

bool poll_within(const std::function<bool()>& done, std::chrono::steady_clock::duration bound) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  ThreadWaits waits;
  waits.sample();
  Clock::time_point sampled = start;
  for (;;) {
    if (done()) return true;
    const Clock::time_point now = Clock::now();
    // Every 20 ms: the figures are files, one per thread.
    if (now - sampled >= std::chrono::milliseconds(20)) {
      waits.sample();
      sampled = now;
    }
    if (now - start > bound + waits.longest()) {
      waits.sample();
      if (Clock::now() - start > bound + waits.longest()) return done();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace veltrane::test

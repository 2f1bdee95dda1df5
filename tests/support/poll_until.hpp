// Waiting on work that runs on other threads (the engine's worker, a null
// device's clock, another process).
#pragma once

#include <chrono>
#include <thread>

namespace veltrane::test {

// Polls `done` until it holds. A loaded machine only makes that later, so
// there is no deadline: a hang is the test runner's timeout. Returns true,
// so a caller's assertion reads as before.
template <class Done>
bool poll_until(Done&& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

}  // namespace veltrane::test

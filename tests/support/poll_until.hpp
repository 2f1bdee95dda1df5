// Waiting on work that runs on other threads (the engine's worker, a null
// device's clock, another process).
#pragma once

#include <chrono>
#include <functional>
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

// Polls `done` until it holds, true; false once `bound` has passed beyond
// the time this process's threads waited for a CPU meanwhile (the most that
// any one waited): a loaded machine only makes the work later, while work
// that hangs, blocked or busy without waiting, still ends the wait within
// the bound. For work whose hang must end the test with its own message.
bool poll_within(const std::function<bool()>& done, std::chrono::steady_clock::duration bound);

}  // namespace veltrane::test

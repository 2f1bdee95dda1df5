// The wall-clock limits of the acceptance runs' waits for background work.
// Each wait keeps its own limit and failure text; the limit is multiplied by
// one factor, which is 1 for the program's own commands. The test programs
// that run the areas in their own process raise it, so that a machine busy
// with other work slows a run down without failing it: only a wait that
// never ends still fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace veltrane::acceptance {

using DeadlineClock = std::chrono::steady_clock;
// Reads the time a deadline is measured on; an empty one reads the steady
// clock.
using DeadlineNow = std::function<DeadlineClock::time_point()>;

// The factor every acceptance limit is multiplied by: 1 unless a test
// program set another.
std::uint32_t acceptance_limit_factor();
// For the test programs' support only; the program never calls it. A
// factor of 0 counts as 1.
void set_acceptance_limit_factor(std::uint32_t factor);

// `limit` multiplied by the factor.
DeadlineClock::duration acceptance_limit(DeadlineClock::duration limit);

// A wait's end: the factor's multiple of its limit after the time it was
// made or last renewed.
class AcceptanceDeadline {
 public:
  explicit AcceptanceDeadline(DeadlineClock::duration limit, DeadlineNow now = {});

  // Whether the clock has gone past the end.
  bool passed() const;
  // Starts the limit again from now, for a wait that restarts whenever
  // the work it waits for moves on.
  void renew();

 private:
  DeadlineClock::time_point read() const;

  DeadlineClock::duration limit_;
  DeadlineNow now_;
  DeadlineClock::time_point end_;
};

AcceptanceDeadline acceptance_deadline(DeadlineClock::duration limit, DeadlineNow now = {});

}  // namespace veltrane::acceptance

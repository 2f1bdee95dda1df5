#include "app/acceptance/acceptance_deadline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace veltrane::acceptance {
namespace {

using std::chrono::seconds;

// Puts the program's factor back after each test.
class AcceptanceDeadlineTest : public ::testing::Test {
 protected:
  void TearDown() override { set_acceptance_limit_factor(1); }
};

// A stand-in clock one second further on at every reading.
struct SteppingClock {
  DeadlineClock::time_point start = DeadlineClock::now();
  std::int64_t readings = 0;
  DeadlineNow now() {
    return [this] { return start + seconds(readings++); };
  }
  seconds elapsed() const { return seconds(readings == 0 ? 0 : readings - 1); }
};

// A job that ends once `job` has passed on the stand-in clock, waited for as
// the acceptance runs wait: the time on that clock when the wait gave up, or
// nothing when the job ended first.
std::optional<seconds> wait_for_fake_job(seconds limit, seconds job) {
  SteppingClock clock;
  const DeadlineNow now = clock.now();
  const AcceptanceDeadline deadline = acceptance_deadline(limit, now);
  for (;;) {
    if (clock.elapsed() >= job) return std::nullopt;
    if (deadline.passed()) return clock.elapsed();
  }
}

// The program's factor keeps each limit as it is; a test program's factor
// lets a job run past the limit, and a job that outlasts even the multiple
// still fails.
TEST_F(AcceptanceDeadlineTest, TheLimitIsMultipliedByTheFactor) {
  const struct {
    std::optional<std::uint32_t> factor;  // Unset: the program's own.
    seconds limit;
    seconds job;
    std::optional<seconds> gave_up;
  } cases[] = {
      {std::nullopt, seconds(30), seconds(45), seconds(31)},
      {std::nullopt, seconds(30), seconds(30), std::nullopt},
      {1, seconds(60), seconds(61), seconds(61)},
      {0, seconds(30), seconds(45), seconds(31)},
      {20, seconds(30), seconds(45), std::nullopt},
      {20, seconds(60), seconds(1199), std::nullopt},
      {20, seconds(30), seconds(700), seconds(601)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "factor " << (c.factor ? int(*c.factor) : -1) << ", job "
                                      << c.job.count() << " s");
    set_acceptance_limit_factor(1);
    if (c.factor) set_acceptance_limit_factor(*c.factor);
    EXPECT_EQ(wait_for_fake_job(c.limit, c.job), c.gave_up);
  }
}

// A renewed deadline runs the whole multiplied limit again from the time of
// the renewal.
TEST_F(AcceptanceDeadlineTest, ARenewalStartsTheMultipliedLimitAgain) {
  set_acceptance_limit_factor(20);
  const DeadlineClock::time_point start = DeadlineClock::now();
  seconds at(0);
  AcceptanceDeadline deadline(seconds(1), [&] { return start + at; });
  at = seconds(15);
  EXPECT_FALSE(deadline.passed());
  deadline.renew();
  at = seconds(35);
  EXPECT_FALSE(deadline.passed());
  at = seconds(36);
  EXPECT_TRUE(deadline.passed());
}

}  // namespace
}  // namespace veltrane::acceptance

/*
 * Turns a limit into an end point on a clock, scaled by one process-wide atomic factor. A deadline
 * reads the factor once, when it is constructed, so a later change leaves its renewals alone.
 */
#include "app/acceptance/acceptance_deadline.hpp"

#include <atomic>
#include <utility>

namespace veltrane::acceptance {
namespace {

std::atomic<std::uint32_t> limit_factor{1};

}  // namespace

std::uint32_t acceptance_limit_factor() { return limit_factor.load(std::memory_order_relaxed); }

void set_acceptance_limit_factor(std::uint32_t factor) {
  limit_factor.store(factor == 0 ? 1 : factor, std::memory_order_relaxed);
}

DeadlineClock::duration acceptance_limit(DeadlineClock::duration limit) {
  return limit * acceptance_limit_factor();
}

// limit_ and now_ must stay declared before end_: members initialise in declaration order, and
// end_ needs both.
AcceptanceDeadline::AcceptanceDeadline(DeadlineClock::duration limit, DeadlineNow now)
    : limit_(acceptance_limit(limit)), now_(std::move(now)), end_(read() + limit_) {}

bool AcceptanceDeadline::passed() const { return read() > end_; }

void AcceptanceDeadline::renew() { end_ = read() + limit_; }

DeadlineClock::time_point AcceptanceDeadline::read() const {
  return now_ ? now_() : DeadlineClock::now();
}

AcceptanceDeadline acceptance_deadline(DeadlineClock::duration limit, DeadlineNow now) {
  return AcceptanceDeadline(limit, std::move(now));
}

}  // namespace veltrane::acceptance

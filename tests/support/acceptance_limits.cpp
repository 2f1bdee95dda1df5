// Linked into every test program that runs the acceptance areas in its own
// process: their waits for background work get 20 times the program's
// limits. Under ThreadSanitizer on a machine loaded to about 54 on 15 cores,
// waits that end well inside their limits on an idle machine have run past
// their 30 s and 60 s; 20 times leaves room for a slowdown several times
// worse than that one. A wait that never ends still fails with its own text,
// after at most 20 minutes (the 60 s limits): CTest sets these tests no limit
// of its own, and a test program's own TIMEOUT must stay above that.
#include "tests/support/acceptance_limits.hpp"

#include <gtest/gtest.h>

#include "app/acceptance/acceptance_deadline.hpp"

namespace veltrane::acceptance {

ScopedAcceptanceLimitFactor::ScopedAcceptanceLimitFactor(std::uint32_t factor)
    : previous_(acceptance_limit_factor()) {
  set_acceptance_limit_factor(factor);
}

ScopedAcceptanceLimitFactor::~ScopedAcceptanceLimitFactor() {
  set_acceptance_limit_factor(previous_);
}

namespace {

class AcceptanceLimits : public ::testing::Environment {
 public:
  void SetUp() override { set_acceptance_limit_factor(kTestAcceptanceLimitFactor); }
};

[[maybe_unused]] ::testing::Environment* const kAcceptanceLimits =
    ::testing::AddGlobalTestEnvironment(new AcceptanceLimits);

}  // namespace
}  // namespace veltrane::acceptance

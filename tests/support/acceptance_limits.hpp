// The acceptance waits' limit factor in the test programs that run the
// areas in their own process, and a scope that sets another one.
#pragma once

#include <cstdint>

#include "app/acceptance/acceptance_deadline.hpp"

namespace veltrane::acceptance {

// What those test programs' environment sets before their first test.
inline constexpr std::uint32_t kTestAcceptanceLimitFactor = 20;

// Sets the factor for its lifetime and puts the one before back.
class ScopedAcceptanceLimitFactor {
 public:
  explicit ScopedAcceptanceLimitFactor(std::uint32_t factor);
  ~ScopedAcceptanceLimitFactor();
  ScopedAcceptanceLimitFactor(const ScopedAcceptanceLimitFactor&) = delete;
  ScopedAcceptanceLimitFactor& operator=(const ScopedAcceptanceLimitFactor&) = delete;

 private:
  std::uint32_t previous_;
};

}  // namespace veltrane::acceptance

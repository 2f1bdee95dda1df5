#include "core/base/internal_error.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::base {
namespace {

using veltrane::test::ThrowsInternalError;

TEST(InternalError, CarriesItsTextAndUnwinds) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  EXPECT_THAT(
      [&] {
        auto local = std::move(held);
        internal_error("each synthesis reservation is released exactly once");
      },
      ThrowsInternalError("each synthesis reservation is released exactly once"));
  // The stack unwound and released what it held.
  EXPECT_TRUE(watch.expired());
}

TEST(InternalError, EnsureRaisesOnlyWhenFalse) {
  EXPECT_NO_THROW(ensure(true, "never"));
  EXPECT_THAT([] { ensure(false, "plan mismatch"); }, ThrowsInternalError("plan mismatch"));
}

TEST(InternalErrorDeathTest, BoundaryPrintsTextAndAborts) {
  EXPECT_DEATH(run_at_boundary([]() -> int { internal_error("node identities exhausted"); }),
               "node identities exhausted");
  EXPECT_EQ(run_at_boundary([] { return 5; }), 5);
}

}  // namespace
}  // namespace veltrane::base

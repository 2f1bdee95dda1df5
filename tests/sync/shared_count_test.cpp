/*
 * Checks that a full reference count refuses another reference without changing, and that a fresh
 * count holds one reference, so one retain() needs two releases before release() reports the last.
 */
#include "core/sync/shared_count.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::sync {
namespace {

TEST(SharedCount, OverflowIsAnInternalErrorAndLeavesTheCount) {
  SharedCount count(SharedCount::kMaxReferences);
  EXPECT_THAT([&] { count.retain(); },
              test::ThrowsInternalError("shared reference count overflow"));
  EXPECT_EQ(count.count(), SharedCount::kMaxReferences);
  SharedCount small;
  small.retain();
  EXPECT_FALSE(small.release());
  EXPECT_TRUE(small.release());
}

}  // namespace
}  // namespace veltrane::sync

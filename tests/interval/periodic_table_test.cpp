#include "core/interval/periodic_table.hpp"

#include <gtest/gtest.h>

namespace veltrane::interval {
namespace {

TEST(PeriodicTable, EmptyFrameGivesEmptyTable) {
  EXPECT_TRUE(build_periodic_table(0, 0, {}).cells.empty());
}

}  // namespace
}  // namespace veltrane::interval

#include "core/interval/enclosure.hpp"

#include <gtest/gtest.h>

#include "tests/interval/reference.hpp"

namespace veltrane::interval {
namespace {

TEST(Enclosure, AddsOutward) {
  const Enclosure sum = interval_add_outward({1.0, 2.0}, {3.0, 4.0});
  EXPECT_TRUE(test::contains(sum, test::exact(4.0)));
}

}  // namespace
}  // namespace veltrane::interval

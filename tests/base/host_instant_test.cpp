/*
 * Runs one table of additions through add_seconds, each giving either an exact instant or no value
 * when the sum cannot be represented.
 */
#include "core/base/host_instant.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace veltrane::base {
namespace {

// A nanosecond added to 5 s 999999999 ns carries to 6 s 0 ns. At the largest seconds value half a
// second still fits, but a carry does not. Going below zero, NaN, infinity and 1e30, which exceeds
// 64 bits of seconds, yield no value.
TEST(HostInstant, AddingSecondsRoundsToTheNanosecondAndRefusesOverflow) {
  const std::uint64_t last = ~std::uint64_t{0};
  const struct {
    HostInstant from;
    double seconds;
    std::optional<HostInstant> expected;
  } cases[] = {
      {{5, 0}, 0.01, HostInstant{5, 10000000}},
      {{5, 999999999}, 1e-9, HostInstant{6, 0}},
      {{5, 500000000}, 1.75, HostInstant{7, 250000000}},
      {{last, 0}, 0.5, HostInstant{last, 500000000}},
      {{last, 999999999}, 1e-9, std::nullopt},
      {{last - 1, 0}, 2.0, std::nullopt},
      {{0, 0}, -1e-9, std::nullopt},
      {{0, 0}, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {{0, 0}, std::numeric_limits<double>::infinity(), std::nullopt},
      {{0, 0}, 1e30, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add_seconds(c.from, c.seconds), c.expected)
        << c.from.seconds << " s " << c.from.nanoseconds << " ns + " << c.seconds;
  }
}

}  // namespace
}  // namespace veltrane::base

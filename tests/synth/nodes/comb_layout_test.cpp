/*
 * Checks how a comb resonator's delay history is sized from a sample rate and a minimum frequency.
 * One test recomputes the capacity independently for accepted pairs, one checks which error a
 * refused pair returns, and one pins the texts of the construction errors.
 */
#include "core/synth/compile/comb_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane::synth {
namespace {

TEST(CombLayout, CapacityHoldsOnePeriodOfTheLowestFrequencyPlusFour) {
  const struct {
    double rate;
    std::uint16_t minimum;
  } cases[] = {{8000.0, 1000}, {8000.0, 20},    {44100.0, 441},    {44100.0, 440},
               {48000.0, 27},  {1536000.0, 20}, {1536000.0, 1000}, {96000.5, 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto layout = comb_resonator_delay_capacity(c.rate, c.minimum);
    ASSERT_TRUE(layout);
    // Rounding up keeps a whole period when the rate is not a multiple of the minimum: 44100 / 441
    // is exactly 100 and gives 104 entries and 832 bytes, while 44100 / 440 is about 100.2,
    // becomes 101 and gives 105 entries and 840 bytes.
    const long double periods = std::ceil(static_cast<long double>(c.rate) / c.minimum);
    const auto expected = static_cast<std::uint64_t>(periods) + 4;
    EXPECT_EQ(*layout, (CombLayout{c.rate, expected, expected * 8, c.minimum}));
  }
}

TEST(CombLayout, RefusesRatesBeforeFrequencies) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  using E = CombConstructionError;
  const struct {
    double rate;
    std::uint16_t minimum;
    E error;
  } cases[] = {
      {7999.999, 100, E::InvalidSampleRate},     {1536000.001, 100, E::InvalidSampleRate},
      {kNan, 100, E::InvalidSampleRate},         {kInf, 100, E::InvalidSampleRate},
      {-48000.0, 100, E::InvalidSampleRate},     {kNan, 5, E::InvalidSampleRate},
      {48000.0, 19, E::InvalidMinimumFrequency}, {48000.0, 1001, E::InvalidMinimumFrequency},
      {48000.0, 0, E::InvalidMinimumFrequency},
  };
  // The NaN rate with minimum 5 breaks both rules and must report the rate, which fixes the order
  // of the checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto layout = comb_resonator_delay_capacity(c.rate, c.minimum);
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error(), c.error);
  }
}

TEST(CombLayout, Messages) {
  using E = CombConstructionError;
  EXPECT_EQ(comb_construction_message(E::InvalidSampleRate),
            "comb sample rate must be finite and in 8000..=1536000 Hz");
  EXPECT_EQ(comb_construction_message(E::InvalidMinimumFrequency),
            "comb construction minimum must be in 20..=1000 Hz");
  EXPECT_EQ(comb_construction_message(E::HistoryCapacityOverflow),
            "comb history capacity or byte count exceeds addressable memory");
}

}  // namespace
}  // namespace veltrane::synth

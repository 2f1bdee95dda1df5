#include "core/fx/units/drive/soft_clipper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace veltrane::fx {
namespace {

// The four curves as written, in double, for a driven value u in -3..3.
double soft_clipper_formula(SoftClipperMode mode, double u) {
  switch (mode) {
    case SoftClipperMode::Cubic: {
      const double q = std::clamp(u, -1.0, 1.0);
      return q - q * q * q / 3;
    }
    case SoftClipperMode::Tanh:
      return std::tanh(u);
    case SoftClipperMode::Hard:
      return std::clamp(u, -1.0, 1.0);
    case SoftClipperMode::Asymmetric:
      return u > 0 ? 1 - std::exp(-2 * u) : std::exp(2 * u) - 1;
  }
  return 0;
}

TEST(SoftClipper, EveryModeFollowsItsFormulaAndFlattensBeyondThree) {
  const SoftClipperMode modes[] = {SoftClipperMode::Cubic, SoftClipperMode::Tanh,
                                   SoftClipperMode::Hard, SoftClipperMode::Asymmetric};
  const double inputs[] = {0.5, -0.5, 1, -1, 3, -3, 5, -5};
  constexpr double kOutputGain = 1.5;
  for (const SoftClipperMode mode : modes) {
    const SoftClipperUnit unit = soft_clipper_new(mode, 0, kOutputGain);
    for (const double x : inputs) {
      const double u = std::clamp(x, -3.0, 3.0);
      const float y = soft_clipper_process(unit.channels[0], static_cast<float>(x));
      EXPECT_NEAR(y, kOutputGain * soft_clipper_formula(mode, u), 2e-6)
          << static_cast<int>(mode) << " at " << x;
      if (std::fabs(x) > 3) {
        EXPECT_EQ(y, soft_clipper_process(unit.channels[0], static_cast<float>(x > 0 ? 3 : -3)));
      }
    }
  }
  // Odd-symmetric, flattening at +-(1 - e^-6).
  const SoftClipperUnit asymmetric = soft_clipper_new(SoftClipperMode::Asymmetric, 0, 1);
  EXPECT_NEAR(soft_clipper_process(asymmetric.channels[1], 4), 1 - std::exp(-6.0), 1e-7);
  EXPECT_NEAR(soft_clipper_process(asymmetric.channels[1], -4), std::exp(-6.0) - 1, 1e-7);
}

TEST(SoftClipper, HardModeNeverExceedsTheOutputGain) {
  const SoftClipperUnit unit = soft_clipper_new(SoftClipperMode::Hard, 24, 0.7);
  for (int i = -200; i <= 200; ++i) {
    EXPECT_LE(std::fabs(soft_clipper_process(unit.channels[0], i * 0.05f)), 0.7f);
  }
}

TEST(SoftClipper, UpdateRecomputesOnlyOnAChangedPair) {
  SoftClipperUnit unit = soft_clipper_new(SoftClipperMode::Tanh, 6, 1);
  EXPECT_FLOAT_EQ(unit.channels[0].drive_gain, std::pow(10.0f, 0.3f));
  unit.channels[0].drive_gain = 99;  // only a recomputation would undo this
  soft_clipper_update(unit, 6, 1);
  EXPECT_EQ(unit.channels[0].drive_gain, 99.0f);
  soft_clipper_update(unit, -6, 2);
  EXPECT_FLOAT_EQ(unit.channels[0].drive_gain, std::pow(10.0f, -0.3f));
  EXPECT_EQ(unit.channels[1].output_gain, 2.0f);
  EXPECT_EQ(unit.channels[1].mode, SoftClipperMode::Tanh);
}

}  // namespace
}  // namespace veltrane::fx

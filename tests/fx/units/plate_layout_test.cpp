/*
 * Checks the plate reverb's layout, which turns a sample rate into line lengths, tap positions,
 * LFO steps and a storage total without building a reverb. The 48 kHz test pins the numbers and
 * adds the lengths up to the storage size. The 96 kHz test checks that LFO steps halve and the
 * excursion doubles.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {
namespace {

using Lines = std::array<std::uint64_t, 4>;

TEST(PlateReverbLayout, EveryLineAt48k) {
  const auto plate = plate_reverb_layout(48000);
  ASSERT_TRUE(plate.has_value());
  EXPECT_EQ(plate->predelay, 12672u);
  EXPECT_EQ(plate->input, (Lines{147, 112, 384, 282}));
  EXPECT_EQ(plate->modulated_tap, (Lines{142, 107, 379, 277}));
  EXPECT_EQ(plate->excursion, 4u);
  EXPECT_EQ(plate->tank, (Lines{672, 4453, 1800, 3720}));
  EXPECT_EQ(plate->output, (std::array<std::uint64_t, 2>{677, 913}));
  EXPECT_EQ(plate->lfo_increment, (std::array<double, 4>{0.00053, 0.00089, 0.00101, 0.00121}));
  // All 17 lines, output diffusers once per side: 28347 frames.
  std::uint64_t frames = plate->predelay + 2 * (plate->output[0] + plate->output[1]);
  // The modulated lengths are pinned here through the total alone: 28347 - 12672 - 3180 - 925 -
  // 10645 leaves 925 for the four.
  for (int i = 0; i < 4; ++i) frames += plate->input[i] + plate->modulated[i] + plate->tank[i];
  EXPECT_EQ(frames, 28347u);
  EXPECT_EQ(plate->storage, (storage::StorageSize{4 * 28347, 17}));
  EXPECT_EQ(plate_reverb_storage_size(48000), plate->storage);
}

TEST(PlateReverbLayout, LfoIncrementsScaleInverselyWithTheRate) {
  const auto plate = plate_reverb_layout(96000);
  ASSERT_TRUE(plate.has_value());
  const std::array<double, 4> at_48k = {0.00053, 0.00089, 0.00101, 0.00121};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(plate->lfo_increment[i], at_48k[i] / 2) << i;
  EXPECT_EQ(plate->excursion, 8u);
}

}  // namespace
}  // namespace veltrane::fx

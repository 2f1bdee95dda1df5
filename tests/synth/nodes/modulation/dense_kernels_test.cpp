/*
 * Compares the vector forms of the dense modulation code with the scalar form, bit by bit. The
 * first test calls the lane routines directly, the second pins which kernel is picked for a lane
 * length and vector level, and the third runs random plans through build, apply and restore at
 * several levels. The scalar result is computed first and serves as the reference for the wider
 * forms. The generators have fixed seeds, so a failing round can be repeated.
 */
#include "core/synth/nodes/modulation/dense_kernels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

using cpu::VectorLevel;

// Scalar stands first because the plan test takes its reference from the first level in the list.
// AVX is left out: the choice table below maps it to the scalar kernel, so it would repeat that
// run.
std::vector<VectorLevel> supported_levels() {
  std::vector<VectorLevel> levels{VectorLevel::Scalar};
  if (cpu::detected_vector_level() >= VectorLevel::Avx2) levels.push_back(VectorLevel::Avx2);
  if (cpu::detected_vector_level() >= VectorLevel::Avx512f) levels.push_back(VectorLevel::Avx512f);
  return levels;
}

// Values that exercise every branch: zeros of both signs, clamping at both
// ends, NaN, infinities, subnormals and rounding to f32.
double random_value(std::mt19937_64& random) {
  switch (random() % 10) {
    case 0:
      return 0.0;
    case 1:
      return -0.0;
    case 2:
      return std::numeric_limits<double>::quiet_NaN();
    case 3:
      return (random() % 2 ? 1 : -1) * std::numeric_limits<double>::infinity();
    case 4:
      // An integer below 1000 times 2^-1060 stays under 2^-1050, inside the subnormal range of
      // f64, which ends at 2^-1022. Cast to f32, it becomes zero.
      return std::ldexp(static_cast<double>(random() % 1000), -1060);
    default:
      // Half of the draws land here. A signed 64-bit integer times 2^-60 lies within -8 to 8, and
      // the factor 1e-3 makes some of them small.
      return std::ldexp(static_cast<double>(static_cast<std::int64_t>(random())), -60) *
             (random() % 2 ? 1e-3 : 1.0);
  }
}

// Comparing bit patterns lets a NaN equal itself and tells -0 from +0; a plain float comparison
// would do neither.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(DenseKernels, EveryFormMatchesTheScalarBitForBit) {
  std::mt19937_64 random(99);
  std::vector<modulation_kernels::DenseLaneRoutine> routines{modulation_kernels::dense_lane_scalar};
  if (cpu::detected_vector_level() >= VectorLevel::Avx2) {
    routines.push_back(modulation_kernels::dense_lane_avx2);
  }
  if (cpu::detected_vector_level() >= VectorLevel::Avx512f) {
    routines.push_back(modulation_kernels::dense_lane_avx512);
  }
  // Length 0 covers the empty lane. The run up to 41 = 5 x 8 + 1 covers lanes shorter than a
  // vector, whole vectors, and the remainders left over after them.
  for (std::size_t length = 0; length <= 41; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::vector<float> controls(length);
      std::vector<ModulationBounds> bounds(length);
      std::vector<std::uint64_t> expressions(length);
      std::vector<double> values(7);
      for (double& value : values) value = random_value(random);
      for (std::size_t k = 0; k < length; ++k) {
        // A 32-bit integer times 2^-24 lies within -128 to 128, while the lower bounds start at
        // -100, so some controls begin outside their range.
        controls[k] = static_cast<float>(
            std::ldexp(static_cast<double>(static_cast<std::int32_t>(random())), -24));
        const float a = static_cast<float>(static_cast<std::int32_t>(random() % 200) - 100);
        bounds[k] = {a, a + static_cast<float>(random() % 50)};
        expressions[k] = random() % values.size();
      }
      std::vector<float> expected_controls = controls;
      std::vector<float> expected_bases(length, -1.0f);
      modulation_kernels::dense_lane_scalar(expected_controls.data(), expected_bases.data(),
                                            bounds.data(), expressions.data(), values.data(),
                                            length);
      for (std::size_t r = 1; r < routines.size(); ++r) {
        SCOPED_TRACE(testing::Message() << "routine " << r << " length " << length);
        std::vector<float> got_controls = controls;
        std::vector<float> got_bases(length, -1.0f);
        routines[r](got_controls.data(), got_bases.data(), bounds.data(), expressions.data(),
                    values.data(), length);
        for (std::size_t k = 0; k < length; ++k) {
          ASSERT_EQ(bits(got_controls[k]), bits(expected_controls[k])) << k;
          // The saved base must be the control as it was before the call, so the untouched input
          // is the reference here, not the scalar output.
          ASSERT_EQ(bits(got_bases[k]), bits(controls[k])) << k;
        }
      }
    }
  }
}

TEST(DenseKernels, ChoiceFollowsTheLongestLaneAndTheLevel) {
  struct Case {
    VectorLevel level;
    std::uint64_t longest;
    DenseKernel expected;
  };
  const Case cases[] = {
      {VectorLevel::Scalar, 64, DenseKernel::Scalar},
      {VectorLevel::Avx, 64, DenseKernel::Scalar},
      {VectorLevel::Avx2, 3, DenseKernel::Scalar},
      {VectorLevel::Avx2, 4, DenseKernel::Avx2},
      {VectorLevel::Avx2, 64, DenseKernel::Avx2},
      {VectorLevel::Avx512f, 7, DenseKernel::Avx2},
      {VectorLevel::Avx512f, 8, DenseKernel::Avx512},
      {VectorLevel::Avx512f, 0, DenseKernel::Scalar},
  };
  for (const Case& c : cases) {
    if (c.level > cpu::detected_vector_level()) continue;
    // The limit lasts for one turn of the loop. The rows sit on both sides of the thresholds: with
    // AVX-512, 7 targets still give the AVX2 kernel and 8 give the AVX-512 one.
    cpu::ScopedVectorLevelLimit limit(c.level);
    EXPECT_EQ(choose_dense_kernel(c.longest), c.expected)
        << cpu::vector_level_name(c.level) << " " << c.longest;
  }
}

// Random plans through the whole overlay: the same values at every level.
TEST(DenseKernels, RandomPlansGiveIdenticalResultsAtEveryLevel) {
  std::mt19937_64 random(2024);
  constexpr std::size_t kControls = 96;
  std::vector<ParameterDescriptor> catalogue(kControls);
  for (ParameterDescriptor& descriptor : catalogue) {
    descriptor.minimum = -static_cast<float>(random() % 100);
    descriptor.maximum = static_cast<float>(random() % 100);
    descriptor.unit = random() % 4 == 0 ? ParameterUnit::Hertz : ParameterUnit::Linear;
    descriptor.maximum *= descriptor.unit == ParameterUnit::Hertz ? 1000.0f : 1.0f;
  }
  for (int round = 0; round < 60; ++round) {
    ModulationPlanSpec spec;
    const std::size_t expressions = 1 + random() % 6;
    const std::size_t signal_count = 5;
    for (std::size_t e = 0; e < expressions; ++e) {
      ModulationExpressionSpec expression;
      const std::size_t terms = 1 + random() % 3;
      expression.summed = terms > 1 || random() % 2;
      for (std::size_t t = 0; t < terms; ++t) {
        expression.terms.push_back(
            {ModulationWeight::binary32(static_cast<float>(random_value(random))),
             random() % 3 ? ModulationWeight::binary32(0.0f)
                          : ModulationWeight::binary64(random_value(random)),
             random() % signal_count});
      }
      spec.expressions.push_back(expression);
    }
    std::uint64_t control = random() % 4;
    while (spec.lanes.size() < 4) {
      const std::uint64_t length = 1 + random() % 24;
      // Lanes run upwards without overlap, with gaps of 0 to 2 controls. Four long lanes can need
      // more than 96 controls, so the plan may end with fewer; the first always fits, since 3 + 24
      // = 27.
      if (control + length > kControls) break;
      ModulationLaneSpec lane{control, {}};
      for (std::uint64_t k = 0; k < length; ++k) lane.expressions.push_back(random() % expressions);
      spec.lanes.push_back(lane);
      control += length + random() % 3;
    }
    const ModulationPlan plan = build_modulation_plan(spec);
    std::vector<float> initial(kControls);
    for (float& value : initial) value = static_cast<float>(random_value(random));
    std::vector<float> signals(signal_count);
    for (float& value : signals) value = static_cast<float>(random_value(random));

    std::vector<float> reference;
    for (const VectorLevel level : supported_levels()) {
      // The limit covers build, apply and restore alike, so whichever of them looks at the vector
      // level sees the same one.
      cpu::ScopedVectorLevelLimit limit(level);
      std::optional<EffectiveOverlay> overlay =
          build_effective_overlay(plan, modulation_storage_row(plan, false), catalogue, 44100.0f);
      std::vector<float> values = initial;
      effective_overlay_apply_f32(*overlay, values, signals);
      if (reference.empty()) {
        reference = values;
      } else {
        SCOPED_TRACE(cpu::vector_level_name(level));
        // The byte comparison covers all 96 controls, so a write into a gap between lanes would
        // show as well.
        ASSERT_EQ(std::memcmp(values.data(), reference.data(), kControls * sizeof(float)), 0)
            << "round " << round;
      }
      effective_overlay_restore_f32(*overlay, values);
      ASSERT_EQ(std::memcmp(values.data(), initial.data(), kControls * sizeof(float)), 0);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth

// The ladders of a group stepped side by side against each stepped alone:
// every tap and every field of every filter, bit for bit, sample by sample.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/filter/ladder.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::filter {
namespace {

constexpr float kLanesNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLanesInf = std::numeric_limits<float>::infinity();

std::uint64_t lanes_bits(double value) { return std::bit_cast<std::uint64_t>(value); }
std::uint32_t lanes_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Settings from a plain low-pass to a driven, self-oscillating one, and the
// linear ladder (saturation 0) that the group solves in closed form.
const LadderSettings<float> kLanesSettings[] = {
    {2000.0f, 0.3f, 0.0f, 1.0f, 0.0f},  {300.0f, 1.25f, 36.0f, 1.0f, 1.0f},
    {9000.0f, 0.9f, 12.0f, 0.5f, 0.5f}, {2000.0f, 0.3f, 0.0f, 0.0f, 0.0f},
    {40.0f, 1.1f, -24.0f, 1.0f, 0.0f},  {20000.0f, 1.25f, 24.0f, 0.25f, 1.0f},
    {1200.0f, 0.0f, 0.0f, 1.0f, 0.0f},  {5000.0f, 1.0f, 30.0f, 0.75f, 0.0f},
};

// Lane l's input at sample t: a saw of its own period with steps, bursts
// far past the signal range (the stages clamp), values below the flush
// threshold from rest (the solve stops at its first evaluation), and inputs
// that are not finite.
float lanes_input(std::size_t lane, std::size_t t) {
  if (lane % 4 == 3 && t < 200) return t % 2 == 0 ? 1e-36f : -1e-33f;
  const std::size_t phase = (t + 13 * lane) % 97;
  if (phase == 40) return kLanesNaN;
  if (phase == 41) return -kLanesInf;
  if (phase >= 60 && phase < 63) return lane % 2 == 0 ? 3e7f : -3e7f;
  if (phase >= 70 && phase < 74) return 1e-36f;
  return 0.1f * (static_cast<float>(phase) / 48.0f - 1.0f) * static_cast<float>(1 + lane % 5);
}

void expect_same_filter(const LadderFilter& grouped, const LadderFilter& alone) {
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(lanes_bits(grouped.s[i]), lanes_bits(alone.s[i])) << "s " << i;
    ASSERT_EQ(lanes_bits(grouped.y[i]), lanes_bits(alone.y[i])) << "y " << i;
    ASSERT_EQ(lanes_bits(grouped.start_y[i]), lanes_bits(alone.start_y[i])) << "start y " << i;
    ASSERT_EQ(lanes_bits(grouped.start_tanh[i]), lanes_bits(alone.start_tanh[i]))
        << "start tanh " << i;
    ASSERT_EQ(lanes_bits(grouped.start_decay[i]), lanes_bits(alone.start_decay[i]))
        << "start decay " << i;
  }
  ASSERT_EQ(lanes_bits(grouped.residual), lanes_bits(alone.residual));
  ASSERT_EQ(grouped.iterations, alone.iterations);
  ASSERT_EQ(grouped.non_converged_count, alone.non_converged_count);
  ASSERT_EQ(grouped.sanitized_count, alone.sanitized_count);
  ASSERT_EQ(grouped.start, alone.start);
}

void expect_same_taps(const LadderTaps<float>& grouped, const LadderTaps<float>& alone) {
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(lanes_bits(grouped.lowpass[i]), lanes_bits(alone.lowpass[i])) << "lowpass " << i;
    ASSERT_EQ(lanes_bits(grouped.highpass[i]), lanes_bits(alone.highpass[i])) << "highpass " << i;
  }
  ASSERT_EQ(lanes_bits(grouped.bandpass2), lanes_bits(alone.bandpass2));
  ASSERT_EQ(lanes_bits(grouped.bandpass4), lanes_bits(alone.bandpass4));
}

TEST(LadderLanes, EachLaneStepsAsItsLadderAlone) {
  std::uint64_t clamped = 0;
  std::uint64_t unsettled = 0;
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const auto named = static_cast<cpu::VectorLevel>(level);
    const cpu::ScopedVectorLevelLimit limit(named);
    // One lane, a partial register (of two lanes or of four), a full
    // register and a partial one, a full group and one past it (the group is
    // stepped in parts).
    for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{5},
                                    kLadderLaneCapacity, kLadderLaneCapacity + 1}) {
      SCOPED_TRACE(std::string(cpu::vector_level_name(named)) + ", " + std::to_string(count) +
                   " lanes");
      std::vector<LadderFilter> alone(count, ladder_new(48000.0f));
      std::vector<LadderFilter> grouped(count, ladder_new(48000.0f));
      std::vector<LadderLane> lanes(count);
      for (std::size_t t = 0; t < 1500; ++t) {
        for (std::size_t l = 0; l < count; ++l) {
          // Each lane changes its settings now and then, as modulation would.
          const LadderSettings<float>& settings =
              kLanesSettings[(l + t / 500) % std::size(kLanesSettings)];
          ladder_update_single(alone[l], settings);
          ladder_update_single(grouped[l], settings);
          const LadderTapSet set = l % 3 == 1 ? LadderTapSet::LowpassResponse : LadderTapSet::All;
          lanes[l] = LadderLane{&grouped[l], lanes_input(l, t), set, {}};
        }
        ladder_process_single_lanes(lanes);
        for (std::size_t l = 0; l < count; ++l) {
          SCOPED_TRACE("lane " + std::to_string(l) + ", sample " + std::to_string(t));
          const LadderTaps<float> taps =
              ladder_process_single(alone[l], lanes_input(l, t), lanes[l].taps_wanted);
          ASSERT_NO_FATAL_FAILURE(expect_same_taps(lanes[l].taps, taps));
          ASSERT_NO_FATAL_FAILURE(expect_same_filter(grouped[l], alone[l]));
        }
      }
      for (const LadderFilter& filter : alone) {
        clamped += filter.sanitized_count;
        unsettled += filter.non_converged_count;
      }
    }
  }
  // The inputs reached the clamps of the stored stages, and some solves
  // ended at the step limit unsettled.
  EXPECT_GT(clamped, 0u);
  EXPECT_GT(unsettled, 0u);
}

// The columns form: the group's ladders copied in, stepped for a block and
// copied back, blocks of uneven lengths (one of none), the group losing lanes at a block's
// end (the rest step alone), each sample's taps and each block's filters
// against each ladder stepped alone.
TEST(LadderLanes, ColumnsStepEachLaneAsItsLadderAlone) {
  const std::size_t blocks[] = {1, 37, 0, 256, 5, 400, 64, 300};
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const auto named = static_cast<cpu::VectorLevel>(level);
    const cpu::ScopedVectorLevelLimit limit(named);
    for (const std::size_t start_count :
         {std::size_t{1}, std::size_t{3}, std::size_t{6}, kLadderLaneCapacity}) {
      SCOPED_TRACE(std::string(cpu::vector_level_name(named)) + ", " + std::to_string(start_count) +
                   " lanes");
      std::vector<LadderFilter> alone(start_count, ladder_new(48000.0f));
      std::vector<LadderFilter> grouped(start_count, ladder_new(48000.0f));
      std::size_t count = start_count;
      std::size_t t = 0;
      for (const std::size_t length : blocks) {
        LadderColumns columns{};
        for (std::size_t l = 0; l < count; ++l) ladder_columns_load(columns, l, grouped[l]);
        for (std::size_t end = t + length; t < end; ++t) {
          for (std::size_t l = 0; l < start_count; ++l) {
            const LadderSettings<float>& settings =
                kLanesSettings[(l + t / 300) % std::size(kLanesSettings)];
            ladder_update_single(alone[l], settings);
            ladder_update_single(grouped[l], settings);
            if (l < count) {
              ladder_columns_coefficients(columns, l);
              columns.input[l] = lanes_input(l, t);
            }
          }
          LadderColumnTaps taps;
          ladder_process_single_columns(columns, count, taps);
          for (std::size_t l = 0; l < start_count; ++l) {
            SCOPED_TRACE("lane " + std::to_string(l) + ", sample " + std::to_string(t));
            const LadderTaps<float> expected = ladder_process_single(alone[l], lanes_input(l, t));
            if (l >= count) {
              const LadderTaps<float> got = ladder_process_single(grouped[l], lanes_input(l, t));
              ASSERT_NO_FATAL_FAILURE(expect_same_taps(got, expected));
              continue;
            }
            LadderTaps<float> got;
            for (std::size_t i = 0; i < 4; ++i) {
              got.lowpass[i] = taps.lowpass[i][l];
              got.highpass[i] = taps.highpass[i][l];
            }
            got.bandpass2 = taps.bandpass2[l];
            got.bandpass4 = taps.bandpass4[l];
            ASSERT_NO_FATAL_FAILURE(expect_same_taps(got, expected));
          }
        }
        for (std::size_t l = 0; l < count; ++l) ladder_columns_store(columns, l);
        for (std::size_t l = 0; l < start_count; ++l) {
          SCOPED_TRACE("lane " + std::to_string(l) + ", block end " + std::to_string(t));
          ASSERT_NO_FATAL_FAILURE(expect_same_filter(grouped[l], alone[l]));
        }
        if (count > 1) count -= 1 + count / 4;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::filter

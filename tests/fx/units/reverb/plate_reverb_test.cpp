/*
 * Builds plate reverbs from a layout and a set of parameter values, then checks them through their
 * own state as well as their output. The tests compare the allocated lines with the layout, try
 * the setters on out-of-range and non-finite values, and follow signals through the input stages
 * and the tank by each line's count of non-zero samples. The same counts bear on the silence
 * query, which must turn true after a reset and at the end of a tail.
 */
#include "core/fx/units/reverb/plate_reverb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/fx/units/reverb/reverb_values.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;
using reverb_test::reverb_kind_values;

PlateReverb make_plate(std::initializer_list<std::pair<P, double>> set = {}, double rate = 48000) {
  return plate_reverb_build(*plate_reverb_layout(rate),
                            reverb_kind_values(EffectKindId::Reverb, set));
}

TEST(PlateReverb, AllocatesExactlyTheLayoutsSeventeenLines) {
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    const PlateReverbLayout layout = *plate_reverb_layout(rate);
    const PlateReverb plate = make_plate({}, rate);
    EXPECT_TRUE(plate_reverb_matches_layout(plate, layout)) << rate;
    // One predelay, four input stages, two lines in each of four tank branches and four output
    // stages make 17.
    std::vector<const HistoryLine*> lines = {&plate.predelay};
    for (const PlateAllpass& stage : plate.input) lines.push_back(&stage.line);
    for (const PlateTankBranch& branch : plate.tank) {
      lines.push_back(&branch.line);
      lines.push_back(&branch.modulated);
    }
    for (const PlateAllpass& stage : plate.output) lines.push_back(&stage.line);
    std::uint64_t bytes = 0;
    for (const HistoryLine* line : lines) bytes += line->items.size() * sizeof(float);
    EXPECT_EQ(lines.size(), layout.storage.allocations) << rate;
    EXPECT_EQ(bytes, layout.storage.bytes) << rate;
  }
  EXPECT_EQ(plate_reverb_layout(48000)->storage.bytes, 113388u);
}

TEST(PlateReverb, DampingAndSetterEdgeCases) {
  PlateReverb plate = make_plate();
  const double rate = 48000;
  const auto coefficient = [&](double hz) {
    return static_cast<float>(1 - std::exp(-6.283185307179586 * hz / rate));
  };
  // A damping of 0.4 gives 0.6 * 9500 + 1500 = 7200 Hz.
  EXPECT_EQ(plate.damping_coefficient, coefficient(7200));
  struct Case {
    double damping;
    double kept;
  };
  // The kept range is 0 to 0.999: 1.2 lands on 1509.5 Hz, and both -1 and NaN land on 11000 Hz.
  for (const Case c : {Case{1.2, 0.999}, Case{-1, 0}, Case{NAN, 0}, Case{0.5, 0.5}}) {
    plate_reverb_set_damping(plate, c.damping);
    EXPECT_EQ(plate.damping, c.kept) << c.damping;
    EXPECT_EQ(plate.damping_coefficient, coefficient((1 - c.kept) * 9500 + 1500)) << c.damping;
  }
  const std::array<double, 4> core = {NAN, 0.2, INFINITY, -5};
  plate_reverb_set_core(plate, core);
  // Non-finite decay and mix end at 0.8 and 0.3, while the finite -5 is clamped to 0.
  EXPECT_EQ(plate.decay, 0.8);
  EXPECT_EQ(plate.mix, 0.3);
  EXPECT_EQ(plate.predelay_ms, 0.0);
  // Diffusion jumps until the first frame, then glides.
  plate_reverb_set_diffusion(plate, 0.5, 0.25);
  EXPECT_EQ(plate.input_diffusion.value, 0.5);
  plate_reverb_process(plate, 0, 0);
  plate_reverb_set_diffusion(plate, 1, 1);
  EXPECT_EQ(plate.input_diffusion.target, 1.0);
  EXPECT_LT(plate.input_diffusion.value, 0.6);
}

TEST(PlateReverb, DiffusionZeroMakesTheInputAllpassesPureDelays) {
  PlateReverb plate = make_plate({{P::PredelayMs, 0}, {P::Diffusion, 0}});
  int entered = -1;
  for (int n = 0; n < 2000 && entered < 0; ++n) {
    plate_reverb_process(plate, n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f);
    if (plate.tank[0].line.non_zero != 0) entered = n;
  }
  // The click crosses the four input lines: 147 + 112 + 384 + 282 = 925.
  EXPECT_EQ(entered, 925);
  // Adding 671 modulo 672 steps back by one from the write index, to the sample just stored.
  EXPECT_EQ(plate.tank[0].line.items[(plate.tank[0].line.write_index + 671) % 672], 1.0f);
}

TEST(PlateReverb, DecayZeroLeavesLinesOneAndThreeSilent) {
  PlateReverb plate = make_plate({{P::Decay, 0}, {P::PredelayMs, 0}});
  for (int n = 0; n < 20000; ++n) {
    plate_reverb_process(plate, n < 100 ? 0.5f : 0.0f, n < 100 ? -0.25f : 0.0f);
    ASSERT_EQ(plate.tank[1].line.non_zero, 0u) << n;
    ASSERT_EQ(plate.tank[3].line.non_zero, 0u) << n;
  }
  // Shows that the input did reach the tank; otherwise the silent lines would prove nothing.
  EXPECT_NE(plate.tank[0].line.non_zero, 0u);
}

TEST(PlateReverb, MixZeroReturnsTheInputAndResetSilences) {
  PlateReverb plate = make_plate({{P::Mix, 0}});
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 3000; ++n) {
    const float x = static_cast<float>(std::sin(n * 0.05));
    const auto out = plate_reverb_process(plate, x, 0.5f * x);
    ASSERT_EQ(out[0], x);
    ASSERT_EQ(out[1], 0.5f * x);
  }
  EXPECT_FALSE(plate_reverb_is_silent(plate));
  plate_reverb_reset(plate);
  EXPECT_TRUE(plate_reverb_is_silent(plate));
  // The phase returns to its own start, a third of pi, not to 0.
  EXPECT_EQ(plate.tank[1].lfo_phase, 3.141592653589793 / 3);
  EXPECT_FALSE(plate.running);
}

TEST(PlateReverb, TheTailEndsInSilenceRatherThanHoldingASubnormal) {
  PlateReverb plate = make_plate();
  for (int n = 0; n < 4800; ++n) plate_reverb_process(plate, n % 11 == 0 ? 0.5f : 0.0f, 0.0f);
  int frames = 0;
  // The limit is 120 s of frames. Repeated multiplying can leave a value stuck at a subnormal, and
  // the loop would then run to that limit.
  while (!plate_reverb_is_silent(plate) && frames < 48000 * 120) {
    plate_reverb_process(plate, 0, 0);
    ++frames;
  }
  EXPECT_TRUE(plate_reverb_is_silent(plate)) << frames;
}

}  // namespace
}  // namespace veltrane::fx

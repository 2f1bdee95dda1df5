/*
 * Steps a contour envelope sample by sample and checks its stages, levels and exact end points.
 * Stage times become whole sample counts, and a gate drives the envelope through delay, attack,
 * hold, decay, sustain and release. Settings are taken from the controls at construction, on a
 * rearm, or on a step whose last argument asks for a refresh. The state is carried from call to
 * call, so the number of steps decides where each check falls.
 */
#include "core/synth/nodes/envelope/contour.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {
namespace {

// delay, attack, hold, decay, sustain, release, three curves, reset on gate,
// level.
using Controls = std::array<float, 11>;
constexpr Controls kContourDefaults{0, 5, 0, 150, 0.7f, 250, 0, 0, 0, 0, 1};

// The array is taken by value, so the caller's controls stay unchanged and calls can be nested to
// alter several entries.
Controls with(Controls c, std::size_t index, float value) {
  c[index] = value;
  return c;
}

// A part sample counts as a whole one: 1 ms at 44100 Hz is 44.1 samples and gives 45, and 0.005 ms
// at 48000 Hz is 0.24 and gives 1. Exact products are not raised, and zero stays zero.
TEST(ContourStageLength, RoundsUp) {
  EXPECT_EQ(contour_stage_length(0.0f, 48000.0), 0u);
  EXPECT_EQ(contour_stage_length(100.0f, 48000.0), 4800u);
  EXPECT_EQ(contour_stage_length(0.005f, 48000.0), 1u);
  EXPECT_EQ(contour_stage_length(1.0f, 44100.0), 45u);
  EXPECT_EQ(contour_stage_length(30000.0f, 1536000.0), 46080000u);
}

TEST(ContourSettingsSanitise, NonFiniteTakeDefaultsAndRangesClamp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ContourSettings all_nan{nan, nan, nan, nan, nan, nan, nan, nan, nan};
  EXPECT_EQ(sanitize_contour_settings(all_nan), ContourSettings{});
  // Times clamp at 0 below and at 20000 above, or 30000 for the release. Sustain stays within 0 to
  // 1 and the curves within -8 to 8.
  const ContourSettings wild{-1, 1e9f, 3e4f, -5, 2, 1e9f, 9, -9, 100};
  EXPECT_EQ(sanitize_contour_settings(wild),
            (ContourSettings{0, 20000, 20000, 0, 1, 30000, 8, -8, 8}));
}

TEST(ContourEnvelope, ZeroAttackReachesOneOnTheFirstSample) {
  ContourEnvelopeState state =
      contour_envelope_new(48000.0, with(with(kContourDefaults, 1, 0), 2, 10));
  // Delay and attack are both empty, so one step passes through them to the peak. The 5 ms attack
  // in the controls passed here has no effect, because no refresh is asked for.
  EXPECT_EQ(contour_envelope_step(state, 1.0f, kContourDefaults, false), 1.0f);
  EXPECT_EQ(state.engine.stage, ContourStage::Hold);
}

TEST(ContourEnvelope, CurvedAttackFollowsItsExponential) {
  // 100 ms at 48 kHz is 4800 samples; curvature 3 is expm1(1.5) / expm1(3) of
  // the way at half time.
  const Controls controls = with(with(kContourDefaults, 1, 100), 6, 3);
  ContourEnvelopeState state = contour_envelope_new(48000.0, controls);
  for (int i = 0; i < 2400; ++i) contour_envelope_step(state, 1.0f, controls, false);
  // The ratio is about 0.18, so a positive curvature starts slowly and rises late.
  EXPECT_NEAR(state.engine.level, std::expm1(1.5) / std::expm1(3.0), 1e-12);
  for (int i = 2400; i < 4800; ++i) contour_envelope_step(state, 1.0f, controls, false);
  // The end of the attack is exactly 1, with no rounding left over from the curve.
  EXPECT_EQ(state.engine.level, 1.0);
  EXPECT_EQ(state.engine.stage, ContourStage::Hold);
}

TEST(ContourEnvelope, SustainChangeGlidesOverADecay) {
  const Controls first = with(with(kContourDefaults, 1, 1), 3, 10);  // 48 + 480 samples
  ContourEnvelopeState state = contour_envelope_new(48000.0, first);
  for (int i = 0; i < 1000; ++i) contour_envelope_step(state, 1.0f, first, false);
  ASSERT_EQ(state.engine.stage, ContourStage::Sustain);
  // The level is a double and the setting a float, so the expected value must be the widened 0.7f;
  // the double 0.7 differs.
  ASSERT_EQ(state.engine.level, static_cast<double>(0.7f));
  const Controls lower = with(first, 4, 0.3f);
  // Unrefreshed controls are not read.
  contour_envelope_step(state, 1.0f, lower, false);
  EXPECT_EQ(state.engine.stage, ContourStage::Sustain);
  // This step is also the first of the 480 glide samples, so the loop below starts at 1 and ends
  // halfway, at 0.5. Later refreshes with the same controls must not restart the glide.
  contour_envelope_step(state, 1.0f, lower, true);
  EXPECT_EQ(state.engine.stage, ContourStage::Decay);
  for (int i = 1; i < 240; ++i) contour_envelope_step(state, 1.0f, lower, true);
  EXPECT_NEAR(state.engine.level, 0.5 * (static_cast<double>(0.7f) + static_cast<double>(0.3f)),
              1e-9);
  for (int i = 240; i < 480; ++i) contour_envelope_step(state, 1.0f, lower, true);
  EXPECT_EQ(state.engine.stage, ContourStage::Sustain);
  EXPECT_EQ(state.engine.level, static_cast<double>(0.3f));
}

TEST(ContourEnvelope, ReleaseFromSilenceGoesIdleAndReleaseEndsAtZero) {
  const Controls delayed = with(kContourDefaults, 0, 10);
  ContourEnvelopeState state = contour_envelope_new(48000.0, delayed);
  contour_envelope_step(state, 1.0f, delayed, false);
  ASSERT_EQ(state.engine.stage, ContourStage::Delay);
  // Nothing has sounded during the delay, so there is no level to release and the gate's fall
  // leads straight to idle.
  contour_envelope_step(state, 0.0f, delayed, false);
  EXPECT_EQ(state.engine.stage, ContourStage::Idle);
  EXPECT_EQ(state.engine.level, 0.0);

  const Controls quick = with(with(kContourDefaults, 1, 1), 5, 1);
  for (int i = 0; i < 100; ++i) contour_envelope_step(state, 1.0f, quick, true);
  // The 1 ms release is 48 samples. After 47 the level is still above zero, and the 48th lands
  // exactly on it.
  for (int i = 0; i < 47; ++i) contour_envelope_step(state, 0.0f, quick, true);
  EXPECT_EQ(state.engine.stage, ContourStage::Release);
  EXPECT_GT(state.engine.level, 0.0);
  contour_envelope_step(state, 0.0f, quick, true);
  EXPECT_EQ(state.engine.stage, ContourStage::Idle);
  EXPECT_EQ(state.engine.level, 0.0);
}

TEST(ContourEnvelope, RearmOnNoteLatchesTheGateAndHonoursReset) {
  const Controls controls = with(kContourDefaults, 1, 10);
  ContourEnvelopeState state = contour_envelope_new(48000.0, controls);
  for (int i = 0; i < 200; ++i) contour_envelope_step(state, 1.0f, controls, false);
  const double reached = state.engine.level;
  ASSERT_GT(reached, 0.0);
  // Without "reset level on gate" the new attack rises from where it was.
  contour_envelope_rearm(state, controls);
  // The gate is marked high, so the next high sample continues this note. The delay is empty, and
  // that same step already enters the attack.
  EXPECT_TRUE(state.gate_high);
  EXPECT_EQ(state.engine.stage, ContourStage::Delay);
  contour_envelope_step(state, 1.0f, controls, false);
  EXPECT_EQ(state.engine.stage, ContourStage::Attack);
  EXPECT_GT(state.engine.level, reached);
  // With it the level restarts at 0; the rearm reads changed settings too.
  const Controls resetting = with(with(controls, 9, 1), 1, 20);
  contour_envelope_rearm(state, resetting);
  EXPECT_EQ(state.engine.level, 0.0);
  EXPECT_EQ(state.engine.settings.attack_ms, 20.0f);
  contour_envelope_step(state, 1.0f, resetting, false);
  // The new attack of 20 ms is 960 samples, so the first one reaches 1/960 from zero.
  EXPECT_NEAR(state.engine.level, 1.0 / 960.0, 1e-12);
}

TEST(ContourEnvelope, LevelControlScalesAndResetSilences) {
  const Controls loud = with(with(with(kContourDefaults, 1, 0), 2, 10), 10, 4);
  ContourEnvelopeState state = contour_envelope_new(48000.0, loud);
  EXPECT_EQ(contour_envelope_step(state, 1.0f, loud, false), 4.0f);
  // A reset also clears the remembered gate.
  contour_envelope_reset(state);
  EXPECT_FALSE(state.gate_high);
  EXPECT_EQ(state.engine.stage, ContourStage::Idle);
  EXPECT_EQ(contour_envelope_step(state, 0.0f, loud, false), 0.0f);
}

TEST(ContourEnvelope, RateIsSanitised) {
  EXPECT_EQ(
      contour_envelope_new(std::numeric_limits<double>::quiet_NaN(), kContourDefaults).engine.rate,
      48000.0);
  // Finite rates are held to 8000 to 1536000.
  EXPECT_EQ(contour_envelope_new(100.0, kContourDefaults).engine.rate, 8000.0);
  EXPECT_EQ(contour_envelope_new(1e9, kContourDefaults).engine.rate, 1536000.0);
}

TEST(ContourEnvelope, TooFewControlsStop) {
  ContourEnvelopeState state = contour_envelope_new(48000.0, kContourDefaults);
  // Ten controls leave out the last one, the level. The step stops with an error even though no
  // refresh is asked for.
  EXPECT_THROW(contour_envelope_step(state, 1.0f, std::span(kContourDefaults).first(10), false),
               base::InternalError);
}

}  // namespace
}  // namespace veltrane::synth

/*
 * Drives the attack, decay, sustain and release law frame by frame at 48 kHz, where 1 ms is 48
 * frames, in its binary32 and binary64 forms. A law is built from settings, moved by the enter
 * calls for attack and release, and advanced by envelope_next, which returns the new level and may
 * change the stage in the same call. Tests that hold for both forms are parameterised; the end of
 * a release, copying across forms and the binary64 rate rules are tested by themselves.
 */
#include "core/synth/nodes/envelope/envelope_law.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

struct Form {
  std::string name;
  bool binary64;
};

// Lets GoogleTest print the form's name in place of the raw bytes of the struct.
void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

class EnvelopeLawForms : public ::testing::TestWithParam<Form> {
 protected:
  // Settings are attack, decay and release in milliseconds, with the sustain level third.
  VoiceEnvelopeLaw build(const AdsrConfig& settings) const {
    return build_envelope_law(48000.0f, settings, GetParam().binary64);
  }
};

TEST_P(EnvelopeLawForms, AttackOfFiveMsReachesOneOnFrame240) {
  VoiceEnvelopeLaw law = build({5.0f, 150.0f, 0.7f, 250.0f});
  envelope_enter_attack(law);
  // 5 ms is 240 frames. The first 239 must stay strictly below 1, and frame 240 returns exactly 1
  // with the stage already moved on to Decay.
  for (int frame = 1; frame < 240; ++frame) {
    ASSERT_LT(envelope_next(law), 1.0f) << "frame " << frame;
    ASSERT_EQ(envelope_stage(law), EnvelopeStage::Attack);
  }
  EXPECT_EQ(envelope_next(law), 1.0f);
  EXPECT_EQ(envelope_stage(law), EnvelopeStage::Decay);
  EXPECT_EQ(envelope_level(law), 1.0);
}

TEST_P(EnvelopeLawForms, FullSustainEndsDecayOnItsFirstStep) {
  VoiceEnvelopeLaw law = build({0.5f, 150.0f, 1.0f, 250.0f});
  envelope_enter_attack(law);
  while (envelope_stage(law) == EnvelopeStage::Attack) envelope_next(law);
  // With sustain at 1 the decay has no distance to cover, so a single step must both return 1 and
  // reach Sustain.
  EXPECT_EQ(envelope_next(law), 1.0f);
  EXPECT_EQ(envelope_stage(law), EnvelopeStage::Sustain);
  for (int frame = 0; frame < 1000; ++frame) ASSERT_EQ(envelope_next(law), 1.0f);
}

TEST_P(EnvelopeLawForms, DecaySettlesAtSustain) {
  VoiceEnvelopeLaw law = build({1.0f, 10.0f, 0.5f, 250.0f});
  envelope_enter_attack(law);
  // 9600 frames are 200 ms, far more than the 1 ms attack and 10 ms decay need.
  for (int frame = 0; frame < 48 * 200; ++frame) envelope_next(law);
  EXPECT_EQ(envelope_stage(law), EnvelopeStage::Sustain);
  EXPECT_NEAR(envelope_next(law), 0.5f, 1e-6f);
}

// Frames of a release from 1 until the law goes Idle, and the last level
// returned before that.
std::pair<int, float> release_from_one(VoiceEnvelopeLaw& law) {
  // The release starts from 1 only if the settings have a sustain of 1. The law must be able to
  // reach Sustain, or the loop below never ends.
  envelope_enter_attack(law);
  while (envelope_stage(law) != EnvelopeStage::Sustain) envelope_next(law);
  envelope_enter_release(law);
  float last = 1.0f;
  for (int frame = 1; frame < 1000000; ++frame) {
    const float value = envelope_next(law);
    // The frame that reaches Idle returns 0 and is counted, but its value is not kept as the last
    // level.
    if (envelope_stage(law) == EnvelopeStage::Idle) {
      EXPECT_EQ(value, 0.0f);
      return {frame, last};
    }
    last = value;
  }
  // A count of -1 marks a release that never reached Idle, which fails the callers' frame checks.
  return {-1, last};
}

TEST(EnvelopeLaw, ReleaseEndsAtItsFloorInEachForm) {
  const AdsrConfig settings{0.5f, 1.0f, 1.0f, 250.0f};
  // From level 1 towards -0.0001 with ln(10001) per release time (12000
  // frames): the level plus 0.0001 shrinks by exp(-ln(10001) / 12000) a frame.
  const long double per_frame = std::log(10001.0L) / 12000.0L;
  VoiceEnvelopeLaw binary32 = build_envelope_law(48000.0f, settings, false);
  const auto [frames32, last32] = release_from_one(binary32);
  // Binary32 stops at 0.0001 or below: when 1.0001 has shrunk to 0.0002.
  const long double expected32 = std::log(1.0001L / 0.0002L) / per_frame;
  EXPECT_NEAR(frames32, static_cast<double>(expected32), 2.0);
  EXPECT_GT(last32, 0.0001f);

  VoiceEnvelopeLaw binary64 = build_envelope_law(48000.0f, settings, true);
  const auto [frames64, last64] = release_from_one(binary64);
  // Binary64 only at 0: after the full release time.
  EXPECT_NEAR(frames64, 12000.0, 2.0);
  EXPECT_GT(last64, 0.0f);
  // The last level lies under the point where binary32 stops, so the two forms cannot share one
  // floor.
  EXPECT_LT(last64, 0.0001f);
}

TEST_P(EnvelopeLawForms, IdleHoldsAndReleaseOfIdleStaysIdle) {
  VoiceEnvelopeLaw law = build({5.0f, 150.0f, 0.7f, 250.0f});
  // A fresh law is Idle. Entering release there must not start a Release stage from level 0.
  envelope_enter_release(law);
  EXPECT_EQ(envelope_stage(law), EnvelopeStage::Idle);
  EXPECT_EQ(envelope_next(law), 0.0f);
}

TEST_P(EnvelopeLawForms, RetriggerRisesFromTheCurrentLevel) {
  VoiceEnvelopeLaw law = build({5.0f, 150.0f, 0.7f, 250.0f});
  envelope_enter_attack(law);
  while (envelope_stage(law) != EnvelopeStage::Sustain) envelope_next(law);
  envelope_enter_release(law);
  for (int frame = 0; frame < 100; ++frame) envelope_next(law);
  // 100 frames into a 12000 frame release the level is still well above 0, so a restart from 0
  // would show here.
  const double before = envelope_level(law);
  envelope_enter_attack(law);
  EXPECT_EQ(envelope_level(law), before);
  // envelope_next returns a float, so the earlier level is narrowed before the two are compared.
  EXPECT_GT(envelope_next(law), static_cast<float>(before));
}

TEST_P(EnvelopeLawForms, ResetIsIdleAtZero) {
  VoiceEnvelopeLaw law = build({5.0f, 150.0f, 0.7f, 250.0f});
  envelope_enter_attack(law);
  for (int frame = 0; frame < 100; ++frame) envelope_next(law);
  envelope_reset(law);
  EXPECT_EQ(envelope_stage(law), EnvelopeStage::Idle);
  EXPECT_EQ(envelope_level(law), 0.0);
  EXPECT_EQ(envelope_next(law), 0.0f);
}

TEST_P(EnvelopeLawForms, NewSettingsKeepLevelAndStage) {
  VoiceEnvelopeLaw law = build({5.0f, 150.0f, 0.7f, 250.0f});
  envelope_enter_attack(law);
  // 100 of the 240 attack frames leave the law partway up, so the reset has both a level and a
  // stage to clear.
  for (int frame = 0; frame < 100; ++frame) envelope_next(law);
  const double level = envelope_level(law);
  // The edit arrives in the middle of the attack: 50 ms is 2400 frames in place of 240. Only the
  // speed may change; a jump in level would be heard.
  set_envelope_settings(law, {50.0f, 150.0f, 0.7f, 250.0f});
  EXPECT_EQ(envelope_level(law), level);
  EXPECT_EQ(envelope_stage(law), EnvelopeStage::Attack);
  EXPECT_EQ(law.is_binary64(), GetParam().binary64);
  // The slower attack now takes smaller steps.
  VoiceEnvelopeLaw fast = build({5.0f, 150.0f, 0.7f, 250.0f});
  envelope_enter_attack(fast);
  // The fast law starts at 0, so its first return value is also the size of its first step.
  EXPECT_LT(envelope_next(law) - level, envelope_next(fast));
}

TEST_P(EnvelopeLawForms, CopyContinuesIdentically) {
  VoiceEnvelopeLaw source = build({3.0f, 40.0f, 0.3f, 20.0f});
  envelope_enter_attack(source);
  for (int frame = 0; frame < 500; ++frame) envelope_next(source);
  // The destination gets quite different settings, so the copy has to carry the coefficients as
  // well as level and stage for the outputs to agree.
  VoiceEnvelopeLaw destination = build({100.0f, 100.0f, 0.9f, 100.0f});
  copy_envelope_law(destination, source);
  for (int frame = 0; frame < 3000; ++frame) {
    // The 20 ms release is 960 frames, so the 2000 frames left also cover its end and the Idle
    // stage after it.
    if (frame == 1000) {
      envelope_enter_release(source);
      envelope_enter_release(destination);
    }
    ASSERT_EQ(envelope_next(destination), envelope_next(source)) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, EnvelopeLawForms,
                         ::testing::Values(Form{"binary32", false}, Form{"binary64", true}),
                         [](const auto& info) { return info.param.name; });

TEST(EnvelopeLaw, CopyBetweenFormsIsRefused) {
  const AdsrConfig settings{5.0f, 150.0f, 0.7f, 250.0f};
  VoiceEnvelopeLaw binary32 = build_envelope_law(48000.0f, settings, false);
  VoiceEnvelopeLaw binary64 = build_envelope_law(48000.0f, settings, true);
  const char* text =
      "internal error: entered unreachable code: checkpoint envelope law is bound by its Program";
  // Refused in both directions: the form is fixed when the law is built, and a copy may not switch
  // it.
  EXPECT_THAT([&] { copy_envelope_law(binary32, binary64); },
              veltrane::test::ThrowsInternalError(text));
  EXPECT_THAT([&] { copy_envelope_law(binary64, binary32); },
              veltrane::test::ThrowsInternalError(text));
}

TEST(EnvelopeLaw, Binary64RateRules) {
  const AdsrConfig settings{5.0f, 150.0f, 0.7f, 250.0f};
  auto rate_of = [&](float rate) {
    // std::get throws if the law holds the other form, so this also confirms that binary64 was
    // built.
    return std::get<AccurateAdsrEnvelope>(build_envelope_law(rate, settings, true).form)
        .sample_rate;
  };
  EXPECT_EQ(rate_of(std::numeric_limits<float>::quiet_NaN()), 48000.0);
  EXPECT_EQ(rate_of(std::numeric_limits<float>::infinity()), 48000.0);
  // Finite rates below 8000 are raised to 8000, while a non-finite rate falls back to 48000. A
  // rate as high as 1000000 passes unchanged.
  EXPECT_EQ(rate_of(100.0f), 8000.0);
  EXPECT_EQ(rate_of(8000.0f), 8000.0);
  EXPECT_EQ(rate_of(1000000.0f), 1000000.0);
}

}  // namespace
}  // namespace veltrane::synth

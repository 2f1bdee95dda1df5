/*
 * Checks the binary32 and binary64 forms of an ADSR envelope as they are prepared, without
 * stepping either one. Raw settings are sanitised first, and the per-sample approach coefficients
 * are then derived from the stored settings and the sample rate. The tests follow that path,
 * comparing settings exactly and coefficients against long double formulas, with tolerances fitted
 * to each form's precision.
 */
#include "core/synth/nodes/envelope/adsr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace veltrane::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct SanitiseCase {
  std::string name;
  AdsrConfig raw;
  AdsrConfig expected;
};

// gtest finds this by argument-dependent lookup and prints the case name in place of the raw bytes
// of the struct.
void PrintTo(const SanitiseCase& c, std::ostream* os) { *os << c.name; }

class AdsrSanitise : public ::testing::TestWithParam<SanitiseCase> {};

// One expected value serves both forms, so they must sanitise alike.
TEST_P(AdsrSanitise, BothFormsStoreTheSanitisedSettings) {
  const SanitiseCase& c = GetParam();
  const AdsrEnvelope binary32 = prepare_adsr_envelope_at_rate(48000.0f, c.raw);
  EXPECT_EQ(binary32.settings, c.expected);
  AccurateAdsrEnvelope binary64;
  adsr_set_config_ms(binary64, c.raw);
  EXPECT_EQ(binary64.settings, c.expected);
}

// Non-finite fields take the defaults, so a decay of -infinity becomes 150 and not the lower limit
// of 1. Finite fields clamp to their own ranges: attack 0.5 to 20000, decay 1 to 20000, sustain 0
// to 1, release 2 to 30000. The case names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdsrSanitise,
    ::testing::Values(
        SanitiseCase{"all_nan", {kNaN, kNaN, kNaN, kNaN}, {5.0f, 150.0f, 0.7f, 250.0f}},
        SanitiseCase{"infinities",
                     {kInfinity, -kInfinity, kInfinity, kInfinity},
                     {5.0f, 150.0f, 0.7f, 250.0f}},
        SanitiseCase{"zero_attack", {0.0f, 150.0f, 0.7f, 250.0f}, {0.5f, 150.0f, 0.7f, 250.0f}},
        SanitiseCase{"huge_release", {5.0f, 150.0f, 0.7f, 1e9f}, {5.0f, 150.0f, 0.7f, 30000.0f}},
        SanitiseCase{
            "negative_sustain", {5.0f, 150.0f, -0.2f, 250.0f}, {5.0f, 150.0f, 0.0f, 250.0f}},
        SanitiseCase{
            "sustain_above_one", {5.0f, 150.0f, 1.5f, 250.0f}, {5.0f, 150.0f, 1.0f, 250.0f}},
        SanitiseCase{"short_release", {5.0f, 0.1f, 0.7f, 1.0f}, {5.0f, 1.0f, 0.7f, 2.0f}},
        SanitiseCase{"long_times", {1e6f, 1e6f, 0.7f, 1e6f}, {20000.0f, 20000.0f, 0.7f, 30000.0f}}),
    [](const auto& info) { return info.param.name; });

// A non-finite rate becomes 48000 and a low one rises to 8000, while 1000000 passes unchanged.
TEST(AdsrPreparation, SampleRateRules) {
  const AdsrConfig config{5.0f, 150.0f, 0.7f, 250.0f};
  EXPECT_EQ(prepare_adsr_envelope_at_rate(1000000.0f, config).sample_rate, 1000000.0f);
  EXPECT_EQ(prepare_adsr_envelope_at_rate(100.0f, config).sample_rate, 8000.0f);
  EXPECT_EQ(prepare_adsr_envelope_at_rate(kNaN, config).sample_rate, 48000.0f);
  EXPECT_EQ(prepare_adsr_envelope_at_rate(kInfinity, config).sample_rate, 48000.0f);
}

TEST(AdsrPreparation, StartsIdleAtZero) {
  const AdsrEnvelope e = prepare_adsr_envelope_at_rate(48000.0f, {5.0f, 150.0f, 0.7f, 250.0f});
  EXPECT_EQ(e.level, 0.0f);
  EXPECT_EQ(e.stage, EnvelopeStage::Idle);
}

// Preparing again must not disturb a sounding envelope: level and stage stay, and the coefficients
// are worked out at the stored rate. The config is also an output, so the caller sees the
// sanitised values. The NaN attack comes back as 5, equal to the earlier setting, so its
// coefficient must match exactly, while the release moves from 250 to 2 and must differ.
TEST(AdsrPreparation, ReprepareKeepsRateLevelAndStageAndWritesBack) {
  AdsrEnvelope e = prepare_adsr_envelope_at_rate(44100.0f, {5.0f, 150.0f, 0.7f, 250.0f});
  e.level = 0.42f;
  e.stage = EnvelopeStage::Decay;
  const float old_attack = e.attack;
  AdsrConfig config{kNaN, 10.0f, 2.0f, 1.0f};
  prepare_adsr_envelope(e, config);
  EXPECT_EQ(config, (AdsrConfig{5.0f, 10.0f, 1.0f, 2.0f}));
  EXPECT_EQ(e.settings, config);
  EXPECT_EQ(e.sample_rate, 44100.0f);
  EXPECT_EQ(e.level, 0.42f);
  EXPECT_EQ(e.stage, EnvelopeStage::Decay);
  EXPECT_EQ(e.attack, old_attack);
  EXPECT_NE(e.release, prepare_adsr_envelope_at_rate(44100.0f, {5, 150, 0.7f, 250}).release);
}

// The approach coefficients, in long double from the definitions: an attack
// towards 1.3 that reaches 1 after the attack time, a decay towards sustain -
// 0.001 that covers 1 - sustain in the decay time (floored for sustain 1), a
// sustain follower of ln 1000 per decay time, a release towards -0.0001 that
// reaches 0 after the release time.
struct Reference {
  long double attack, decay, sustain, release;
};

Reference reference(const AdsrConfig& s, long double rate, long double floor) {
  const long double per_ms = rate / 1000.0L;
  // A stage lasts at least one sample, which keeps the divisions below finite. For example, 0.5 ms
  // at 48000 Hz is 0.5 * 48 = 24 samples.
  auto length = [&](float ms) { return std::max(static_cast<long double>(ms) * per_ms, 1.0L); };
  // This is 1 - exp(-y), the share of the remaining distance covered in one sample. expm1 keeps
  // its digits when y is tiny, as with long stages.
  auto coefficient = [](long double y) { return -std::expm1l(-y); };
  const long double sustain = s.sustain;
  // At sustain 1 the logarithm is ln 1 = 0, so the floor takes over. At sustain 0.7 it is ln 301.
  const long double decay_log = std::max(std::log((1.0L - sustain + 0.001L) / 0.001L), floor);
  // Each logarithm is of the distance to the target at the start over that at the end. An attack
  // from 0 to 1 towards 1.3 goes from 1.3 to 0.3, and a release from 1 to 0 goes from 1.0001 to
  // 0.0001, a ratio of 10001.
  return {coefficient(std::log(1.3L / 0.3L) / length(s.attack_ms)),
          coefficient(decay_log / length(s.decay_ms)),
          coefficient(std::log(1000.0L) / length(s.decay_ms)),
          coefficient(std::log(10001.0L) / length(s.release_ms))};
}

struct CoefficientCase {
  float rate;
  AdsrConfig config;
};

TEST(AdsrCoefficients, MatchTheirDefinitionsInBothForms) {
  const CoefficientCase cases[] = {
      {48000.0f, {5.0f, 150.0f, 0.7f, 250.0f}},         {48000.0f, {0.5f, 1.0f, 0.0f, 2.0f}},
      {44100.0f, {20000.0f, 20000.0f, 1.0f, 30000.0f}}, {8000.0f, {0.5f, 3.0f, 0.25f, 2.0f}},
      {192000.0f, {12.5f, 700.0f, 0.999f, 1500.0f}},    {1000000.0f, {1.0f, 1.0f, 0.5f, 2.0f}},
  };
  for (const CoefficientCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " attack " << c.config.attack_ms
                                    << " sustain " << c.config.sustain);
    const AdsrEnvelope binary32 = prepare_adsr_envelope_at_rate(c.rate, c.config);
    // The reference uses the stored settings, so sanitising cannot affect this comparison. The
    // decay floor is the machine epsilon of the form under test, 2^-23 here and 2^-52 for
    // binary64.
    const Reference r32 = reference(binary32.settings, c.rate, 0x1p-23L);
    // Binary32 arithmetic: the time and the exponent round, and 1 - exp(-y)
    // loses up to an ulp of 1 to cancellation.
    auto near32 = [](float value, long double expected) {
      // The absolute term covers the cancellation and the relative term the other roundings.
      EXPECT_NEAR(value, static_cast<double>(expected), 0x1p-24 + 0x1p-19 * std::fabs(value));
    };
    near32(binary32.attack, r32.attack);
    near32(binary32.decay, r32.decay);
    near32(binary32.release, r32.release);

    AccurateAdsrEnvelope binary64;
    // The rate must be set before the config, because the setter takes no rate and derives the
    // coefficients from the stored one.
    binary64.sample_rate = c.rate;
    adsr_set_config_ms(binary64, c.config);
    const Reference r64 = reference(binary64.settings, c.rate, 0x1p-52L);
    auto near64 = [](double value, long double expected) {
      // The tolerance is purely relative, so tiny coefficients are held to the same number of
      // digits as large ones.
      EXPECT_NEAR(value, static_cast<double>(expected), 4.0 * 0x1p-52 * std::fabs(value));
    };
    near64(binary64.attack, r64.attack);
    near64(binary64.decay, r64.decay);
    near64(binary64.sustain, r64.sustain);
    near64(binary64.release, r64.release);
  }
}

TEST(AdsrCoefficients, ShortestAttackIsTwentyFourSamplesAt48kAndFourAt8k) {
  for (const auto& [rate, samples] : {std::pair{48000.0f, 24.0L}, std::pair{8000.0f, 4.0L}}) {
    const AdsrEnvelope e = prepare_adsr_envelope_at_rate(rate, {0.5f, 150.0f, 0.7f, 250.0f});
    // 13/3 is 1.3/0.3, the attack ratio. Four samples give a coefficient of about 0.307 and 24
    // samples about 0.059.
    const long double expected = -std::expm1l(-std::log(13.0L / 3.0L) / samples);
    EXPECT_NEAR(e.attack, static_cast<double>(expected), 0x1p-24 + 0x1p-20 * e.attack);
  }
}

TEST(AdsrCoefficients, FullSustainDecaysFromTheFloorNotZero) {
  const AdsrEnvelope binary32 =
      prepare_adsr_envelope_at_rate(48000.0f, {5.0f, 150.0f, 1.0f, 250.0f});
  EXPECT_GT(binary32.decay, 0.0f);
  // 150 ms at 48 kHz is 7200 samples, and for so small an exponent 1 - exp(-y) is y itself to well
  // within the tolerance. A coefficient of zero would never move the level.
  EXPECT_NEAR(binary32.decay, 0x1p-23 / 7200.0, 1e-6 * 0x1p-23 / 7200.0);
  AccurateAdsrEnvelope binary64;
  adsr_set_config_ms(binary64, {5.0f, 150.0f, 1.0f, 250.0f});
  EXPECT_NEAR(binary64.decay, 0x1p-52 / 7200.0, 1e-6 * 0x1p-52 / 7200.0);
}

TEST(AdsrCoefficients, ZeroSustainDecaysByLnOf1001PerDecayTime) {
  AccurateAdsrEnvelope binary64;
  adsr_set_config_ms(binary64, {5.0f, 150.0f, 0.0f, 250.0f});
  // The decay aims at -0.001, so falling from 1 to 0 takes the distance from 1.001 to 0.001, a
  // ratio of 1001.
  const double expected = -std::expm1(-6.90875477931522 / 7200.0);
  EXPECT_NEAR(binary64.decay, expected, 1e-13 * expected);
}

}  // namespace
}  // namespace veltrane::synth

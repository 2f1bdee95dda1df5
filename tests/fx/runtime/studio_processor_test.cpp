/*
 * Checks the helpers around the studio processors directly, without building a graph: the value
 * count checks, the comparison of effect kinds, the compressor's detector, the look-ahead ring and
 * the allocation of delay lines. The tests share no state and can run in any order. Within the
 * detector and ring tests the order of calls matters, because one object is carried from step to
 * step and its earlier state is part of what is checked.
 */
#include "core/fx/runtime/studio_processor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::fx {
namespace {

// The count must match exactly, and the error text names the processor, so a wrong descriptor can
// be traced to its kind.
TEST(StudioProcessor, ValueCountsAreCheckedWithTheVariantsText) {
  EXPECT_NO_THROW(check_studio_processor_values(EffectProcessorLayoutKind::StereoDelay, 15));
  EXPECT_THAT([] { check_studio_processor_values(EffectProcessorLayoutKind::StereoDelay, 14); },
              test::ThrowsInternalError("stereo delay descriptor shape"));
  EXPECT_THAT([] { check_studio_processor_values(EffectProcessorLayoutKind::DynamicEq, 12); },
              test::ThrowsInternalError("dynamic EQ descriptor shape"));
  EXPECT_EQ(studio_processor_value_count(EffectProcessorLayoutKind::PatternDelay), 38u);
}

// Every studio processor names itself in its check, one value short of its
// count; the other processors are refused as not being studio processors.
TEST(StudioProcessor, EachProcessorChecksWithItsOwnText) {
  using K = EffectProcessorLayoutKind;
  // The last three rows are not studio processors and share one text, whatever count they are
  // given.
  const std::pair<K, const char*> kCases[] = {
      {K::StereoDelay, "stereo delay descriptor shape"},
      {K::PatternDelay, "pattern delay descriptor shape"},
      {K::Room, "room descriptor shape"},
      {K::AcousticRoom, "acoustic room descriptor shape"},
      {K::DeEsser, "de-esser descriptor shape"},
      {K::TransientShaper, "transient shaper descriptor shape"},
      {K::StereoMotion, "stereo motion descriptor shape"},
      {K::Flanger, "flanger descriptor shape"},
      {K::StereoChorus, "stereo chorus descriptor shape"},
      {K::Saturation, "saturation descriptor shape"},
      {K::HarmonicDrive, "harmonic drive descriptor shape"},
      {K::Resonance, "resonance descriptor shape"},
      {K::Octave, "octave descriptor shape"},
      {K::StereoDetune, "stereo detune descriptor shape"},
      {K::HarmonicTremolo, "harmonic tremolo descriptor shape"},
      {K::EnvelopeFilter, "envelope filter descriptor shape"},
      {K::Limiter, "limiter descriptor shape"},
      {K::DynamicEq, "dynamic EQ descriptor shape"},
      {K::Multiband, "multiband descriptor shape"},
      {K::Expander, "expander descriptor shape"},
      {K::RotarySpeaker, "rotary speaker descriptor shape"},
      {K::StereoPhaser, "stereo phaser descriptor shape"},
      {K::Echo, "not a studio processor"},
      {K::Compressor, "not a studio processor"},
      {K::None, "not a studio processor"},
  };
  for (const auto& [case_kind, text] : kCases) {
    SCOPED_TRACE(text);
    // The lambda captures this copy because C++17 does not let it capture a structured binding,
    // and some compilers refuse that in C++20 too.
    const K kind = case_kind;
    // The check is then given one value more than the count, 16 for the stereo delay with its 15.
    // None does not ask for a count and is checked with 1, while Echo and Compressor do ask, so
    // the count function must return for them rather than throw.
    const std::size_t count = kind == K::None ? 0 : studio_processor_value_count(kind);
    EXPECT_THAT([&] { check_studio_processor_values(kind, count + 1); },
                test::ThrowsInternalError(text));
  }
}

// Two kinds are compatible when both the kind and the setting stored inside it are equal. The same
// kind with another delay, stage count, mode or look-ahead is refused.
TEST(StudioProcessor, KindCompatibility) {
  const auto echo = [](float ms) { return EffectKind{EchoKind{ms}}; };
  const auto phaser = [](std::uint32_t stages) { return EffectKind{PhaserKind{stages}}; };
  const auto eq = [](EqualizerMode mode) { return EffectKind{EqualizerKind{mode}}; };
  struct Case {
    const char* name;
    EffectKind a;
    EffectKind b;
    bool compatible;
  };
  // The NaN row needs the comparison by bits: with ==, NaN differs from itself, and a kind would
  // not be compatible with its own copy.
  const Case cases[] = {
      {"echo 500 / 500", echo(500), echo(500), true},
      {"echo 500 / 600", echo(500), echo(600), false},
      {"echo NaN / NaN by bits", echo(NAN), echo(NAN), true},
      {"phaser 4 / 6", phaser(4), phaser(6), false},
      {"eq peak / lowpass", eq(EqualizerMode::Peak), eq(EqualizerMode::Lowpass), false},
      {"compressor / compressor", effect_kind(EffectKindId::Compressor),
       effect_kind(EffectKindId::Compressor), true},
      {"compressor / expander", effect_kind(EffectKindId::Compressor),
       effect_kind(EffectKindId::Expander), false},
      {"expander short / long", EffectKind{ExpanderKind{ExpanderLookahead::Short}},
       EffectKind{ExpanderKind{ExpanderLookahead::Long}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(effect_kinds_compatible(c.a, c.b), c.compatible) << c.name;
}

TEST(StudioProcessor, CompressorSettingsAndCoefficients) {
  // Each field set here is out of range in its own way. NaN falls back to -20 dB, while the others
  // move to the nearest limit: ratio 0.5 to 1, attack 0 to 0.01 ms and makeup 100 to 48 dB.
  CompressorSettings raw;
  raw.threshold_db = NAN;
  raw.ratio = 0.5f;
  raw.attack_ms = 0.0f;
  raw.makeup_db = 100.0f;
  const CompressorDetector detector = prepare_compressor_detector(48000.0, raw);
  EXPECT_EQ(detector.settings.threshold_db, -20.0f);
  EXPECT_EQ(detector.settings.ratio, 1.0f);
  EXPECT_EQ(detector.settings.attack_ms, 0.01f);
  EXPECT_EQ(detector.settings.makeup_db, 48.0f);
  // This is 10^(48/20), so the gain comes from the limited makeup and not from the 100 dB asked
  // for.
  EXPECT_NEAR(detector.makeup_gain, 251.18864315095797, 1e-9);

  CompressorDetector ten = prepare_compressor_detector(48000.0, CompressorSettings{});
  // The coefficients have the form 1 - exp(-1 / frames). At 48000 Hz, 480 frames are 10 ms and
  // 5760 frames are 120 ms.
  EXPECT_NEAR(ten.attack_coefficient, 1.0 - std::exp(-1.0 / 480.0), 1e-15);
  EXPECT_NEAR(ten.program_coefficient, 1.0 - std::exp(-1.0 / 5760.0), 1e-15);
  // Settings change in place; the detector state stays.
  ten.reduction_db = -0.25;
  CompressorSettings slower;
  slower.release_ms = 240.0f;
  sanitize_compressor_settings(ten, slower);
  EXPECT_EQ(ten.reduction_db, -0.25);
  // The slow release is four times the release setting: 240 ms gives 0.96 s, or 46080 frames.
  EXPECT_NEAR(ten.slow_release_coefficient, 1.0 - std::exp(-1.0 / (0.96 * 48000.0)), 1e-15);
  // Below 1000 Hz the detector works at 1000.
  EXPECT_EQ(prepare_compressor_detector(10.0, CompressorSettings{}).rate, 1000.0);
}

// A ring of length Off hands each frame straight back. A ring of N frames returns zeros for the
// first N pushes, then the frames in the order they went in.
TEST(StudioProcessor, LookaheadRingDelaysByItsFrameCount) {
  LookaheadRing off = lookahead_ring_new(LookaheadLength::Off);
  EXPECT_EQ(lookahead_ring_push(off, {1, 2, 3, 4}), (std::array<float, 4>{1, 2, 3, 4}));

  LookaheadRing ring = lookahead_ring_new(LookaheadLength::Short);
  EXPECT_EQ(ring.frames, 96u);
  for (int i = 0; i < 96; ++i) {
    // Starting at 1 keeps v from being zero, which the count of non-zero samples below relies on.
    const float v = static_cast<float>(i + 1);
    EXPECT_EQ(lookahead_ring_push(ring, {v, 0, -v, 0}), (std::array<float, 4>{})) << i;
  }
  // Two of the four samples in each frame are non-zero, v and -v, so 96 frames give 192. The count
  // must fall as samples leave, and pushing 96 empty frames brings it back to 0.
  EXPECT_EQ(ring.non_zero, 192u);
  for (int i = 0; i < 96; ++i) {
    const float v = static_cast<float>(i + 1);
    EXPECT_EQ(lookahead_ring_push(ring, {}), (std::array<float, 4>{v, 0, -v, 0})) << i;
  }
  EXPECT_EQ(ring.non_zero, 0u);
  EXPECT_EQ(lookahead_frames(LookaheadLength::Long), 480u);
}

TEST(StudioProcessor, DelayLineSetsAreZeroedAtTheirLengths) {
  // The lengths are all different, so swapped lines would show, and the 0 must give an empty line
  // rather than an error.
  const std::array<std::uint64_t, 4> lengths = {3, 0, 7, 1};
  const auto lines = alloc_delay_line_quad(lengths);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i], std::vector<float>(lengths[i], 0.0f)) << i;
  }
}

}  // namespace
}  // namespace veltrane::fx

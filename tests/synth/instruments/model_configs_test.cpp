/*
 * Feeds out-of-range, NaN and infinite values to the functions that make sampler, additive and
 * piano settings usable, and compares the result with literal numbers. Two rules recur: a value
 * that is not finite becomes the field's default, and a finite value outside its range moves to
 * the nearer limit. Infinity counts as not finite, so it gives the default and not the limit. The
 * sampler loop is the exception, since its two bounds are judged together against the sample
 * length.
 */
#include "core/synth/instruments/settings/model_configs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace veltrane::synth {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The loop bounds are the only part a caller chooses. The tuning keeps the struct's own default.
SamplerConfig sampler(std::uint32_t start, std::uint32_t end) {
  SamplerConfig config;
  config.root_pitch = 60;
  config.loop_mode = LoopMode::Forward;
  config.loop_start_frame = start;
  config.loop_end_frame = end;
  config.amp_env = AdsrConfig{5, 150, 0.7f, 250};
  config.gain = 1;
  return config;
}

TEST(SanitiseSamplerSettings, LoopIsKeptOnlyWhenNineFramesLieInsideTheSample) {
  struct Case {
    std::uint32_t start, end;
    std::uint64_t frames;
    std::uint32_t want_start, want_end;
  };
  // A loop passes when start + 9 <= end and end <= frames. One that fails loses both bounds and
  // becomes the whole sample. In 32 bits, UINT32_MAX - 3 plus 9 wraps round to 5, which would
  // match the end of 5 in that row and let the loop through.
  const Case cases[] = {
      {100, 108, 1000, 0, 1000},   // eight frames: too short
      {100, 109, 1000, 100, 109},  // nine frames: kept
      {100, 1001, 1000, 0, 1000},  // ends beyond the sample
      {0, 1000, 1000, 0, 1000},    // exactly the sample
      {500, 100, 1000, 0, 1000},   // inverted
      // A start near 2^32 must not wrap past the end.
      {UINT32_MAX - 3, 5, 1000, 0, 1000},
      {UINT32_MAX - 20, UINT32_MAX, 1ull << 33, UINT32_MAX - 20, UINT32_MAX},
      {10, 5, 1ull << 33, 0, UINT32_MAX},  // whole sample capped at 2^32 - 1
  };
  for (const Case& c : cases) {
    const SamplerConfig out = sanitise_sampler_settings(sampler(c.start, c.end), c.frames);
    EXPECT_EQ(out.loop_start_frame, c.want_start) << c.start << ".." << c.end;
    EXPECT_EQ(out.loop_end_frame, c.want_end) << c.start << ".." << c.end;
    // Replacing the bounds must not switch looping off.
    EXPECT_EQ(out.loop_mode, LoopMode::Forward);
  }
}

TEST(SanitiseSamplerSettings, ValuesTakeDefaultsThenRanges) {
  SamplerConfig in = sampler(0, 100);
  in.root_pitch = 200;
  in.tune_cents = kNan;
  in.gain = 9;
  // This mixes both rules in one envelope: 0.1 rises to the 0.5 floor, infinity gives the default
  // 150, -1 rises to 0, and NaN gives the default 250.
  in.amp_env = AdsrConfig{0.1f, kInf, -1, kNan};
  const SamplerConfig out = sanitise_sampler_settings(in, 100);
  EXPECT_EQ(out.root_pitch, 127);
  EXPECT_EQ(out.tune_cents, 0.0f);
  EXPECT_EQ(out.gain, 4.0f);
  EXPECT_EQ(out.amp_env, (AdsrConfig{0.5f, 150.0f, 0.0f, 250.0f}));
  // The two fields swap roles here: tuning is now finite and below its range, and gain is now NaN.
  in.tune_cents = -300;
  in.gain = kNan;
  EXPECT_EQ(sanitise_sampler_settings(in, 100).tune_cents, -100.0f);
  EXPECT_EQ(sanitise_sampler_settings(in, 100).gain, 1.0f);
}

TEST(SanitiseAdditiveSettings, FieldTable) {
  AdditiveConfig in;
  in.partial_count = 0;
  in.rolloff_db_per_oct = kNan;
  in.odd_even_bias = 5;
  in.inharmonicity = -kInf;
  in.brightness_decay = kNan;
  in.gain = -1;
  // The floors differ by field: a decay of 0.5 rises to 1, though 0.5 is a legal attack. The
  // release stops at 30000.
  in.amp_env = AdsrConfig{kNan, 0.5f, 2, 1e6f};
  AdditiveConfig out = sanitise_additive_settings(in);
  EXPECT_EQ(out.partial_count, 1);
  EXPECT_EQ(out.rolloff_db_per_oct, -9.0f);
  EXPECT_EQ(out.odd_even_bias, 1.0f);
  EXPECT_EQ(out.inharmonicity, 0.0006f);
  EXPECT_EQ(out.brightness_decay, 0.5f);
  EXPECT_EQ(out.gain, 0.0f);
  EXPECT_EQ(out.amp_env, (AdsrConfig{5.0f, 1.0f, 1.0f, 30000.0f}));

  // The same input is reused to reach the other ends of the ranges. A bias of -0.25 lies inside
  // its range and must come back unchanged.
  in.partial_count = 200;
  in.rolloff_db_per_oct = -30;
  in.inharmonicity = 1;
  in.odd_even_bias = -0.25f;
  out = sanitise_additive_settings(in);
  EXPECT_EQ(out.partial_count, 32);
  EXPECT_EQ(out.rolloff_db_per_oct, -24.0f);
  EXPECT_EQ(out.inharmonicity, 0.02f);
  EXPECT_EQ(out.odd_even_bias, -0.25f);
  in.partial_count = 7;
  EXPECT_EQ(sanitise_additive_settings(in).partial_count, 7);
}

TEST(AcceptPianoConfig, NonFiniteTakesDefaultsThenClamps) {
  const PianoConfig defaults =
      accept_piano_config(PianoConfig{kNan, kNan, kNan, kNan, kNan, kNan, kNan});
  EXPECT_EQ(defaults, (PianoConfig{0.62f, 0.52f, 0.68f, 0.72f, 650.0f, 0.0f, 0.9f}));
  // The fourth field is infinite and takes its default 0.72, while the finite 2 in the first field
  // is clamped to 1.
  const PianoConfig clamped = accept_piano_config(PianoConfig{2, -1, 0.5f, kInf, 1, 500, 10});
  EXPECT_EQ(clamped, (PianoConfig{1.0f, 0.0f, 0.5f, 0.72f, 20.0f, 100.0f, 4.0f}));
  // 9000 tests the upper limit of the release time. The call above tested the lower one, where 1
  // became 20.
  EXPECT_EQ(accept_piano_config(PianoConfig{0, 0, 0, 0, 9000, -500, -1}).damper_release_ms,
            5000.0f);
}

}  // namespace
}  // namespace veltrane::synth

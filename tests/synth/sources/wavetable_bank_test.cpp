/*
 * Checks wavetable banks from raw frames to interpolated reads: validation order, storage charges,
 * band-limited levels, reading and reservation lifetime. A spec is validated, then expanded into
 * levels that each hold all its frames with fewer harmonics than the level before. A bank read
 * picks levels from frequency and sample rate and blends them, while a level read handles phase
 * and frame position alone. The read tests use level reads as the reference for bank reads, so an
 * error in the level read can surface in both groups.
 */
#include "core/synth/sources/wavetable_bank.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/storage/synthesis_budget.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

constexpr float kWavetableBankNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kWavetableBankInf = std::numeric_limits<float>::infinity();
// Reference angles are computed in long double, which keeps their rounding well below the
// tolerances of the comparisons.
constexpr long double kTwoPi = 2.0L * std::numbers::pi_v<long double>;

// A frame of `length` samples: offset + amplitude x sin(2 pi harmonic i / length).
std::vector<float> sine_frame(std::size_t length, unsigned harmonic, float amplitude = 1.0f,
                              float offset = 0.0f) {
  std::vector<float> frame(length);
  for (std::size_t i = 0; i < length; ++i) {
    // The product runs from left to right in long double, so the index is never divided by the
    // length as an integer, which would give zero for every sample.
    const long double angle = kTwoPi * harmonic * static_cast<long double>(i) / length;
    frame[i] = static_cast<float>(offset + amplitude * std::sin(angle));
  }
  return frame;
}

// Builds constant frames and does no checking, so tests can ask for zero frames or illegal lengths
// on purpose.
WavetableSpec spec_of(WavetableId id, std::size_t frames, std::size_t length, float value = 0.0f) {
  WavetableSpec spec;
  spec.id = id;
  spec.frames.assign(frames, std::vector<float>(length, value));
  return spec;
}

// --- Validation -------------------------------------------------------------

struct ValidationCase {
  const char* name;
  std::vector<WavetableSpec> specs;
  const char* expected;  // null: valid
};

std::vector<ValidationCase> validation_cases() {
  std::vector<ValidationCase> cases;
  // Identities count up from 0 and are therefore distinct. Passing zero frames gives banks that
  // would fail on their own, which shows that the bank limit is tested before any bank is opened.
  auto many = [](std::size_t count, std::size_t frames) {
    std::vector<WavetableSpec> specs;
    for (std::size_t i = 0; i < count; ++i) {
      specs.push_back(spec_of(static_cast<WavetableId>(i), frames, 256));
    }
    return specs;
  };
  cases.push_back({"sixteen banks pass", many(16, 1), nullptr});
  cases.push_back({"seventeen banks fail", many(17, 1), "at most 16 wavetable banks"});
  cases.push_back(
      {"bank count is checked before frames", many(17, 0), "at most 16 wavetable banks"});
  // The second bank with identity 3 also has no frames. Uniqueness is settled over all banks
  // first, so the missing frames are not what gets reported.
  cases.push_back({"duplicate identity before frame checks",
                   {spec_of(3, 1, 256), spec_of(1, 1, 256), spec_of(3, 0, 256)},
                   "duplicate wavetable identity"});
  // Each bank has 8 x 4096 = 32768 samples, so the pair reaches 65536 exactly, and that total is
  // allowed.
  cases.push_back({"two full banks fill the sample total",
                   {spec_of(1, 8, 4096), spec_of(2, 8, 4096)},
                   nullptr});
  // The smallest legal bank adds 256 samples, for a total of 65792.
  cases.push_back({"a third bank crosses the sample total",
                   {spec_of(1, 8, 4096), spec_of(2, 8, 4096), spec_of(3, 1, 256)},
                   "at most 65536 wavetable source samples"});
  {
    // The bank that crosses the total in id order is the one reported, even
    // though a later bank also has a bad sample.
    std::vector<WavetableSpec> specs{spec_of(9, 1, 256), spec_of(1, 8, 4096), spec_of(5, 8, 4096)};
    // Identity 9 comes last, when the other two have already used all 65536 samples. The same bank
    // crosses the total and holds the NaN, so the total is tested before the samples within a
    // bank.
    specs[0].frames[0][3] = kWavetableBankNan;
    cases.push_back(
        {"crossing bank reported first", specs, "at most 65536 wavetable source samples"});
    // Now the bank is visited first, with a running total of only 256, so its NaN is found before
    // a later bank crosses the limit. Totals and samples are thus checked bank by bank, not in two
    // separate passes.
    specs[0].id = 0;
    cases.push_back({"bad sample reported when its bank comes first", specs,
                     "wavetable frames must have equal sizes and finite samples in +/-4"});
  }
  {
    WavetableSpec spec = spec_of(1, 3, 256);
    // 512 is a legal length in itself, so the refusal comes only from differing from the first
    // frame.
    spec.frames[1].resize(512);
    cases.push_back({"unequal frame sizes",
                     {spec},
                     "wavetable frames must have equal sizes and finite samples in +/-4"});
  }
  for (float bad : {4.0001f, -4.0001f, kWavetableBankNan, kWavetableBankInf, -kWavetableBankInf}) {
    WavetableSpec spec = spec_of(1, 2, 256);
    // Placed in the second frame, away from its edges, so a check of only the first frame or the
    // end samples would miss it.
    spec.frames[1][17] = bad;
    cases.push_back({"sample out of range",
                     {spec},
                     "wavetable frames must have equal sizes and finite samples in +/-4"});
  }
  {
    WavetableSpec spec = spec_of(1, 2, 256);
    // Uses the first sample of the first frame and the last sample of the last one, so the
    // inclusive limit is tried at both ends of the data.
    spec.frames[0][0] = 4.0f;
    spec.frames[1][255] = -4.0f;
    cases.push_back({"samples of exactly +/-4 pass", {spec}, nullptr});
  }
  // Covers an empty frame, a power of two below the range, two lengths that are not powers of two,
  // and a power of two above the range.
  for (std::size_t length : {0u, 128u, 255u, 300u, 8192u}) {
    cases.push_back({"bad first frame length",
                     {spec_of(1, 1, length)},
                     "wavetable frame size must be a power of two in 256..=4096"});
  }
  cases.push_back({"zero frames", {spec_of(1, 0, 256)}, "expected 1..=32 wavetable frames"});
  // 33 x 256 is just 8448 samples, far below the total, so the frame limit alone causes this
  // failure.
  cases.push_back({"33 frames", {spec_of(1, 33, 256)}, "expected 1..=32 wavetable frames"});
  // Sits on two limits at once: 32 frames is the most allowed, and 32 x 2048 is exactly 65536
  // samples.
  cases.push_back({"32 frames of 2048 pass", {spec_of(1, 32, 2048)}, nullptr});
  cases.push_back({"no banks pass", {}, nullptr});
  return cases;
}

TEST(WavetableBankValidation, ChecksRunInOrderWithFixedTexts) {
  for (const ValidationCase& c : validation_cases()) {
    SCOPED_TRACE(c.name);
    auto result = validate_wavetable_frames(c.specs);
    if (c.expected == nullptr) {
      // The streamed message is evaluated only if the expectation fails, so error() is not called
      // on a valid result.
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.expected);
    }
  }
}

TEST(WavetableBankValidation, ReturnsSpecsInAscendingIdOrder) {
  std::vector<WavetableSpec> specs{spec_of(7, 1, 256), spec_of(2, 1, 512), spec_of(4, 2, 256)};
  auto result = validate_wavetable_frames(specs);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 3u);
  // Pointer comparison shows that the result refers to the caller's specs, so that vector must
  // outlive it. Identities 7, 2 and 4 come back as elements 1, 2 and 0.
  EXPECT_EQ((*result)[0], &specs[1]);
  EXPECT_EQ((*result)[1], &specs[2]);
  EXPECT_EQ((*result)[2], &specs[0]);

  auto banks = build_wavetable_banks(specs);
  ASSERT_TRUE(banks.has_value());
  ASSERT_EQ(banks->size(), 3u);
  EXPECT_EQ((*banks)[0]->id, 2u);
  EXPECT_EQ((*banks)[1]->id, 4u);
  EXPECT_EQ((*banks)[2]->id, 7u);
  // A bank built without a budget has no reservation.
  EXPECT_FALSE((*banks)[0]->reservation.has_value());

  // One bad sample in one bank refuses the whole build, so no partial list of banks is returned.
  specs[2].frames[0][0] = kWavetableBankNan;
  auto refused = build_wavetable_banks(specs);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "wavetable frames must have equal sizes and finite samples in +/-4");
}

// --- Construction shape -------------------------------------------------------

TEST(WavetableBankShape, ChargesSamplesFrameAndLevelRecords) {
  struct Case {
    std::size_t frames, length;
    std::uint64_t levels;
  };
  // The level count is the base-two logarithm of the length minus one: 256 gives 7 and 4096 gives
  // 11. It does not depend on the number of frames.
  for (const Case& c : {Case{1, 256, 7}, Case{3, 256, 7}, Case{16, 4096, 11}, Case{32, 2048, 10},
                        Case{2, 512, 8}}) {
    SCOPED_TRACE(c.length);
    const WavetableSpec spec = spec_of(5, c.frames, c.length);
    auto shape = wavetable_construction_shape(spec);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->spec, &spec);
    EXPECT_EQ(shape->level_count, c.levels);
    EXPECT_EQ(shape->frame_count, c.frames);
    EXPECT_EQ(shape->frame_length, c.length);
    // Every level stores all frames at full length, at 4 bytes a sample plus 16 per frame and 32
    // per level. One frame of 256 samples costs 1024 + 16 + 32 = 1072 bytes per level, or 7504
    // over 7 levels.
    const std::uint64_t per_level = c.frames * (4 * c.length + 16) + 32;
    EXPECT_EQ(shape->size.bytes, c.levels * per_level);
    // Each level takes one array per frame and one frame table, and the level table adds one. A
    // single frame of 256 samples gives 7 x 2 + 1 = 15.
    EXPECT_EQ(shape->size.allocations, c.levels * (c.frames + 1) + 1);
  }
}

TEST(WavetableBankShape, RefusesInvalidSpecs) {
  // Each spec breaks one rule. 17 frames of 4096 are within the frame limit but make 69632
  // samples, so the sample total applies even to a bank on its own.
  std::vector<WavetableSpec> invalid{spec_of(1, 0, 256), spec_of(1, 33, 256), spec_of(1, 1, 300),
                                     spec_of(1, 17, 4096), spec_of(1, 1, 256, 4.5f)};
  invalid.push_back(spec_of(1, 2, 256));
  // Leaves 256 samples in the first frame and 255 in the second, which breaks the equal-length
  // rule.
  invalid.back().frames[1].pop_back();
  for (const WavetableSpec& spec : invalid) {
    auto shape = wavetable_construction_shape(spec);
    ASSERT_FALSE(shape.has_value());
    EXPECT_EQ(shape.error(), storage::StorageLayoutError::InvalidShape);
  }
  // A direct build has no error result to return, so an invalid spec throws instead.
  EXPECT_THAT([&] { build_wavetable_bank(invalid[0]); },
              veltrane::test::ThrowsInternalError("validated wavetable construction shape"));
}

// --- Mip levels -------------------------------------------------------------

TEST(WavetableBankLevels, HarmonicLimitsHalveDownToOne) {
  struct Case {
    std::size_t length;
    std::vector<std::uint32_t> limits;
  };
  // The first limit is half the length minus one, 127 for 256 samples, and each further limit is
  // the integer half of the one before: 127, 63, 31 and so on down to 1.
  const Case cases[] = {
      {256, {127, 63, 31, 15, 7, 3, 1}},
      {4096, {2047, 1023, 511, 255, 127, 63, 31, 15, 7, 3, 1}},
  };
  for (const Case& c : cases) {
    const std::size_t frames = 3;
    // The spec is a temporary that is gone after this statement, so the bank must own all the
    // samples examined below.
    const WavetableBank bank = build_wavetable_bank(spec_of(9, frames, c.length, 0.25f));
    EXPECT_EQ(bank.id, 9u);
    ASSERT_EQ(bank.levels.size(), c.limits.size());
    // Exactly the counts the shape charges: no spare capacity anywhere.
    EXPECT_EQ(bank.levels.capacity(), c.limits.size());
    for (std::size_t k = 0; k < bank.levels.size(); ++k) {
      EXPECT_EQ(bank.levels[k].harmonic_limit, c.limits[k]);
      ASSERT_EQ(bank.levels[k].frames.size(), frames);
      EXPECT_EQ(bank.levels[k].frames.capacity(), frames);
      for (const std::vector<float>& frame : bank.levels[k].frames) {
        EXPECT_EQ(frame.size(), c.length);
        EXPECT_EQ(frame.capacity(), c.length);
      }
    }
    // Counts sample data only, without the frame and level records that the shape also charges.
    // For 256 samples this is 4 x 256 x 3 x 7 = 21504 bytes.
    EXPECT_EQ(wavetable_bank_sample_bytes(bank), 4u * c.length * frames * c.limits.size());
  }
}

// Every level drops the offset and keeps a harmonic-1 sine; a harmonic stays
// only in the levels whose limit reaches it; the Nyquist bin never stays.
TEST(WavetableBankLevels, KeepsOnlyHarmonicsWithinEachLimit) {
  constexpr std::size_t kLength = 256;
  WavetableSpec spec;
  spec.id = 1;
  spec.frames.push_back(sine_frame(kLength, 1, 1.0f, 1.5f));
  spec.frames.push_back(sine_frame(kLength, 40, 0.5f));
  std::vector<float> nyquist(kLength);
  // Alternating +1 and -1 is harmonic 128 of a 256-sample frame, one above the limit of level 0,
  // so it must vanish from every level.
  for (std::size_t i = 0; i < kLength; ++i) nyquist[i] = (i % 2 == 0) ? 1.0f : -1.0f;
  spec.frames.push_back(nyquist);

  const WavetableBank bank = build_wavetable_bank(spec);
  for (std::size_t k = 0; k < bank.levels.size(); ++k) {
    SCOPED_TRACE(k);
    const WavetableMipLevel& level = bank.levels[k];
    // With limits 127, 63, 31 and below, harmonic 40 survives in levels 0 and 1 and is silent from
    // level 2 on. A level must remove it completely, since a partly faded harmonic would miss the
    // tolerance.
    const bool keeps_40 = level.harmonic_limit >= 40;
    for (std::size_t i = 0; i < kLength; ++i) {
      const long double angle = kTwoPi * static_cast<long double>(i) / kLength;
      // The input had an offset of 1.5 that is absent from this expected value, so removing the
      // mean is checked at every level too.
      EXPECT_NEAR(level.frames[0][i], static_cast<double>(std::sin(angle)), 2e-6);
      const long double expected_40 = keeps_40 ? 0.5L * std::sin(40 * angle) : 0.0L;
      EXPECT_NEAR(level.frames[1][i], static_cast<double>(expected_40), 2e-6);
      EXPECT_NEAR(level.frames[2][i], 0.0, 2e-6);
    }
  }
}

// --- Reads --------------------------------------------------------------------

class WavetableBankRead : public ::testing::Test {
 protected:
  static constexpr std::size_t kLength = 256;
  static constexpr float kRate = 48000.0f;

  void SetUp() override {
    // Three frames whose harmonic-1 amplitude rises with the position, each
    // with a harmonic-100 part that only level 0 keeps.
    spec_.id = 3;
    for (float amplitude : {1.0f, 2.0f, 3.0f}) {
      std::vector<float> frame = sine_frame(kLength, 1, amplitude);
      // Harmonic 100 lies between the limits 127 and 63, which gives level 0 a content that
      // differs clearly from all others and makes a wrong level choice visible.
      const std::vector<float> high = sine_frame(kLength, 100, 0.5f);
      for (std::size_t i = 0; i < kLength; ++i) frame[i] += high[i];
      spec_.frames.push_back(frame);
    }
    bank_ = build_wavetable_bank(spec_);
  }

  WavetableSpec spec_;
  WavetableBank bank_;
};

TEST_F(WavetableBankRead, PhaseWrapsAndInvalidInputsReadZero) {
  for (float position : {0.0f, 0.3f, 1.0f}) {
    // Both phases and their wrapped forms are exact in binary, -0.25 with 0.75 and 3.125 with
    // 0.125, so the reads must agree bit for bit and not just closely.
    EXPECT_EQ(wavetable_bank_read(bank_, -0.25, position, 200.0f, kRate),
              wavetable_bank_read(bank_, 0.75, position, 200.0f, kRate));
    EXPECT_EQ(wavetable_bank_read(bank_, 3.125, position, 200.0f, kRate),
              wavetable_bank_read(bank_, 0.125, position, 200.0f, kRate));
  }
  const double bad_phases[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
  // A non-finite phase has no place in the cycle, so both read functions return silence instead of
  // passing NaN on to the output.
  for (double phase : bad_phases) {
    EXPECT_EQ(wavetable_bank_read(bank_, phase, 0.5f, 200.0f, kRate), 0.0f);
    EXPECT_EQ(wavetable_mip_read(bank_.levels[0], phase, 0.5f), 0.0f);
  }
  // A sample rate that is zero, negative or non-finite cannot give a usable band limit, so the
  // read returns zero even though phase and position are valid.
  for (float rate :
       {0.0f, -0.0f, -48000.0f, kWavetableBankInf, -kWavetableBankInf, kWavetableBankNan}) {
    EXPECT_EQ(wavetable_bank_read(bank_, 0.25, 0.5f, 200.0f, rate), 0.0f);
  }
}

TEST_F(WavetableBankRead, PositionSelectsAndBlendsFrames) {
  // At a phase on the sample grid the cubic returns the grid sample itself.
  const std::size_t n = 37;
  // 37 / 256 is exact in double and lands on sample 37 with no fractional part, which is why the
  // comparisons below can demand equality.
  const double phase = static_cast<double>(n) / kLength;
  const WavetableMipLevel& level = bank_.levels[2];
  EXPECT_EQ(wavetable_mip_read(level, phase, 0.0f), level.frames[0][n]);
  EXPECT_EQ(wavetable_mip_read(level, phase, kWavetableBankNan), level.frames[0][n]);
  EXPECT_EQ(wavetable_mip_read(level, phase, -3.0f), level.frames[0][n]);
  // Infinity is treated like NaN and selects the first frame, whereas a large finite position such
  // as 7 clamps to the last one.
  EXPECT_EQ(wavetable_mip_read(level, phase, kWavetableBankInf), level.frames[0][n]);
  // Three frames span two intervals, so position 0.5 maps to exactly 1 and selects the middle
  // frame without blending.
  EXPECT_EQ(wavetable_mip_read(level, phase, 0.5f), level.frames[1][n]);
  EXPECT_EQ(wavetable_mip_read(level, phase, 1.0f), level.frames[2][n]);
  EXPECT_EQ(wavetable_mip_read(level, phase, 7.0f), level.frames[2][n]);
  // Position 0.25 maps to 0.5, halfway between frames 0 and 1. The difference is formed in long
  // double so the reference adds no rounding of its own.
  const long double quarter =
      level.frames[0][n] +
      0.5L * (static_cast<long double>(level.frames[1][n]) - level.frames[0][n]);
  EXPECT_NEAR(wavetable_mip_read(level, phase, 0.25f), static_cast<double>(quarter), 1e-6);
}

TEST_F(WavetableBankRead, SingleFrameIgnoresPosition) {
  WavetableSpec single;
  single.frames.push_back(sine_frame(kLength, 3));
  const WavetableBank bank = build_wavetable_bank(single);
  const float at_zero = wavetable_bank_read(bank, 0.3, 0.0f, 100.0f, kRate);
  // With one frame there is nothing to blend, so even a NaN position must give exactly the same
  // value.
  for (float position : {0.4f, 1.0f, kWavetableBankNan}) {
    EXPECT_EQ(wavetable_bank_read(bank, 0.3, position, 100.0f, kRate), at_zero);
  }
}

TEST_F(WavetableBankRead, CubicFollowsASmoothWaveBetweenSamples) {
  WavetableSpec single;
  single.frames.push_back(sine_frame(kLength, 1));
  const WavetableBank bank = build_wavetable_bank(single);
  for (int step = 0; step < 97; ++step) {
    // Runs from -1.5 to about 2.06, covering negative phases and several wraps. Each step is
    // roughly 9.5 samples, so most reads fall between grid points and test the interpolation
    // itself.
    const double phase = -1.5 + step * 0.0371;
    const long double expected = std::sin(kTwoPi * phase);
    // Harmonic 1 is within the limit of every level, so all of them must follow the same sine.
    for (const WavetableMipLevel& level : bank.levels) {
      EXPECT_NEAR(wavetable_mip_read(level, phase, 0.0f), static_cast<double>(expected), 2e-5)
          << phase;
    }
  }
}

TEST_F(WavetableBankRead, LevelChoiceAndBlend) {
  const double phase = 0.3172;
  const float position = 0.4f;
  auto level_value = [&](std::size_t k) {
    return static_cast<long double>(wavetable_mip_read(bank_.levels[k], phase, position));
  };
  // The highest harmonic may reach 0.45 of the sample rate, here 21600 Hz. A level is therefore
  // usable up to 21600 divided by its limit: about 170 Hz for level 0, whose blend begins at half
  // of that, about 85 Hz.
  const long double limit = 0.45L * kRate;
  const long double lower0 = limit / 127 / 2;

  // Level 0 alone up to half its band, whatever the sign of the frequency.
  for (float f : {0.0f, 1.0f, 80.0f, static_cast<float>(lower0) * 0.999f, -80.0f, kWavetableBankNan,
                  kWavetableBankInf}) {
    // Equality is required because no blending may happen below that point. NaN and infinite
    // frequencies also fall back to level 0.
    EXPECT_EQ(wavetable_bank_read(bank_, phase, position, f, kRate), level_value(0)) << f;
  }
  // Above every limit: the last level alone.
  for (float f : {20000.0f, 1e9f}) {
    // Level 5 has a limit of 3, so its band ends at 21600 / 3 = 7200 Hz. Beyond that there is no
    // further level to blend towards, and both frequencies read level 6 alone.
    EXPECT_EQ(wavetable_bank_read(bank_, phase, position, f, kRate), level_value(6)) << f;
  }
  // Inside level 0's upper half and level 2's band the blend is linear in f.
  struct Blend {
    float f;
    std::size_t level;
    long double lower, upper;
  };
  // From level 1 on, a band starts where the previous level's ends. Level 2 covers about 343 to
  // 697 Hz, so 500 Hz gives a weight of about 0.44 towards level 3. The negative frequency must
  // act like 600 Hz.
  const Blend blends[] = {{120.0f, 0, lower0, limit / 127},
                          {500.0f, 2, limit / 63, limit / 31},
                          {-600.0f, 2, limit / 63, limit / 31}};
  for (const Blend& b : blends) {
    const long double t = (std::fabs(b.f) - b.lower) / (b.upper - b.lower);
    const long double expected =
        level_value(b.level) + (level_value(b.level + 1) - level_value(b.level)) * t;
    EXPECT_NEAR(wavetable_bank_read(bank_, phase, position, b.f, kRate),
                static_cast<double>(expected), 1e-5)
        << b.f;
  }
  // The harmonic-100 part is heard in level 0 and gone from level 1 on, so the
  // blend visibly moves between them.
  EXPECT_GT(std::fabs(level_value(0) - level_value(1)), 0.05L);
}

TEST_F(WavetableBankRead, HandsOverContinuouslyAtEveryLevelEdge) {
  const double phase = 0.6131;
  const float position = 0.8f;
  const long double limit = 0.45L * kRate;
  // Stops before the last level, which has no successor to hand over to.
  for (std::size_t k = 0; k + 1 < bank_.levels.size(); ++k) {
    SCOPED_TRACE(k);
    const long double upper = limit / bank_.levels[k].harmonic_limit;
    // Just below the edge, level k has blended almost completely into level k + 1. Just above it,
    // level k + 1 has barely begun to blend onwards. Both reads must therefore match the plain
    // next level, or a pitch glide would click here.
    const float below = static_cast<float>(upper * (1 - 1e-5L));
    const float above = static_cast<float>(upper * (1 + 1e-5L));
    const float next = wavetable_mip_read(bank_.levels[k + 1], phase, position);
    EXPECT_NEAR(wavetable_bank_read(bank_, phase, position, below, kRate), next, 1e-4);
    EXPECT_NEAR(wavetable_bank_read(bank_, phase, position, above, kRate), next, 1e-4);
  }
}

TEST_F(WavetableBankRead, ReadsAllocateNothing) {
  float sum = 0.0f;
  veltrane::test::AllocationCounter counter;
  // Phase, position and frequency all change on each pass, with frequencies up to 9990 Hz, so the
  // loop goes through every level and its blends as well as negative phases.
  for (int i = 0; i < 1000; ++i) {
    sum += wavetable_bank_read(bank_, i * 0.013, 0.001f * i, 10.0f * i, kRate);
    sum += wavetable_mip_read(bank_.levels[1], -i * 0.7, 0.5f);
  }
  sum += static_cast<float>(wavetable_bank_sample_bytes(bank_));
  EXPECT_TRUE(counter.untouched());
  // Using the sum keeps the reads from being discarded as unused and shows that none of them
  // returned NaN or infinity.
  EXPECT_TRUE(std::isfinite(sum));
}

// --- Reserved construction ------------------------------------------------------

TEST(WavetableBankReservation, MismatchedReservationIsAnInternalError) {
  const WavetableSpec spec = spec_of(1, 2, 256);
  auto shape = wavetable_construction_shape(spec);
  ASSERT_TRUE(shape.has_value());
  // The size must match exactly in both parts, so a larger reservation is refused like a smaller
  // or empty one. These reservations are made without a budget, as the size is what this test
  // varies.
  const storage::StorageSize wrong[] = {{shape->size.bytes + 1, shape->size.allocations},
                                        {shape->size.bytes - 1, shape->size.allocations},
                                        {shape->size.bytes, shape->size.allocations + 1},
                                        {0, 0}};
  for (const storage::StorageSize& size : wrong) {
    EXPECT_THAT(
        [&] { reserve_wavetable_payload(*shape, storage::SynthesisReservation::unbudgeted(size)); },
        veltrane::test::ThrowsInternalError("complete wavetable payload reservation"));
  }
}

TEST(WavetableBankReservation, BankHoldsItsReservationUntilDropped) {
  const WavetableSpec spec = spec_of(4, 3, 512, 0.5f);
  auto shape = wavetable_construction_shape(spec);
  ASSERT_TRUE(shape.has_value());
  // The shape for 3 frames of 512 samples charges 8 levels of 6224 bytes, 49792 bytes in all, and
  // 33 allocations. That amount is taken from this budget before any sample is built.
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  auto reservation = storage::try_reserve_synthesis_resources(budget, shape->size);
  ASSERT_TRUE(reservation.has_value());

  // The reservation is moved into the bank, so from here on its lifetime is that of the bank and
  // not of this test's local variable.
  auto bank = std::make_shared<const WavetableBank>(
      reserve_wavetable_payload(*shape, std::move(*reservation)));
  EXPECT_EQ(bank->id, 4u);
  EXPECT_EQ(bank->levels.size(), 8u);
  ASSERT_TRUE(bank->reservation.has_value());
  EXPECT_EQ(bank->reservation->size(), shape->size);
  EXPECT_EQ(budget->retained(), shape->size);

  // Sharing the bank adds no charge, and the first reset leaves the amount in place because this
  // holder still keeps the bank alive.
  std::shared_ptr<const WavetableBank> holder = bank;
  bank.reset();
  EXPECT_EQ(budget->retained(), shape->size);
  holder.reset();
  // Dropping the last holder destroys the bank and its reservation together, which returns the
  // whole charge to the budget.
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

}  // namespace
}  // namespace veltrane::synth

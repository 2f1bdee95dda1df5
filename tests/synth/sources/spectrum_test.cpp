/*
 * Checks spectral banks from caller-supplied frames to prepared sets: which rule a bad asset
 * breaks first, what storage a set is charged, what values it holds and which two frames a
 * position selects. Most cases start from valid frames and damage chosen fields, so an expected
 * text points to known causes. The construction tests follow one path: a spec gives a shape, the
 * shape gives a size, and a reservation of exactly that size is moved into the finished set. A
 * shape points back at its spec, so the spec has to stay alive and unchanged until construction is
 * over.
 */
#include "core/synth/sources/spectrum.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

using Frames = std::vector<std::vector<SpectralPartial>>;
using PartialAt = std::function<SpectralPartial(std::size_t frame, std::size_t partial)>;

constexpr float kSpectrumNanF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kSpectrumNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kSpectrumInf = std::numeric_limits<double>::infinity();
constexpr long double kTwoPiL = 6.283185307179586476925286766559L;

// Ratio 1, level 0.5 and phase 0 are all well inside their ranges, so a refusal in a test comes
// from the field or count that the test changed.
SpectralPartial plain_partial(std::size_t, std::size_t) { return {1.0f, 0.5f, 0.0f}; }

// Calls `at` frame by frame and, within a frame, partial by partial. A partial count of zero still
// gives the requested number of frames, each of them empty, which the validation table uses for
// its empty first frame.
Frames make_frames(std::size_t frame_count, std::size_t partial_count,
                   const PartialAt& at = plain_partial) {
  Frames frames(frame_count);
  for (std::size_t m = 0; m < frame_count; ++m) {
    for (std::size_t j = 0; j < partial_count; ++j) frames[m].push_back(at(m, j));
  }
  return frames;
}

// Frames of plain partials with one partial replaced.
Frames with_partial(std::size_t frame_count, std::size_t partial_count, std::size_t frame,
                    std::size_t partial, SpectralPartial value) {
  Frames frames = make_frames(frame_count, partial_count);
  // The indices are not checked, so callers must pass a frame and partial below the two counts.
  frames[frame][partial] = value;
  return frames;
}

SpectrumSpec make_spec(SpectrumId id, std::size_t frame_count, std::size_t partial_count) {
  return SpectrumSpec{id, make_frames(frame_count, partial_count)};
}

// Turns success into "ok" so that one table can hold passing and failing cases and compare them
// all as strings.
std::string validation_text(const Frames& frames) {
  const auto result = validate_spectrum_frames(frames);
  return result ? std::string("ok") : error_text(result.error());
}

// The index of the frame a span views, or -1.
long frame_index(const PreparedSpectralFrames& frames,
                 std::span<const PreparedSpectralPartial> span) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Compares address and length rather than values. The frames in these tests often hold equal
    // partials, so comparing contents could not tell which frame was selected, and a copied frame
    // would wrongly match.
    if (frames[i].data() == span.data() && frames[i].size() == span.size()) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// Many inputs here break two rules at once, and the expected text shows which rule is tested
// first: frame count, then equal partial counts, then the fields of each partial in turn.
TEST(SpectrumValidation, FirstFailureInCountFieldAndPositionOrder) {
  struct Case {
    const char* name;
    Frames frames;
    std::string expected;
  };
  const std::string frame_count = "invalid spectral frame shape: expected 1..=64 frames";
  const std::string partial_count =
      "invalid spectral frame shape: expected 1..=64 equal-length partial frames";
  Frames uneven = make_frames(2, 3);
  uneven[1].push_back(plain_partial(1, 3));
  Frames uneven_and_bad = uneven;
  // The bad ratio sits in the very first partial, while the length mismatch shows up only at frame
  // 1. Expecting the shape text proves that all lengths are compared before any field is read.
  uneven_and_bad[0][0].ratio = kSpectrumNanF;
  // Breaks the frame limit with 65 frames and the equal-length rule with a single partial in frame
  // 3. The frame limit must win.
  Frames too_many_and_uneven = make_frames(65, 2);
  too_many_and_uneven[3].pop_back();
  // Ratio -0.5 and phase 2 are both out of range in the same partial, which pins the order of
  // fields inside one partial.
  Frames bad_ratio_and_phase = with_partial(1, 1, 0, 0, {-0.5f, 1.0f, 2.0f});
  // Partial 0 has a bad phase and partial 2 a bad ratio. Reporting the phase shows that a partial
  // is checked completely before the next one, instead of all ratios being checked first.
  Frames phase_before_later_ratio = with_partial(2, 3, 1, 0, {1.0f, 1.0f, 1.5f});
  phase_before_later_ratio[1][2].ratio = 100.0f;
  // The bad level is in the last partial of frame 0 and the bad ratio in the first partial of
  // frame 1, so the walk has to finish a frame before moving on.
  Frames frame_before_later_frame = with_partial(2, 4, 0, 3, {1.0f, -5.0f, 0.0f});
  frame_before_later_frame[1][0].ratio = -1.0f;

  // The limits are inclusive: 0 to 64 for the ratio, -4 to 4 for the level and -1 to 1 for the
  // phase. Negative zero counts as zero for the ratio. The level case uses the next float above 4,
  // so even the smallest possible excess is refused.
  const std::vector<Case> cases = {
      {"no frames", Frames{}, frame_count},
      {"65 frames", make_frames(65, 1), frame_count},
      {"65 uneven frames", too_many_and_uneven, frame_count},
      {"64 x 64", make_frames(64, 64), "ok"},
      {"one x one", make_frames(1, 1), "ok"},
      {"empty first frame", make_frames(2, 0), partial_count},
      {"65 partials", make_frames(1, 65), partial_count},
      {"3 then 4 partials", uneven, partial_count},
      {"shape before fields", uneven_and_bad, partial_count},
      {"ratio 64", with_partial(1, 1, 0, 0, {64.0f, 1.0f, 0.0f}), "ok"},
      {"ratio -0", with_partial(1, 1, 0, 0, {-0.0f, 1.0f, 0.0f}), "ok"},
      {"ratio 0", with_partial(1, 1, 0, 0, {0.0f, 1.0f, 0.0f}), "ok"},
      {"ratio 64.0001", with_partial(1, 2, 0, 1, {64.0001f, 1.0f, 0.0f}),
       "invalid spectral ratio at frame 0, partial 1"},
      {"ratio -0.5", with_partial(2, 2, 1, 0, {-0.5f, 1.0f, 0.0f}),
       "invalid spectral ratio at frame 1, partial 0"},
      {"ratio inf", with_partial(1, 1, 0, 0, {kInfF, 1.0f, 0.0f}),
       "invalid spectral ratio at frame 0, partial 0"},
      {"ratio nan", with_partial(1, 1, 0, 0, {kSpectrumNanF, 1.0f, 0.0f}),
       "invalid spectral ratio at frame 0, partial 0"},
      {"level 4", with_partial(1, 1, 0, 0, {1.0f, 4.0f, 0.0f}), "ok"},
      {"level -4", with_partial(1, 1, 0, 0, {1.0f, -4.0f, 0.0f}), "ok"},
      {"level above 4", with_partial(1, 1, 0, 0, {1.0f, std::nextafter(4.0f, 5.0f), 0.0f}),
       "invalid spectral level at frame 0, partial 0"},
      {"level -inf", with_partial(1, 1, 0, 0, {1.0f, -kInfF, 0.0f}),
       "invalid spectral level at frame 0, partial 0"},
      {"level nan at 2, 5", with_partial(4, 8, 2, 5, {1.0f, kSpectrumNanF, 0.0f}),
       "invalid spectral level at frame 2, partial 5"},
      {"phase 1", with_partial(1, 1, 0, 0, {1.0f, 1.0f, 1.0f}), "ok"},
      {"phase -1", with_partial(1, 1, 0, 0, {1.0f, 1.0f, -1.0f}), "ok"},
      {"phase 1.0001", with_partial(3, 1, 2, 0, {1.0f, 1.0f, 1.0001f}),
       "invalid spectral phase at frame 2, partial 0"},
      {"phase -1.0001", with_partial(1, 1, 0, 0, {1.0f, 1.0f, -1.0001f}),
       "invalid spectral phase at frame 0, partial 0"},
      {"phase nan", with_partial(1, 1, 0, 0, {1.0f, 1.0f, kSpectrumNanF}),
       "invalid spectral phase at frame 0, partial 0"},
      {"ratio before phase", bad_ratio_and_phase, "invalid spectral ratio at frame 0, partial 0"},
      {"partial order", phase_before_later_ratio, "invalid spectral phase at frame 1, partial 0"},
      {"frame order", frame_before_later_frame, "invalid spectral level at frame 0, partial 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validation_text(c.frames), c.expected) << c.name;
  }
}

// Compares the error values themselves, not their texts, so callers can rely on the field name,
// frame index and partial index being kept as separate parts.
TEST(SpectrumValidation, ErrorsCarryTheirParts) {
  const auto field =
      validate_spectrum_frames(with_partial(4, 8, 2, 5, {1.0f, kSpectrumNanF, 0.0f}));
  ASSERT_FALSE(field);
  EXPECT_EQ(field.error(), (SpectrumFrameError{SpectrumFrameError::Field{"level", 2, 5}}));

  const auto shape = validate_spectrum_frames(Frames{});
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.error(),
            (SpectrumFrameError{SpectrumFrameError::Shape{"expected 1..=64 frames"}}));
}

TEST(SpectrumBanks, PatchRulesComeInOrderBeforeEachAsset) {
  struct Case {
    const char* name;
    std::vector<SpectrumSpec> spectra;
    std::string expected;
  };
  // Seventeen copies of identity 0 break both the bank limit and the uniqueness rule, and the bank
  // limit must be reported.
  std::vector<SpectrumSpec> seventeen_duplicates(17, make_spec(0, 1, 1));
  std::vector<SpectrumSpec> sixteen;
  // Identities run downwards from 100 to 85, so this passing case also shows that the caller need
  // not sort its banks.
  for (SpectrumId id = 0; id < 16; ++id) sixteen.push_back(make_spec(100 - id, 1, 1));
  // 64 frames of 32 partials are 2048 points, so two such banks reach 4096 exactly and one more
  // single-point bank makes 4097.
  const SpectrumSpec full = make_spec(1, 64, 32);
  // Frame 0 has one partial and frame 1 has two. Placed after two full banks it also pushes the
  // total past 4096, and the total is the failure reported.
  SpectrumSpec malformed = make_spec(9, 2, 1);
  malformed.frames[1].push_back(SpectralPartial{});
  // This bank comes first in the input but has identity 5, while the bad phase belongs to identity
  // 2. The phase error is expected because assets are checked in ascending identity order.
  SpectrumSpec bad_level = make_spec(5, 1, 2);
  bad_level.frames[0][1].level = 8.0f;
  SpectrumSpec bad_phase = make_spec(2, 3, 1);
  bad_phase.frames[2][0].phase = -2.0f;
  SpectrumSpec second_full = full;
  second_full.id = 2;
  // One such bank has 64 x 64 = 4096 points. Two of them exceed the point limit as well as sharing
  // an identity, and the identity rule comes first.
  SpectrumSpec huge_duplicate = make_spec(1, 64, 64);

  const std::vector<Case> cases = {
      {"none", {}, "ok"},
      {"16 banks", sixteen, "ok"},
      {"17 before identities", seventeen_duplicates, "at most 16 spectral banks"},
      {"duplicate",
       {make_spec(3, 1, 1), make_spec(1, 1, 1), make_spec(3, 1, 1)},
       "duplicate spectrum identity"},
      {"duplicate before points", {huge_duplicate, huge_duplicate}, "duplicate spectrum identity"},
      {"4096 points", {full, second_full}, "ok"},
      {"4097 points",
       {full, second_full, make_spec(3, 1, 1)},
       "at most 4096 spectral source points"},
      {"points before malformed asset",
       {full, second_full, malformed},
       "at most 4096 spectral source points"},
      {"malformed asset",
       {malformed},
       "invalid spectral frame shape: "
       "expected 1..=64 equal-length partial frames"},
      {"lowest id reported first",
       {bad_level, bad_phase},
       "invalid spectral phase at frame 2, partial 0"},
  };
  for (const Case& c : cases) {
    const auto result = prepare_spectrum_banks(c.spectra);
    EXPECT_EQ(result ? std::string("ok") : result.error(), c.expected) << c.name;
  }
}

TEST(SpectrumBanks, ReturnsTheCallersAssetsInAscendingIdOrder) {
  const std::vector<SpectrumSpec> spectra = {make_spec(7, 1, 1), make_spec(2, 2, 1),
                                             make_spec(5, 1, 3)};
  const auto ordered = prepare_spectrum_banks(spectra);
  ASSERT_TRUE(ordered);
  // Matching on addresses shows that the result refers to the caller's own specs. Identities 7, 2
  // and 5 come back as elements 1, 2 and 0, and the pointers stay valid only as long as the input
  // vector does.
  EXPECT_THAT(*ordered, ::testing::ElementsAre(&spectra[1], &spectra[2], &spectra[0]));

  const auto prepared = build_prepared_spectra(spectra);
  ASSERT_TRUE(prepared);
  ASSERT_EQ(prepared->size(), 3u);
  // The three tables are in ascending identity order, not input order: identity 2 has two frames
  // of one partial, identity 5 one frame of three, identity 7 one frame of one.
  const SpectrumId ids[] = {2, 5, 7};
  const std::size_t frames[] = {2, 1, 1};
  const std::size_t partials[] = {1, 3, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    const PreparedSpectrum& set = *(*prepared)[i];
    EXPECT_EQ(set.id, ids[i]);
    // Sets built directly from specs, without going through a budget, carry no reservation.
    EXPECT_FALSE(set.reservation.has_value());
    ASSERT_EQ(set.frames.size(), frames[i]);
    for (const auto& frame : set.frames) EXPECT_EQ(frame.size(), partials[i]);
  }

  // The same text as from prepare_spectrum_banks is expected, so the build passes the refusal on
  // unchanged.
  const std::vector<SpectrumSpec> duplicated = {make_spec(4, 1, 1), make_spec(4, 1, 1)};
  const auto refused = build_prepared_spectra(duplicated);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate spectrum identity");
}

TEST(SpectrumShape, ChargesFrameTableAndOnePartialArrayPerFrame) {
  struct Case {
    std::size_t frames;
    std::size_t partials;
  };
  for (const Case c : {Case{1, 1}, Case{5, 3}, Case{64, 64}}) {
    const SpectrumSpec spec = make_spec(11, c.frames, c.partials);
    const auto shape = spectrum_construction_shape(spec);
    ASSERT_TRUE(shape) << c.frames << "x" << c.partials;
    // The shape keeps the address of the spec and does not copy the frames.
    EXPECT_EQ(shape->spec, &spec);
    EXPECT_EQ(shape->frame_count, c.frames);
    EXPECT_EQ(shape->partial_count, c.partials);
    // Each frame costs 16 bytes in the frame table and each partial 48 bytes. For 5 frames of 3
    // partials that is 80 + 720 = 800 bytes in 6 allocations, one for the table and one for each
    // frame.
    const std::uint64_t bytes = 16 * c.frames + 48 * c.frames * c.partials;
    EXPECT_EQ(shape->size, (storage::StorageSize{bytes, c.frames + 1}));

    // What the construction really takes from the heap is what the shape charges.
    veltrane::test::AllocationCounter counter;
    // The counter starts just before this call, so its figures cover construction alone. An array
    // that grew step by step or kept spare room would exceed the charge and fail here.
    const PreparedSpectralFrames built = construct_prepared_spectrum(*shape);
    EXPECT_EQ(counter.allocations(), c.frames + 1);
    EXPECT_EQ(counter.bytes_allocated(), bytes);
  }
  // The largest legal asset comes to 1024 + 196608 = 197632 bytes in 65 allocations.
  const SpectrumSpec largest = make_spec(0, 64, 64);
  EXPECT_EQ(spectrum_construction_shape(largest)->size,
            (storage::StorageSize{16 * 64 + 48 * 64 * 64, 65}));

  // The phase of 9 is a field error, yet at this level it is reported only as InvalidShape,
  // without its position.
  const SpectrumSpec invalid = SpectrumSpec{3, with_partial(2, 2, 1, 1, {1.0f, 1.0f, 9.0f})};
  const auto refused = spectrum_construction_shape(invalid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), storage::StorageLayoutError::InvalidShape);
}

TEST(SpectrumConstruction, InvalidAssetsAndForeignShapesAreInternalErrors) {
  const SpectrumSpec invalid{1, with_partial(1, 1, 0, 0, {kSpectrumNanF, 1.0f, 0.0f})};
  // Building skips the error result that validation would give, so an invalid spec passed straight
  // in is treated as a broken precondition and throws.
  EXPECT_THAT([&] { build_prepared_spectrum(invalid); },
              veltrane::test::ThrowsInternalError("validated spectral construction shape"));

  const SpectrumSpec spec = make_spec(1, 3, 2);
  auto shape = spectrum_construction_shape(spec);
  ASSERT_TRUE(shape);
  // The spec still has two partials per frame, so the shape no longer describes it. Construction
  // must notice this before it fills arrays sized from the wrong count.
  shape->partial_count = 3;
  EXPECT_THAT([&] { construct_prepared_spectrum(*shape); },
              veltrane::test::ThrowsInternalError("validated spectral construction shape"));
}

struct ReferencePartial {
  long double level_cos, level_sin, phase_fraction, phase_step;
};

// Works in long double, so its own rounding stays far below the tolerances used in the comparison.
ReferencePartial reference_partial(const SpectralPartial& here, const SpectralPartial& next) {
  // Truncation keeps the sign of the phase: -0.25 stays -0.25 and is not turned into 0.75, while 1
  // and -1 both become zero.
  const long double f =
      static_cast<long double>(here.phase) - std::trunc(static_cast<long double>(here.phase));
  const long double g =
      static_cast<long double>(next.phase) - std::trunc(static_cast<long double>(next.phase));
  long double d = g - f;
  // Two fractions can differ by almost two cycles, so whole cycles are dropped first and then a
  // single fold is enough. Going from 0.9 to 0.1 gives -0.8, which folds to 0.2. A difference of
  // exactly 0.5 becomes -0.5, so the result lies in [-0.5, 0.5).
  d -= std::trunc(d);
  if (d >= 0.5L) d -= 1.0L;
  if (d < -0.5L) d += 1.0L;
  return {std::cos(kTwoPiL * f) * here.level, std::sin(kTwoPiL * f) * here.level, f, d};
}

TEST(SpectrumConstruction, PreparedValuesMatchAnIndependentComputation) {
  // Columns are partials; rows are frames. The phases cover negative values,
  // whole cycles, wrap-arounds and the two exact half-cycle moves.
  const std::vector<std::vector<float>> phases = {
      {0.9f, 0.25f, 0.75f, -0.25f, 1.0f, -1.0f, 0.0f, 0.5f},
      {0.1f, 0.75f, 0.25f, 0.6f, -0.3f, 0.999f, -0.5f, -0.5f},
      {-0.95f, 0.125f, -0.875f, 0.6f, 0.7f, -0.001f, 0.5f, 0.0f},
  };
  const std::vector<float> levels = {1.0f, -4.0f, 4.0f, 0.3f, -0.7f, 2.5f, 0.0f, 1.25f};
  Frames frames = make_frames(3, 8, [&](std::size_t m, std::size_t j) {
    return SpectralPartial{static_cast<float>(j) * 1.5f, levels[j], phases[m][j]};
  });
  // Negative zero equals zero under ==, so only the bitwise ratio comparison below can tell
  // whether its sign survived.
  frames[1][3].ratio = -0.0f;
  const SpectrumSpec spec{42, frames};
  const PreparedSpectralFrames prepared = build_prepared_spectrum(spec);
  ASSERT_EQ(prepared.size(), 3u);

  for (std::size_t m = 0; m < 3; ++m) {
    ASSERT_EQ(prepared[m].size(), 8u);
    // The next frame is capped at the last one: frame 0 looks to 1, 1 to 2, and 2 to itself, which
    // makes the final phase step zero.
    const std::size_t n = std::min<std::size_t>(m + 1, 2);
    for (std::size_t j = 0; j < 8; ++j) {
      const PreparedSpectralPartial& got = prepared[m][j];
      const ReferencePartial want = reference_partial(frames[m][j], frames[n][j]);
      const std::string where = "frame " + std::to_string(m) + " partial " + std::to_string(j);
      EXPECT_NEAR(got.level_cos, static_cast<double>(want.level_cos), 1e-14) << where;
      EXPECT_NEAR(got.level_sin, static_cast<double>(want.level_sin), 1e-14) << where;
      // Removing the whole cycles from a float is exact in double, so this is compared for
      // equality, unlike the sine and cosine products.
      EXPECT_EQ(got.phase_fraction, static_cast<double>(want.phase_fraction)) << where;
      EXPECT_NEAR(got.phase_step, static_cast<double>(want.phase_step), 1e-15) << where;
      EXPECT_GE(got.phase_step, -0.5) << where;
      EXPECT_LT(got.phase_step, 0.5) << where;
      EXPECT_EQ(base::bits_of(got.ratio), base::bits_of(frames[m][j].ratio)) << where;
      EXPECT_EQ(base::bits_of(got.level), base::bits_of(frames[m][j].level)) << where;
      EXPECT_EQ(base::bits_of(got.phase), base::bits_of(frames[m][j].phase)) << where;
    }
  }
  // The named moves, independently of the reference's wrapping.
  EXPECT_NEAR(prepared[0][0].phase_step, 0.2, 1e-7);  // 0.9 -> 0.1 goes forward
  // A half-cycle move is equally long in both directions. Both of these must give -0.5, because
  // the upper end of the range is excluded.
  EXPECT_EQ(prepared[0][1].phase_step, -0.5);         // 0.25 -> 0.75
  EXPECT_EQ(prepared[0][2].phase_step, -0.5);         // 0.75 -> 0.25
  EXPECT_EQ(prepared[0][3].phase_fraction, -0.25);
  EXPECT_EQ(prepared[0][4].phase_fraction, 0.0);  // whole cycles drop out
  EXPECT_EQ(prepared[0][5].phase_fraction, 0.0);
  EXPECT_EQ(prepared[0][7].phase_step, 0.0);                        // 0.5 -> -0.5 is a whole cycle
  EXPECT_EQ(prepared[0][4].level_cos, static_cast<double>(-0.7f));  // cos 0 is exactly 1
  for (const PreparedSpectralPartial& last : prepared[2]) EXPECT_EQ(last.phase_step, 0.0);
}

TEST(SpectrumConstruction, SingleFrameSetStandsStill) {
  const SpectrumSpec spec{1, make_frames(1, 4, [](std::size_t, std::size_t j) {
                            return SpectralPartial{1.0f, 1.0f, 0.2f * static_cast<float>(j)};
                          })};
  const PreparedSpectralFrames frames = build_prepared_spectrum(spec);
  for (const PreparedSpectralPartial& partial : frames[0]) EXPECT_EQ(partial.phase_step, 0.0);
  // With one frame there is no distance to travel, so every position, even NaN or infinity, must
  // give frame 0 twice and a fraction of zero. Multiplying infinity by a zero span would otherwise
  // produce NaN.
  for (double position : {0.0, 0.5, 1.0, -1.0, kSpectrumNan, kSpectrumInf}) {
    const SpectralFramePair pair = prepared_spectrum_frame_pair_at(frames, position);
    EXPECT_EQ(frame_index(frames, pair.lower), 0) << position;
    EXPECT_EQ(frame_index(frames, pair.upper), 0) << position;
    EXPECT_EQ(pair.fraction, 0.0) << position;
  }
}

TEST(SpectrumFramePair, ClampsAndFindsTheSurroundingFrames) {
  const SpectrumSpec spec = make_spec(1, 5, 2);
  const PreparedSpectralFrames frames = build_prepared_spectrum(spec);
  struct Case {
    double position;
    long lower;
    long upper;
  };
  // Five frames span four intervals, so 0.6 maps to 2.4: frames 2 and 3 with fraction 0.4. At the
  // end both spans view frame 4. A finite 2.0 clamps to the end, but positive infinity is treated
  // like NaN and falls back to the start. The double just below 1 must still give frames 3 and 4.
  const Case cases[] = {
      {0.0, 0, 1},
      {0.5, 2, 3},
      {0.6, 2, 3},
      {1.0, 4, 4},
      {-3.0, 0, 1},
      {2.0, 4, 4},
      {kSpectrumNan, 0, 1},
      {kSpectrumInf, 0, 1},
      {-kSpectrumInf, 0, 1},
      {0.25, 1, 2},
      {0.999, 3, 4},
      {-0.0, 0, 1},
      {std::nextafter(1.0, 0.0), 3, 4},
  };
  // Covers the whole loop, so the lookup has to return views of the prepared frames without taking
  // heap memory for copies.
  veltrane::test::AllocationCounter counter;
  for (const Case& c : cases) {
    const SpectralFramePair pair = prepared_spectrum_frame_pair_at(frames, c.position);
    EXPECT_EQ(frame_index(frames, pair.lower), c.lower) << c.position;
    EXPECT_EQ(frame_index(frames, pair.upper), c.upper) << c.position;
    // Repeats the rule for bad positions: non-finite values count as 0 and finite ones are clamped
    // to 0 through 1.
    const long double x = std::isfinite(c.position) ? std::clamp(c.position, 0.0, 1.0) : 0.0;
    const long double s = 4.0L * x;
    EXPECT_NEAR(pair.fraction, static_cast<double>(s - std::floor(s)), 1e-15) << c.position;
    EXPECT_GE(pair.fraction, 0.0) << c.position;
    EXPECT_LT(pair.fraction, 1.0) << c.position;
  }
  EXPECT_TRUE(counter.untouched());

  // An empty set has no frame to view, so both spans are empty and the fraction is zero.
  const SpectralFramePair none = prepared_spectrum_frame_pair_at(PreparedSpectralFrames{}, 0.5);
  EXPECT_TRUE(none.lower.empty());
  EXPECT_TRUE(none.upper.empty());
  EXPECT_EQ(none.fraction, 0.0);
}

class SpectrumReserved : public ::testing::Test {
 protected:
  std::shared_ptr<storage::SynthesisBudget> budget_ =
      storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  SpectrumSpec spec_ = make_spec(77, 6, 5);
  // Has to be declared after spec_, because members are initialised in declaration order and the
  // shape keeps the address of spec_. Six frames of five partials are charged 96 + 1440 = 1536
  // bytes in 7 allocations.
  SpectrumConstructionShape shape_ = *spectrum_construction_shape(spec_);

  // Hands the reservation over by move, so the caller becomes its sole owner. Fatal gtest
  // assertions need a void function, hence EXPECT here.
  storage::SynthesisReservation reserve(storage::StorageSize size) {
    auto reservation = storage::try_reserve_synthesis_resources(budget_, size);
    EXPECT_TRUE(reservation);
    return std::move(*reservation);
  }
};

TEST_F(SpectrumReserved, KeepsItsReservationUntilTheLastHolderDrops) {
  auto set = std::make_shared<const PreparedSpectrum>(
      construct_reserved_spectrum(shape_, reserve(shape_.size)));
  EXPECT_EQ(set->id, 77u);
  ASSERT_TRUE(set->reservation.has_value());
  EXPECT_EQ(set->reservation->size(), shape_.size);
  EXPECT_EQ(set->reservation->budget(), budget_);
  ASSERT_EQ(set->frames.size(), 6u);
  EXPECT_EQ(set->frames[5].size(), 5u);
  // The full charge stays on the budget after construction, since the reservation now lives inside
  // the set.
  EXPECT_EQ(budget_->retained(), shape_.size);

  // A second shared pointer refers to the same set, so nothing more is charged, and dropping the
  // first pointer releases nothing.
  auto other_holder = set;
  set.reset();
  EXPECT_EQ(budget_->retained(), shape_.size);
  other_holder.reset();
  EXPECT_EQ(budget_->retained(), storage::StorageSize{});
}

TEST_F(SpectrumReserved, RefusesAReservationOfAnyOtherSize) {
  // Each entry is off by one in a single part. A reservation that is too large is refused just
  // like one that is too small, so the recorded charge equals the payload exactly.
  const storage::StorageSize sizes[] = {
      {shape_.size.bytes + 1, shape_.size.allocations},
      {shape_.size.bytes - 1, shape_.size.allocations},
      {shape_.size.bytes, shape_.size.allocations + 1},
      {shape_.size.bytes, shape_.size.allocations - 1},
  };
  for (const storage::StorageSize size : sizes) {
    EXPECT_THAT([&] { construct_reserved_spectrum(shape_, reserve(size)); },
                veltrane::test::ThrowsInternalError("complete spectral payload reservation"));
    // The refused reservation went back as the error unwound.
    EXPECT_EQ(budget_->retained(), storage::StorageSize{});
  }
}

}  // namespace
}  // namespace veltrane::synth

// The moment read of a wavetable source over a real bound mixture: what it
// plays, that a failed sample leaves every state bit for bit, the float
// environment check, the radius and the reset.
#include "core/synth/phase/moment_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "core/synth/phase/phase_tables.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "platform/cpu/float_control.hpp"
#include "tests/synth/phase/integration_fixture.hpp"
#include "tests/synth/phase/phase_test_levels.hpp"

namespace veltrane::synth::moment_source_test {
namespace {

namespace fx = integration_fixture;
using phase_test::kInf;
using phase_test::kNan;

// Compares object bytes, so 0.0 and -0.0 differ while a NaN equals a copy with the same payload.
// Padding bytes count too, which is why a type with padding needs a comparison by fields.
template <class T>
bool source_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

const WavetableSpec& sine_spec() {
  static const WavetableSpec spec = fx::harmonic_spec(1, 256, 1, 3);
  return spec;
}

// The mixture is bound once, on first use, and then shared by the tests. The function returns a
// reference and has no way to report an error, so a failed bind aborts the program.
const MixtureRateBinding& sine_bank() {
  static const MixtureRateBinding binding = [] {
    auto bound = fx::bound_mixture(sine_spec());
    if (!bound) std::abort();
    return std::move(*bound);
  }();
  return binding;
}

// A source with its own scratch and controls. A read leaves its result in the scratch, and the
// state moves on when commit_moment20_sample is given that same scratch. A commit therefore
// belongs after a successful read and before the next one.
struct Source {
  Moment20SourceState state;
  std::unique_ptr<Moment20Scratch> scratch = std::make_unique<Moment20Scratch>();
  MixtureIntegrationControls controls = fx::source_controls();

  explicit Source(double start = 0.0)
      : state(new_moment20_source(static_cast<float>(fx::kOutputRate), start, kStandaloneTables,
                                  share_phase_reconstruction_tables({}),
                                  share_moment_prefilter({}))) {}

  tl::expected<Moment20Sample, MomentSourceError> read(const PhaseControlSample& sample) {
    return render_moment20_sample_checked(state, sample, controls, sine_bank(), *scratch);
  }
  // Plays one sample and commits it. On failure the expectation is recorded, the commit is skipped
  // and NaN is returned, so the calling loop runs on with an unadvanced source.
  double play(const PhaseControlSample& sample) {
    const auto result = read(sample);
    EXPECT_TRUE(result) << (result ? "" : display_text(result.error()));
    if (!result) return kNan;
    commit_moment20_sample(state, *scratch);
    return result->sample;
  }
};

PhaseControlSample tone(float frequency, float level = 1.0f) {
  PhaseControlSample sample;
  sample.frequency = frequency;
  sample.level = level;
  sample.position = 0.0f;
  sample.phase_offset = 0.0;
  return sample;
}

// Every stored bit of the source, for the transaction checks.
struct Snapshot {
  PhaseControlWindow window;
  MomentPrefilterHistory history;
  DecimatorState decimator;
  DecimatorBoundState bounds;
  DenseAlignmentBlock stage;
  // The decimator state and the bounds sit behind pointers, so the objects themselves are copied.
  // Copying the pointers would make a snapshot change along with its source.
  explicit Snapshot(const Moment20SourceState& s)
      : window(s.plan.window),
        history(s.history),
        decimator(*s.plan.decimator.state),
        bounds(*s.bounds),
        stage(s.stage) {}
  // The window field by field: its flag leaves padding that copies need not
  // carry.
  bool same(const Snapshot& o) const {
    // Byte comparison lets a planted NaN match itself, which == would deny.
    return source_bits(window.phase, o.window.phase) &&
           source_bits(window.records, o.window.records) && window.primed == o.window.primed &&
           source_bits(history, o.history) && source_bits(decimator, o.decimator) &&
           source_bits(bounds, o.bounds) && source_bits(stage, o.stage);
  }
};

// Reads and commits by hand, because play returns just the sample and the bounds are wanted here
// too.
TEST(MomentSource, ASteadyToneHasItsAmplitudeAndEverySampleItsBound) {
  Source source;
  EXPECT_TRUE(source.state.staged);
  double peak = 0.0;
  for (int n = 0; n < 200; ++n) {
    const auto result = source.read(tone(300.0f, 0.5f));
    ASSERT_TRUE(result) << n << ": " << display_text(result.error());
    const Moment20Sample& s = *result;
    EXPECT_TRUE(s.staged);
    EXPECT_EQ(s.sample, s.value);
    // The hull has to cover the played value as well as the interval from lower to upper. The
    // radius has to reach from the value to the farther of the two ends.
    EXPECT_LE(s.hull.lower, s.value);
    EXPECT_GE(s.hull.upper, s.value);
    EXPECT_LE(s.hull.lower, s.lower);
    EXPECT_GE(s.hull.upper, s.upper);
    EXPECT_GE(s.radius, std::fabs(s.value - s.lower));
    EXPECT_GE(s.radius, std::fabs(s.value - s.upper));
    // Without an upper limit, a uselessly wide radius would pass the containment checks above.
    EXPECT_LT(s.radius, 1e-5);
    EXPECT_GT(s.work.candidate_panels, 0u);
    commit_moment20_sample(source.state, *source.scratch);
    // The first 120 samples are left out so that the start-up of the filters does not count
    // towards the peak; the last 80 do.
    if (n >= 120) peak = std::max(peak, std::fabs(s.value));
  }
  // The table's one harmonic at level 0.5, well inside the pass band.
  double table_peak = 0.0;
  for (const float x : sine_spec().frames[0])
    table_peak = std::max(table_peak, std::fabs(double{x}));
  // With a table peak of 1.0, a measured peak from 0.49 to 0.51 passes.
  EXPECT_NEAR(peak / (0.5 * table_peak), 1.0, 0.02);
}

TEST(MomentSource, TheFirstSamplesOfASilentHistoryAreExactZeros) {
  Source source;
  const auto result = source.read(tone(300.0f, 0.0f));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value, 0.0);
  EXPECT_EQ(result->lower, 0.0);
  EXPECT_EQ(result->upper, 0.0);
  // The radius must be a positive zero by its bits; the three comparisons before it would also
  // accept -0.0.
  EXPECT_TRUE(source_bits(result->radius, 0.0));
}

TEST(MomentSource, AFailedSampleLeavesEveryStateBitForBitAndRepeats) {
  Source source;
  // Forty committed samples fill the histories, so a failed read that cleared or shifted them
  // would show up.
  for (int n = 0; n < 40; ++n) source.play(tone(250.0f));
  struct Case {
    const char* name;
    void (*plant)(Source&);
    // Index of the alternative that the error variant must hold.
    std::size_t variant;
  };
  const Case cases[] = {
      {"work budget", [](Source& s) { s.controls.work_budget = 1; }, 0},
      {"nan in the point history", [](Source& s) { s.state.history.points[3][2] = kNan; }, 3},
      {"infinity in the enclosure history",
       [](Source& s) { s.state.history.enclosures[4][1].upper = kInf; }, 5},
      {"nan in the stage block", [](Source& s) { s.state.stage.points[0] = kNan; }, 4},
  };
  for (const Case& c : cases) {
    Source copy;
    // Copies the state alone; controls and scratch stay those of the new Source. Each case thus
    // starts from the same played state, without the damage planted by the case before.
    copy_moment20_source(copy.state, source.state);
    c.plant(copy);
    // Taken after planting, so the planted value is part of what must survive.
    const Snapshot before(copy.state);
    // The second read must fail in the same way, which shows that the first failure left nothing
    // behind that changes the outcome.
    for (int repeat = 0; repeat < 2; ++repeat) {
      const auto result = copy.read(tone(250.0f));
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().error.index(), c.variant)
          << c.name << ": " << display_text(result.error());
      EXPECT_TRUE(before.same(Snapshot(copy.state))) << c.name;
    }
  }
}

TEST(MomentSource, ResetEqualsAFreshSourceAndCopiesPlayAlike) {
  Source played(0.25);
  for (int n = 0; n < 30; ++n) played.play(tone(400.0f));
  Source copy;
  copy_moment20_source(copy.state, played.state);
  // The frequency rises by one per sample, from 400 to 429, so the two sources must also agree
  // while the pitch moves.
  for (int n = 0; n < 30; ++n) {
    const double a = played.play(tone(400.0f + static_cast<float>(n)));
    const double b = copy.play(tone(400.0f + static_cast<float>(n)));
    EXPECT_TRUE(source_bits(a, b)) << n;
  }
  // The start value has to match the one given to the fresh source, or the snapshots would differ.
  reset_moment20_source(played.state, 0.25);
  Source fresh(0.25);
  EXPECT_TRUE(Snapshot(fresh.state).same(Snapshot(played.state)));
  // The played source still holds its used scratch, so equal output here also shows that old
  // scratch contents do not leak into new samples.
  for (int n = 0; n < 10; ++n) {
    EXPECT_TRUE(source_bits(played.play(tone(333.0f)), fresh.play(tone(333.0f))));
  }
}

TEST(MomentSource, RadiusIsTheMagnitudeOfTheOutwardDifference) {
  struct Case {
    double v, lower, upper;
    double radius;
  };
  // The expected radius is the larger distance to an end, moved up by one double. In the last row
  // the distances are 0.375 and 0.125, giving the double after 0.375. A distance of zero stays
  // exactly zero.
  const Case cases[] = {
      {0.5, 0.5, 0.5, 0.0},
      {0.0, 0.0, 0.0, 0.0},
      {0.5, 0.25, 0.5, std::nextafter(0.25, 1.0)},
      {0.5, 0.5, 0.75, std::nextafter(0.25, 1.0)},
      {0.5, 0.25, 1.0, std::nextafter(0.5, 1.0)},
      {0.5, 0.125, 0.625, std::nextafter(0.375, 1.0)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(source_bits(moment_output_radius(c.v, c.lower, c.upper), c.radius))
        << c.v << " " << c.lower << " " << c.upper;
  }
}

TEST(MomentSource, ArithmeticCheckReadsTheControlBitsAndIgnoresTheFlags) {
  EXPECT_TRUE(moment_arithmetic_supported());
  {
    // A raised flag is not a control.
    volatile double zero = 0.0;
    // The volatile operand keeps the division at run time, where it raises the divide-by-zero
    // flag; a folded constant would raise nothing.
    volatile double raised = 1.0 / zero;
    (void)raised;
    EXPECT_TRUE(moment_arithmetic_supported());
  }
  cpu::FloatControlState flush;
  flush.flush_to_zero = true;
  {
    // The changed control holds for this block and is put back when the scope object is destroyed.
    const cpu::ScopedFloatControl scope(flush);
    EXPECT_FALSE(moment_arithmetic_supported());
  }
  cpu::FloatControlState upward;
  upward.rounding = cpu::FloatRounding::kUp;
  {
    const cpu::ScopedFloatControl scope(upward);
    EXPECT_FALSE(moment_arithmetic_supported());
  }
  // Passes only if both scopes above restored the controls they had changed.
  EXPECT_TRUE(moment_arithmetic_supported());
}

}  // namespace
}  // namespace veltrane::synth::moment_source_test

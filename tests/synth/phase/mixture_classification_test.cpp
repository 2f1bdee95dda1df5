/*
 * Checks how a query of position and frequency intervals turns into a short list of weighted frame
 * and level components, and how errors in the controls raise the error bound of that list. The
 * helpers build a template with geometry and bounds but no samples, bind it at a rate, and
 * evaluate the resulting weights. A fixed control gives constant weights, a moving one inside a
 * single cell gives weights affine in the control, and an interval across a cell edge gives no
 * result. A classified mixture points back at its binding, so the binding must outlive it and the
 * bound is computed with that same object.
 */
#include "core/synth/phase/mixture_classification.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/synth/sources/wavetable_mixture.hpp"
#include "core/synth/sources/wavetable_mixture_support.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using Selector = MixtureWeightSelector;

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// A template with the level and frame geometry of an asset of `frames`
// frames of `length` samples and chosen global bounds; classification reads
// nothing else.
std::shared_ptr<const WavetableMixtureTemplate> geometry_template(std::size_t frames,
                                                                  std::size_t length) {
  auto storage = std::make_shared<WavetableReconstructionStorage>();
  // Halves the harmonic limit from level to level and stops after the one with a single harmonic.
  // A length of 256 gives 127, 63, 31, 15, 7, 3 and 1, so seven levels; a length of 4096 gives
  // eleven.
  for (std::uint32_t b = static_cast<std::uint32_t>(length / 2 - 1);; b >>= 1) {
    ReconstructionLevel level;
    level.harmonic_limit = b;
    // The entries stay empty apart from their number, which is the frame count.
    level.entries.resize(frames);
    storage->levels.push_back(std::move(level));
    if (b <= 1) break;
  }
  auto mixture = std::make_shared<WavetableMixtureTemplate>();
  mixture->harmonics.storage = storage;
  for (std::size_t k = 0; k < storage->levels.size(); ++k) {
    // The last level has no coarser one to blend with, so its step bound is zero.
    mixture->level_step_bounds.push_back(k + 1 < storage->levels.size() ? 0.125 : 0.0);
  }
  // These round values make the expected bound easy to work out by hand in the last test.
  mixture->rounding_bound = 1e-12;
  mixture->slope_bound = 3.0;
  mixture->frame_step_bound = 0.5;
  return mixture;
}

MixtureRateBinding bind(std::size_t frames, std::size_t length, double rate) {
  auto shape = mixture_rate_binding_shape(geometry_template(frames, length), rate);
  EXPECT_TRUE(shape.has_value());
  auto binding = bind_mixture_rate(*shape, std::nullopt);
  EXPECT_TRUE(binding.has_value());
  return std::move(*binding);
}

// Reads the lower ends alone, so the result is a close approximation of the weight and is compared
// with a tolerance. For a constant weight the slope is zero and x has no effect.
double value_at(const AffineMixtureWeight& w, double x) {
  return w.offset.lower + w.slope.lower * x;
}

bool holds(const Enclosure& e, double x) { return e.lower <= x && x <= e.upper; }

// Compares by value, so negative zero equals zero and a NaN end equals nothing.
bool same(const Enclosure& a, const Enclosure& b) {
  return a.lower == b.lower && a.upper == b.upper;
}

MixtureQuery position_query(Enclosure position, std::optional<double> fixed = std::nullopt) {
  // A low fixed frequency keeps level 0 alone.
  return MixtureQuery{position, {10.0, 10.0}, {10.0, 10.0}, fixed, 10.0};
}

TEST(MixturePair, OneOrTwoConstantEntries) {
  const MixturePair blend = mixture_pair(3, 4, Selector::Frame, 0.25);
  ASSERT_FALSE(blend.single());
  EXPECT_EQ(blend.entries[0].index, 3u);
  // The first weight is 1 - 0.25 and may carry rounding width, so it is tested by containment. The
  // second is the given weight itself and must be an exact point.
  EXPECT_TRUE(holds(blend.entries[0].weight.offset, 0.75));
  EXPECT_EQ(blend.entries[1].index, 4u);
  EXPECT_TRUE(same(blend.entries[1].weight.offset, Enclosure{0.25, 0.25}));
  EXPECT_EQ(blend.entries[1].weight.selector, Selector::Frame);
  struct Case {
    std::uint64_t lower, upper;
    double w;
    std::uint64_t index;
  };
  // A weight of 0 leaves the lower index alone, a weight of 1 the upper, and equal indices merge
  // whatever the weight. The single entry then has weight exactly 1, so no component with zero
  // weight is carried along.
  for (const Case& c : {Case{3, 4, 0.0, 3}, Case{3, 4, 1.0, 4}, Case{5, 5, 0.5, 5}}) {
    const MixturePair single = mixture_pair(c.lower, c.upper, Selector::Level, c.w);
    ASSERT_TRUE(single.single()) << c.w;
    EXPECT_EQ(single.entries[0].index, c.index) << c.w;
    EXPECT_TRUE(same(single.entries[0].weight.offset, Enclosure{1.0, 1.0}));
    EXPECT_EQ(single.entries[0].weight.selector, Selector::Level);
  }
  // NaN equals neither 0 nor 1, so both entries stay. The unknown weight becomes an infinite bound
  // and is not silently dropped.
  const MixturePair nan = mixture_pair(0, 1, Selector::Frame, kNotANumber);
  ASSERT_FALSE(nan.single());
  EXPECT_TRUE(std::isinf(nan.entries[1].weight.offset.upper));
}

TEST(MixtureClassification, FramesByPosition) {
  const MixtureRateBinding five = bind(5, 256, 48000.0);
  const MixtureRateBinding one = bind(1, 256, 48000.0);
  struct Frame {
    std::uint64_t index;
    double weight;  // at the query's lower position
    bool affine;
  };
  struct Case {
    const char* name;
    const MixtureRateBinding* binding;
    MixtureQuery query;
    bool classified;
    std::vector<Frame> frames;
  };
  // Five frames sit at positions 0, 0.25, 0.5, 0.75 and 1. Position 0.3 is 1.2 frames along,
  // giving frame 1 the weight 0.8 and frame 2 the weight 0.2. A moving position is refused when it
  // touches an inner frame, since the weights change slope there, while one wholly at or beyond an
  // end of the table keeps the end frame alone.
  const Case cases[] = {
      {"[0.3, 0.3] moving",
       &five,
       position_query({0.3, 0.3}),
       true,
       {{1, 0.8, true}, {2, 0.2, true}}},
      {"[0.2, 0.3] crosses 0.25", &five, position_query({0.2, 0.3}), false, {}},
      {"[0.25, 0.25] on the boundary", &five, position_query({0.25, 0.25}), false, {}},
      {"[0.55, 0.7] inside frames 2 and 3",
       &five,
       position_query({0.55, 0.7}),
       true,
       {{2, 0.8, true}, {3, 0.2, true}}},
      {"fixed 1.0", &five, position_query({1.0, 1.0}, 1.0), true, {{4, 1.0, false}}},
      {"fixed 0.3",
       &five,
       position_query({0.3, 0.3}, 0.3),
       true,
       {{1, 0.8, false}, {2, 0.2, false}}},
      {"fixed outside its interval", &five, position_query({0.3, 0.4}, 0.5), false, {}},
      {"fixed NaN", &five, position_query({0.3, 0.4}, kNotANumber), false, {}},
      {"at or below 0", &five, position_query({-0.5, 0.0}), true, {{0, 1.0, false}}},
      {"at or above 1", &five, position_query({1.0, 1.5}), true, {{4, 1.0, false}}},
      {"straddling 0", &five, position_query({-0.1, 0.1}), false, {}},
      {"straddling 1", &five, position_query({0.9, 1.1}), false, {}},
      {"one frame", &one, position_query({0.2, 0.9}), true, {{0, 1.0, false}}},
      {"one frame, fixed", &one, position_query({0.5, 0.5}, 0.5), true, {{0, 1.0, false}}},
      {"infinite position",
       &five,
       position_query({0.0, std::numeric_limits<double>::infinity()}),
       false,
       {}},
  };
  for (const Case& c : cases) {
    const auto result = classify_frame_mixture_at_position(*c.binding, c.query);
    ASSERT_EQ(result.has_value(), c.classified) << c.name;
    if (!result) continue;
    ASSERT_EQ(result->component_count, c.frames.size()) << c.name;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const MixtureComponent& component = result->components[i];
      EXPECT_EQ(component.level, 0u) << c.name;
      EXPECT_EQ(component.frame, c.frames[i].index) << c.name;
      EXPECT_EQ(component.frame_weight.selector, Selector::Frame) << c.name;
      // A nonzero slope marks a weight that depends on the position. It is evaluated at the
      // query's lower position, while a constant one holds its whole value in the offset.
      const bool affine = component.frame_weight.slope.lower != 0.0;
      EXPECT_EQ(affine, c.frames[i].affine) << c.name;
      EXPECT_NEAR(value_at(component.frame_weight, affine ? c.query.position.lower : 0.0),
                  c.frames[i].weight, 1e-12)
          << c.name;
    }
    // The flag follows the query and not the form of the weights: a moving position below 0 has a
    // constant weight and still does not count as fixed.
    EXPECT_EQ(result->fixed_position, c.query.fixed_position.has_value()) << c.name;
    // The address is compared, since the result refers to the binding it was classified with.
    EXPECT_EQ(result->binding, c.binding) << c.name;
  }
}

struct LevelCase {
  const char* name;
  MixtureQuery query;
  bool classified;
  // Levels with their weight at the query's upper frequency (or the fixed
  // one); affine weights read the signed frequency.
  std::vector<std::pair<std::uint64_t, double>> levels;
  bool affine;
};

void check_levels(const MixtureRateBinding& binding, const LevelCase& c) {
  const auto result = classify_frame_mixture_at_position(binding, c.query);
  // A refusal is an expected outcome for some cases, so the presence is compared first and the
  // remaining checks are skipped when there is no result.
  ASSERT_EQ(result.has_value(), c.classified) << c.name;
  if (!result) return;
  ASSERT_EQ(result->component_count, c.levels.size()) << c.name;
  // Affine weights are read at the upper frequency, matching the weights listed in the cases.
  const double x = c.query.fixed_frequency ? *c.query.fixed_frequency : c.query.frequency.upper;
  double sum = 0.0;
  for (std::size_t i = 0; i < c.levels.size(); ++i) {
    const MixtureComponent& component = result->components[i];
    EXPECT_EQ(component.level, c.levels[i].first) << c.name;
    EXPECT_EQ(component.level_weight.selector, Selector::Level) << c.name;
    const bool affine = component.level_weight.slope.lower != 0.0;
    EXPECT_EQ(affine, c.affine) << c.name;
    const double value = value_at(component.level_weight, affine ? x : 0.0);
    EXPECT_NEAR(value, c.levels[i].second, 1e-9) << c.name;
    sum += value;
  }
  // The level weights are shares of one signal and must sum to one. A slope error in one of the
  // two would show here as well.
  EXPECT_NEAR(sum, 1.0, 1e-9) << c.name;
}

TEST(MixtureClassification, LevelsByFrequency) {
  // N = 256 at 48 kHz: level 0 blends over [85.04, 170.08] Hz, level 1 over
  // [170.08, 342.86] Hz.
  const MixtureRateBinding binding = bind(1, 256, 48000.0);
  // The limit at this rate is 21600 Hz, which level 0 with its 127 harmonics reaches at 170.08 Hz.
  // Its blend starts at half of that, so the lower edge and the width are the same number.
  const double lower = 21600.0 / 127.0 / 2.0;
  const double width = lower;
  // At 100 Hz the share of level 1 is (100 - 85.04) / 85.04, about 0.176; at 110 Hz it is about
  // 0.294.
  const double toward = (100.0 - lower) / width;
  const double toward_110 = (110.0 - lower) / width;
  // The position is fixed at 0, so frame 0 is the one frame and the component count reflects the
  // levels alone.
  auto moving = [](double c, double d) {
    return MixtureQuery{{0.0, 0.0}, {c, d}, {c, d}, 0.0, std::nullopt};
  };
  auto fixed = [](double m, double c, double d) {
    return MixtureQuery{{0.0, 0.0}, {c, d}, {c, d}, 0.0, m};
  };
  // Bands are chosen by the magnitude of the frequency, so -100 Hz gives the weights of 100 Hz. An
  // interval holding 0 covers magnitudes from 0 up to its larger end: [-10, 60] stays below 85.04
  // Hz and is accepted, while [-10, 100] crosses that edge and is refused. Above the last band the
  // level with one harmonic remains, which is index 6.
  const LevelCase cases[] = {
      {"fixed 100 Hz", fixed(100.0, 100.0, 100.0), true, {{0, 1.0 - toward}, {1, toward}}, false},
      {"fixed -100 Hz",
       fixed(-100.0, -100.0, -100.0),
       true,
       {{0, 1.0 - toward}, {1, toward}},
       false},
      {"fixed below the blend band", fixed(50.0, 50.0, 50.0), true, {{0, 1.0}}, false},
      {"fixed outside its interval", fixed(50.0, 60.0, 70.0), false, {}, false},
      {"fixed above every band", fixed(30000.0, 30000.0, 30000.0), true, {{6, 1.0}}, false},
      {"moving inside the blend band",
       moving(100.0, 110.0),
       true,
       {{0, 1.0 - toward_110}, {1, toward_110}},
       true},
      {"moving below the blend band", moving(50.0, 60.0), true, {{0, 1.0}}, false},
      {"holding 0, below the blend band", moving(-10.0, 60.0), true, {{0, 1.0}}, false},
      {"holding 0, into the blend band", moving(-10.0, 100.0), false, {}, false},
      {"across a band edge", moving(160.0, 180.0), false, {}, false},
      {"inside level 1's band",
       moving(200.0, 210.0),
       true,
       {{1, 1.0 - (210.0 - 2.0 * lower) / (21600.0 / 63.0 - 2.0 * lower)},
        {2, (210.0 - 2.0 * lower) / (21600.0 / 63.0 - 2.0 * lower)}},
       true},
      {"infinite frequency",
       moving(100.0, std::numeric_limits<double>::infinity()),
       false,
       {},
       false},
  };
  for (const LevelCase& c : cases) check_levels(binding, c);
  // A negative moving interval reads the weights at the signed frequency.
  const auto negative = classify_frame_mixture_at_position(binding, moving(-110.0, -100.0));
  ASSERT_TRUE(negative.has_value());
  // At -110 Hz level 1 must have the same share as at 110 Hz.
  EXPECT_NEAR(value_at(negative->components[1].level_weight, -110.0), toward_110, 1e-9);
  // Level 1 gains weight as the signed frequency falls, so its slope has to be negative here.
  EXPECT_LT(negative->components[1].level_weight.slope.upper, 0.0);
}

// Each end of a moving frequency is placed by the band of its own level: a
// vibrato inside level 2's band of a 4096-sample frame at the lookup rate of
// 48 kHz blends levels 2 and 3, instead of falling to the boundary path.
TEST(MixtureClassification, VibratoInsideOneBandOfALongFrame) {
  const MixtureRateBinding binding = bind(1, 4096, 32.0 * 48000.0);
  // Eleven bands match the limits 2047, 1023, 511 and so on down to 1. Level 2 has 511 harmonics,
  // so its band ends at limit / 511 and starts where level 1's band ends, at limit / 1023.
  ASSERT_EQ(binding.bands.size(), 11u);
  const double lower = binding.limit / 1023.0;
  const double width = binding.limit / 511.0 - lower;
  // Confirms that 900 and 1000 Hz both lie inside the band, without which the expected two levels
  // would not follow.
  ASSERT_LT(lower, 900.0);
  ASSERT_GT(lower + width, 1000.0);
  const double share = (1000.0 - lower) / width;
  check_levels(
      binding,
      LevelCase{"vibrato 900..1000 Hz",
                MixtureQuery{{0.0, 0.0}, {900.0, 1000.0}, {899.0, 1001.0}, 0.0, std::nullopt},
                true,
                {{2, 1.0 - share}, {3, share}},
                true});
}

TEST(MixtureClassification, FourConstantComponentsFrameMajor) {
  const MixtureRateBinding binding = bind(5, 256, 48000.0);
  const auto result = classify_frame_mixture_at_position(
      binding, MixtureQuery{{0.3, 0.3}, {100.0, 100.0}, {100.0, 100.0}, 0.3, 100.0});
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->component_count, 4u);
  // The frame changes slowest: both levels of frame 1 come before those of frame 2. Position 0.3
  // selects frames 1 and 2, and 100 Hz selects levels 0 and 1.
  const std::pair<std::uint64_t, std::uint64_t> order[] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(result->components[i].frame, order[i].first) << i;
    EXPECT_EQ(result->components[i].level, order[i].second) << i;
    // Both controls are fixed, so no weight may depend on a moving value.
    EXPECT_TRUE(same(result->components[i].frame_weight.slope, Enclosure{0.0, 0.0})) << i;
    EXPECT_TRUE(same(result->components[i].level_weight.slope, Enclosure{0.0, 0.0})) << i;
  }
  EXPECT_TRUE(result->fixed_position);
  EXPECT_TRUE(result->fixed_frequency);
}

TEST(MixtureBoundFits, PricesEachInexactControl) {
  const MixtureRateBinding binding = bind(5, 256, 48000.0);
  // Equal in content to the first binding but a separate object. The bound refuses it, which shows
  // that the match is by identity.
  const MixtureRateBinding other = bind(5, 256, 48000.0);
  const auto moving = classify_frame_mixture_at_position(
      binding,
      MixtureQuery{{0.3, 0.31}, {100.0, 110.0}, {99.0, 111.0}, std::nullopt, std::nullopt});
  ASSERT_TRUE(moving.has_value());
  const WavetableMixtureTemplate& mixture = *binding.mixture;

  EXPECT_FALSE(mixture_bound_fits(other, *moving, 0.0, 0.0, 0.0));
  // Each error must be finite and not negative. Negative zero passes, as the last of these calls
  // shows.
  EXPECT_FALSE(mixture_bound_fits(binding, *moving, -1e-9, 0.0, 0.0));
  EXPECT_FALSE(mixture_bound_fits(binding, *moving, 0.0, kNotANumber, 0.0));
  EXPECT_FALSE(
      mixture_bound_fits(binding, *moving, 0.0, 0.0, std::numeric_limits<double>::infinity()));
  ASSERT_TRUE(mixture_bound_fits(binding, *moving, -0.0, 0.0, 0.0));

  // B = E + v a + u (4 b + rho(4)) + C(0) clamp(c / width + margin, 0, 1).
  const double a = 1e-3, b = 2e-3, c = 0.5;
  const double width = binding.bands[0].width;
  // The margin is taken over the wider frequency interval of the query, 99 to 111 Hz, and not over
  // the 100 to 110 Hz that selects the levels.
  const double margin = position_error_bound(99.0, 111.0, binding.bands[0].lower_edge, width).upper;
  // The parts are 3 x 0.001 = 0.003 for the phase, 0.5 x 4 x 0.002 = 0.004 for the position over
  // four frame steps, and 0.125 x 0.5 / 85.04, about 0.0007, for the frequency. The rho(4) term is
  // left out, so this is a floor for the bound.
  const long double expected = static_cast<long double>(mixture.rounding_bound) + 3.0L * a +
                               0.5L * (4.0L * b) +
                               0.125L * (static_cast<long double>(c) / width + margin);
  const auto bound = mixture_bound_fits(binding, *moving, a, b, c);
  ASSERT_TRUE(bound.has_value());
  EXPECT_GE(static_cast<long double>(*bound), expected);
  // The small relative slack covers the omitted term and the upward rounding, and keeps the bound
  // from being needlessly wide.
  EXPECT_LE(static_cast<long double>(*bound), expected * (1.0L + 1e-12L));
  // A larger phase error raises the bound by v a.
  const auto larger = mixture_bound_fits(binding, *moving, a + 0.25, b, c);
  ASSERT_TRUE(larger.has_value());
  // Raising the phase error by 0.25 at a slope bound of 3 must add 0.75, whatever the other terms
  // are.
  EXPECT_NEAR(*larger - *bound, 3.0 * 0.25, 1e-12);

  // Fixed controls pay nothing for their errors.
  const auto fixed = classify_frame_mixture_at_position(
      binding, MixtureQuery{{0.3, 0.3}, {100.0, 100.0}, {100.0, 100.0}, 0.3, 100.0});
  ASSERT_TRUE(fixed.has_value());
  // The position and frequency errors are huge on purpose. With both controls fixed and no phase
  // error, the result must equal the rounding bound exactly, without even an outward step.
  const auto fixed_bound = mixture_bound_fits(binding, *fixed, 0.0, 1.0, 1000.0);
  ASSERT_TRUE(fixed_bound.has_value());
  EXPECT_EQ(*fixed_bound, mixture.rounding_bound);
}

}  // namespace
}  // namespace veltrane::synth

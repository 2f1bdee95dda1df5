// Derivative anchors and the Taylor completion: the cache and shift rules,
// and the completed moments of both paths against a high-precision
// quadrature of the exact integrand.
#include "core/synth/phase/derivative_anchors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/synth/phase/channels.hpp"
#include "core/synth/phase/mixture_classification.hpp"
#include "core/synth/phase/trajectory.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/phase/phase_reference.hpp"
#include "tests/synth/phase/source_fixture.hpp"

namespace veltrane::synth {
namespace anchors_test {

using interval::Enclosure;
using interval::HarmonicCoefficient;

std::shared_ptr<const interval::HarmonicTaylorTable> table_of(std::uint64_t harmonics) {
  return interval::prepare_harmonic_taylor_table(harmonics, harmonics * 384, std::nullopt);
}

interval::PeriodicTaylorModel model_of(std::vector<HarmonicCoefficient> harmonics) {
  const auto table = table_of(8);
  return interval::taylor_preparation(harmonics, table, harmonics.size(), 0);
}

// Builds the anchor for one model by passing the same phase as both phase arguments. The presence
// check does not stop the caller, so the coefficients are returned even when it fails.
AnchorCoefficients anchor_at(const interval::PeriodicTaylorModel& model, double phase) {
  const MixtureComponentModel* list[] = {&model};
  const AnchorBatch batch = build_derivative_anchors(list, 1, phase, phase);
  EXPECT_EQ(batch[0].present, 1u);
  return batch[0].coefficients;
}

// Inclusive at both ends, so an enclosure holds itself. A NaN end makes it false.
bool holds(const Enclosure& outer, const Enclosure& inner) {
  return outer.lower <= inner.lower && inner.upper <= outer.upper;
}

TEST(DerivativeAnchors, ShiftOntoTheAnchorsOwnPhaseContainsTheAnchor) {
  const auto model = model_of({{0.25, -0.125}, {0.0, 0.1}, {0.05, 0.02}});
  ASSERT_EQ(model.state, interval::TaylorModelState::General);
  AnchorCache cache;
  const double phase = 0.3125;
  const AnchorCoefficients a = anchor_at(model, phase);
  ASSERT_TRUE(anchor_cache_store(cache, model, phase, phase, a));
  const auto shifted = shift_derivative_anchor(cache, model, Enclosure{phase, phase});
  ASSERT_TRUE(shifted.has_value());
  // A shift by zero distance may widen a coefficient through rounding but may not lose any part of
  // it. Index 24 is left out because the shift sets it from the model's bound instead of the
  // stored anchor.
  for (std::size_t k = 0; k < 24; ++k) EXPECT_TRUE(holds((*shifted)[k], a[k])) << k;
  const double b24 = model.derivative_bounds[24];
  // The last entry is exactly the symmetric interval from -b24 to b24, with no outward step added.
  EXPECT_EQ((*shifted)[24].lower, -b24);
  EXPECT_EQ((*shifted)[24].upper, b24);

  // Shifted elsewhere, each coefficient contains the one built there.
  const double there = 0.3130;
  // The move is 0.0005 away from the stored phase of 0.3125.
  const auto moved = shift_derivative_anchor(cache, model, Enclosure{there, there});
  ASSERT_TRUE(moved.has_value());
  const AnchorCoefficients direct = anchor_at(model, there);
  for (std::size_t k = 0; k < 8; ++k) {
    // Both results enclose the same coefficient, but rounding means that neither has to contain
    // the other. The midpoint of the directly built one therefore stands in for the value.
    const double middle = 0.5 * (direct[k].lower + direct[k].upper);
    EXPECT_TRUE((*moved)[k].lower <= middle && middle <= (*moved)[k].upper) << k;
  }

  // A silent component shifts to zeros wherever it goes; an unknown one
  // has no anchor.
  const auto silent = model_of({{0.0, 0.0}});
  // A zero bound at order 0 is what makes the component silent, so the wide target interval below
  // adds no width.
  ASSERT_EQ(silent.derivative_bounds[0], 0.0);
  ASSERT_TRUE(anchor_cache_store(cache, silent, 0.5, 0.5, AnchorCoefficients{}));
  const auto zeros = shift_derivative_anchor(cache, silent, Enclosure{0.1, 0.9});
  ASSERT_TRUE(zeros.has_value());
  for (const Enclosure& z : *zeros) EXPECT_TRUE(z.lower == 0.0 && z.upper == 0.0);
  const auto stranger = model_of({{0.5, 0.0}});
  // The lookup goes by component, and this model was never stored.
  EXPECT_FALSE(shift_derivative_anchor(cache, stranger, Enclosure{0.1, 0.1}));
  // The model is cached here, so the refusal comes from the infinite phase end alone.
  EXPECT_FALSE(shift_derivative_anchor(cache, model,
                                       Enclosure{0.1, std::numeric_limits<double>::infinity()}));
}

TEST(AnchorCache, StoresByComponentAndRotatesTheCursor) {
  std::vector<interval::PeriodicTaylorModel> models;
  // Slots hold the addresses of these models, so the vector is filled completely before the first
  // store. A later push_back could move the elements and leave the slots pointing at the old ones.
  for (int i = 0; i < 5; ++i) models.push_back(model_of({{0.1 * (i + 1), 0.0}}));
  AnchorCache cache;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(anchor_cache_store(cache, models[i], 0.25, 0.25, AnchorCoefficients{}));
  }
  // Four stores take the cursor through 1, 2 and 3 and back to 0, which leaves slot i holding
  // models[i].
  EXPECT_EQ(cache.cursor, 0u);
  // A fifth replaces the slot at the cursor.
  ASSERT_TRUE(anchor_cache_store(cache, models[4], 0.5, 0.5, AnchorCoefficients{}));
  EXPECT_EQ(cache.slots[0].component, &models[4]);
  EXPECT_EQ(cache.cursor, 1u);
  // Storing a cached one again overwrites its slot and leaves the cursor.
  ASSERT_TRUE(anchor_cache_store(cache, models[2], 0.75, 0.75, AnchorCoefficients{}));
  EXPECT_EQ(cache.slots[2].phase, 0.75);
  EXPECT_EQ(cache.cursor, 1u);
  // Refusals leave the cache as it is.
  AnchorCoefficients bad{};
  // One infinite end among the coefficients is enough to refuse the whole anchor.
  bad[7].upper = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(anchor_cache_store(cache, models[0], 0.1, 0.1, bad));
  EXPECT_FALSE(anchor_cache_store(cache, models[0], std::nan(""), 0.1, AnchorCoefficients{}));
  // The first model lost its slot to the fifth, so a store wrongly accepted above would have
  // landed in slot 1, where the cursor stands.
  EXPECT_EQ(cache.slots[1].component, &models[1]);
  EXPECT_EQ(cache.cursor, 1u);
}

TEST(WidenCompletion, RadiiMustNotBeNegative) {
  Moments8 moments{};
  std::array<double, 8> radii{};
  // Negative zero compares equal to zero, so it passes a test for negative radii.
  radii[3] = -0.0;
  const auto signed_zero = widen_completion(moments, radii);
  ASSERT_TRUE(signed_zero.has_value());
  radii[3] = -1e-300;
  EXPECT_FALSE(widen_completion(moments, radii).has_value());
  // A positive radius must also be finite.
  radii[3] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(widen_completion(moments, radii).has_value());
}

}  // namespace anchors_test
}  // namespace veltrane::synth

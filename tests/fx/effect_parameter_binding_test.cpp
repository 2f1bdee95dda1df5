/*
 * Checks limits that depend on another parameter: a lower edge has to stay a fixed ratio below its
 * upper edge. The first two tests call the resolving functions directly, and the later ones go
 * through a one-effect document to see the same rule lower the maximum a parameter is bound with.
 * They also separate a target that does not exist from a sample rate that is refused.
 */
#include "core/fx/graph/effect_parameter_binding.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/fx/kernels/crossovers.hpp"
#include "core/fx/plans/detection_range.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

EffectDocument one_node(EffectKindId kind, EffectParameters parameters) {
  // The output names node 1 before that node exists; the push_back below completes the document.
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  doc.nodes.push_back({1, effect_kind(kind), std::move(parameters), {{0, 1.0}}});
  return doc;
}

TEST(MultibandCrossovers, ClampBothEdgesAndKeepASixthOfAnOctave) {
  struct Case {
    float rate;
    double low, high;
    double expected_low, expected_high;
  };
  // NaN edges fall back to 180 and 2800. Crossed edges keep the upper one and lower the other:
  // 4000 / 1.1225 is about 3564. The upper edge stops at 0.45 of the rate, 7200 at 16 kHz, and at
  // 20000 when the rate is NaN.
  const Case cases[] = {
      {48000, 180, 2800, 180, 2800},
      {48000, NAN, NAN, 180, 2800},
      {48000, 5000, 4000, 4000 / 1.122462048309373, 4000},
      {48000, 10, 50, 30, 80},
      {16000, 180, 19000, 180, 7200},
      {NAN, 180, 30000, 180, 20000},
  };
  for (const Case& c : cases) {
    const auto [low, high] = multiband_resolve_crossovers(c.rate, c.low, c.high);
    EXPECT_EQ(low, c.expected_low) << c.low << " " << c.high;
    EXPECT_EQ(high, c.expected_high) << c.low << " " << c.high;
  }
}

TEST(ResonanceRange, KeepsAHalfStepBelowTheUpperEdge) {
  EXPECT_EQ(resonance_resolve_range(48000, 1400, 5800), (std::pair<double, double>{1400, 5800}));
  EXPECT_EQ(resonance_resolve_range(48000, 9000, 600).first, 600 / 1.059463094359);
  // The top follows the rate: 0.42 x 20000 = 8400.
  EXPECT_EQ(resonance_resolve_range(20000, 90, 20000).second, 8400);
}

TEST(ResolveEffectParameterBinding, DependentRangesLowerTheMaximum) {
  struct Case {
    const char* name;
    EffectKindId kind;
    EffectParameters parameters;
    P key;
    double maximum;
  };
  // At 220 Hz the ratio gives about 207.65, below the row's own maximum of 210, so the ratio wins.
  // With the default upper limit the ratio leaves more room and 210 stands.
  const Case cases[] = {
      {"tracking low below a 220 Hz upper limit",
       EffectKindId::OctaveSynth,
       {{P::TrackingHighHz, 220}},
       P::TrackingLowHz,
       220 / 1.059463094359},
      {"tracking low keeps its own maximum under the default limit",
       EffectKindId::OctaveSynth,
       {},
       P::TrackingLowHz,
       210},
      {"low crossover under a 1 kHz high crossover",
       EffectKindId::MultibandCompressor,
       {{P::HighCrossoverHz, 1000}},
       P::LowCrossoverHz,
       1000 / 1.122462048309373},
      {"detection low under 600 Hz",
       EffectKindId::ResonanceSuppressor,
       {{P::ResonanceHighHz, 600}, {P::ResonanceLowHz, 2000}},
       P::ResonanceLowHz,
       600 / 1.059463094359},
  };
  for (const Case& c : cases) {
    auto bound = resolve_effect_parameter_binding(one_node(c.kind, c.parameters), 1, c.key, 48000);
    ASSERT_TRUE(bound.has_value()) << c.name;
    // The outer result reports errors and the inner one whether the target exists, so both are
    // checked before the double dereference.
    ASSERT_TRUE(bound->has_value()) << c.name;
    EXPECT_NEAR((*bound)->maximum, c.maximum, 1e-9) << c.name;
    // The suppressor case asks for 2000 Hz against a maximum near 566, so the value has to be
    // clamped to the lowered maximum.
    EXPECT_LE((*bound)->effective, (*bound)->maximum) << c.name;
  }
}

TEST(ResolveEffectParameterBinding, UnknownTargetsAndBadRates) {
  const EffectDocument doc = one_node(EffectKindId::Gain, {{P::Level, 0.5}});
  auto level = resolve_effect_parameter_binding(doc, 1, P::Level, 48000);
  ASSERT_TRUE(level.has_value() && level->has_value());
  EXPECT_EQ((*level)->effective, 0.5);
  // A missing node, or a parameter the node's kind lacks, is a success with no binding. Only the
  // bad rate below is an error.
  EXPECT_FALSE(resolve_effect_parameter_binding(doc, 9, P::Level, 48000)->has_value());
  EXPECT_FALSE(resolve_effect_parameter_binding(doc, 1, P::Width, 48000)->has_value());
  auto slow = resolve_effect_parameter_binding(doc, 1, P::Level, 1000);
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().kind(), EffectGraphError::Kind::InvalidSampleRate);
}

}  // namespace
}  // namespace veltrane::fx

// The dynamics and equalisation kinds inside running graphs: the expander's
// latency against a direct path, detector states continuing through
// replacements, mix 0, and live edits, reset and quiescence without
// allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

// Puts the kind under test at node 1, between the input and the output, with a gain of 1.0 on its
// edge. The tests find its unit and parameter states at nodes[1]; settings holds just the values a
// test wants to set.
EffectDocument single_dynamics_document(const EffectKind& kind, EffectParameters settings) {
  return {
      18,
      {{0, effect_kind(EffectKindId::Input), {}, {}}, {1, kind, std::move(settings), {{0, 1.0}}}},
      1};
}

// Goes through both stages, compile at 48 kHz and build, and reports the error text of whichever
// fails. EXPECT is used because the fatal ASSERT macros need a function that returns void.
EffectGraphRuntime build_dynamics_runtime(const EffectDocument& doc) {
  auto compiled = compile_effect_graph_for_runtime(doc, 48000);
  EXPECT_TRUE(compiled.has_value()) << fmt_effect_graph_error(compiled.error());
  auto runtime = build_effect_graph_runtime(std::move(*compiled));
  EXPECT_TRUE(runtime.has_value()) << fmt_effect_graph_error(runtime.error());
  return std::move(*runtime);
}

// The lookahead is part of the kind and not a parameter, so changing it means building another
// graph and not a live edit.
EffectKind expander_kind(ExpanderLookahead lookahead) {
  return EffectKind{ExpanderKind{lookahead}};
}

// Two sines, near 237 Hz and 3.3 kHz at 48 kHz, starting from 0 and staying within 0.8. Depending
// on n alone, it can be continued or shifted by choosing the frame number.
float dynamics_runtime_tone(int n) {
  return static_cast<float>(0.6 * std::sin(n * 0.031) + 0.2 * std::sin(n * 0.43));
}

TEST(DynamicsRuntime, ExpanderLatencyMatchesWhatArrives) {
  const struct {
    ExpanderLookahead lookahead;
    // At 48 kHz, 96, 240 and 480 frames are 2, 5 and 10 ms.
    std::uint64_t frames;
  } cases[] = {{ExpanderLookahead::Off, 0},
               {ExpanderLookahead::Short, 96},
               {ExpanderLookahead::Medium, 240},
               {ExpanderLookahead::Long, 480}};
  for (const auto& c : cases) {
    // Input, then the expander (ratio 1: no attenuation), and a mixer that
    // also takes the input directly.
    const EffectDocument doc{18,
                             {{0, effect_kind(EffectKindId::Input), {}, {}},
                              {1, expander_kind(c.lookahead), {{P::Ratio, 1}}, {{0, 1.0}}},
                              {2, effect_kind(EffectKindId::Mixer), {}, {{1, 1.0}, {0, 1.0}}}},
                             2};
    EffectGraphRuntime runtime = build_dynamics_runtime(doc);
    EXPECT_EQ(runtime.output_latency, c.frames);
    std::vector<float> out;
    // Runs ten frames past the expected arrival, so a late second copy of the impulse would also
    // be seen.
    for (std::uint64_t n = 0; n <= c.frames + 10; ++n) {
      out.push_back(effect_graph_process_frame(runtime, n == 0 ? 0.25f : 0.0f, 0.0f)[0]);
    }
    for (std::uint64_t n = 0; n < out.size(); ++n) {
      // Both paths arrive together, after the lookahead.
      EXPECT_EQ(out[n], n == c.frames ? 0.5f : 0.0f) << c.frames << " frame " << n;
    }
  }
}

TEST(DynamicsRuntime, FootprintCountsTheLookaheadBuffer) {
  // A graph with nothing but the input, against which the expander without lookahead is measured
  // at the end.
  const EffectDocument bare{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 0};
  const storage::StorageSize base = compile_effect_graph_for_runtime(bare, 48000)->footprint;
  const EffectDocument off = single_dynamics_document(expander_kind(ExpanderLookahead::Off), {});
  const storage::StorageSize without = compile_effect_graph_for_runtime(off, 48000)->footprint;
  const struct {
    ExpanderLookahead lookahead;
    // Every size is 16 bytes per lookahead frame: 96 * 16 = 1536, 240 * 16 = 3840 and 480 * 16 =
    // 7680.
    std::uint64_t bytes;
  } cases[] = {{ExpanderLookahead::Short, 1536},
               {ExpanderLookahead::Medium, 3840},
               {ExpanderLookahead::Long, 7680}};
  for (const auto& c : cases) {
    const storage::StorageSize with =
        compile_effect_graph_for_runtime(single_dynamics_document(expander_kind(c.lookahead), {}),
                                         48000)
            ->footprint;
    // Both graphs contain the same expander node and differ in the lookahead alone, so the
    // difference is the buffer, held in one allocation.
    EXPECT_EQ(with.bytes - without.bytes, c.bytes);
    EXPECT_EQ(with.allocations - without.allocations, 1u);
  }
  EXPECT_GT(without.bytes, base.bytes);
}

TEST(DynamicsRuntime, CompressorReductionContinuesAcrossAThresholdChange) {
  const auto doc = [](double threshold) {
    return single_dynamics_document(effect_kind(EffectKindId::Compressor),
                                    {{P::ThresholdDb, threshold}});
  };
  EffectGraphRuntime running = build_dynamics_runtime(doc(-20));
  int n = 0;
  // 9600 frames are 0.2 s, time for the reduction to build up. The counter stays outside the loop
  // so that the replacement gets the next frame of the tone.
  for (; n < 9600; ++n) effect_graph_process_frame(running, dynamics_runtime_tone(n), 0.3f);
  const double reduction = std::get<CompressorUnit>(running.nodes[1].unit).core.linked.reduction_db;
  // A precondition of the test: the reduction has to be well away from 0, or a restart could not
  // be told from a continuation by the 0.1 dB tolerance below.
  ASSERT_LT(reduction, -3);
  EffectGraphRuntime replacement = build_dynamics_runtime(doc(-30));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  effect_graph_process_frame(replacement, dynamics_runtime_tone(n), 0.3f);
  const CompressorUnit& unit = std::get<CompressorUnit>(replacement.nodes[1].unit);
  // The settings come from the new document while the detector state comes from the old unit; the
  // transfer must not bring the old threshold of -20 along.
  EXPECT_EQ(unit.core.linked.settings.threshold_db, -30.0f);
  EXPECT_NEAR(unit.core.linked.reduction_db, reduction, 0.1) << "no restart from 0";
}

TEST(DynamicsRuntime, ExpanderKeepsItsLookaheadUnlessTheLookaheadChanges) {
  const auto doc = [](ExpanderLookahead lookahead, double threshold) {
    return single_dynamics_document(expander_kind(lookahead), {{P::ThresholdDb, threshold}});
  };
  EffectGraphRuntime running = build_dynamics_runtime(doc(ExpanderLookahead::Short, -40));
  // Fills 50 of the 96 frames of the delay, so none of this input has reached the output yet.
  for (int n = 0; n < 50; ++n) effect_graph_process_frame(running, 0.5f, 0.5f);
  EffectGraphRuntime same = build_dynamics_runtime(doc(ExpanderLookahead::Short, -50));
  ASSERT_TRUE(effect_runtime_transfer_state(same, running));
  // Four non-zero values are counted per frame, 50 * 4 = 200, and the position stands after the 50
  // frames written. Both must arrive unchanged although the threshold differs.
  EXPECT_EQ(std::get<Expander>(same.nodes[1].unit).lookahead.non_zero, 200u);
  EXPECT_EQ(std::get<Expander>(same.nodes[1].unit).lookahead.position, 50u);
  // The buffered input keeps coming out after the hand-over.
  for (int n = 0; n < 46; ++n) effect_graph_process_frame(same, 0.0f, 0.0f);
  // After 50 + 46 = 96 frames the first buffered 0.5 is due. The check is for non-zero because the
  // expander may attenuate it; with an empty buffer this frame would be silent.
  EXPECT_NE(effect_graph_process_frame(same, 0.0f, 0.0f)[0], 0.0f);

  // The source still has 49 loud frames waiting, but a buffer of another length cannot continue
  // from them, so the longer expander has to start empty and quiescent.
  EffectGraphRuntime longer = build_dynamics_runtime(doc(ExpanderLookahead::Long, -40));
  (void)effect_runtime_transfer_state(longer, same);
  EXPECT_EQ(std::get<Expander>(longer.nodes[1].unit).lookahead.non_zero, 0u);
  EXPECT_TRUE(effect_runtime_is_quiescent(longer));
}

// One row of the table shared by the mix test and the live-edit test; the name goes into their
// failure messages.
struct DynamicsKindCase {
  const char* name;
  EffectKind kind;
  EffectParameters settings;
};

// Settings left empty mean the defaults. The linked bus entry switches its compressor on so that
// the tests run with it working, and the expander uses Medium, whose 240 frames the mix test
// counts on.
std::vector<DynamicsKindCase> dynamics_kinds() {
  return {
      {"equalizer", EffectKind{EqualizerKind{EqualizerMode::Peak}}, {{P::GainDb, 6}}},
      {"linked_bus_dynamics",
       effect_kind(EffectKindId::LinkedBusDynamics),
       {{P::CompressorEnabled, 1}}},
      {"compressor", effect_kind(EffectKindId::Compressor), {{P::LowCutHz, 100}}},
      {"de_esser", effect_kind(EffectKindId::DeEsser), {}},
      {"transient_shaper", effect_kind(EffectKindId::TransientShaper), {}},
      {"dynamic_equalizer", effect_kind(EffectKindId::DynamicEqualizer), {}},
      {"expander", expander_kind(ExpanderLookahead::Medium), {}},
      {"envelope_filter", effect_kind(EffectKindId::EnvelopeFilter), {}},
  };
}

TEST(DynamicsRuntime, MixZeroPassesTheInputBitForBit) {
  for (const DynamicsKindCase& c : dynamics_kinds()) {
    const std::uint8_t id = static_cast<std::uint8_t>(c.kind.id());
    if (c.kind.id() == EffectKindId::Equalizer || c.kind.id() == EffectKindId::LinkedBusDynamics ||
        c.kind.id() == EffectKindId::DynamicEqualizer) {
      continue;  // no dry/wet
    }
    // A copy, because the table entry is const and mix 0 is added on top of its own settings.
    EffectParameters settings = c.settings;
    settings[P::Mix] = 0;
    const bool delayed = c.kind.id() == EffectKindId::Expander;
    EffectGraphRuntime runtime = build_dynamics_runtime(single_dynamics_document(c.kind, settings));
    std::vector<float> in;
    for (int n = 0; n < 4800; ++n) {
      in.push_back(dynamics_runtime_tone(n));
      const StereoFrame out = effect_graph_process_frame(runtime, in.back(), -in.back());
      // With mix 0 the expander still delays the dry signal by its lookahead: silence for frames 0
      // to 239, then in[0] at frame 240.
      const float expected = delayed ? (n >= 240 ? in[n - 240] : 0.0f) : in.back();
      // The id is printed through int because a std::uint8_t would be streamed as a character.
      ASSERT_EQ(out[0], expected) << c.name << " " << int(id) << " frame " << n;
      // The right channel carries the negated input, so swapped channels would fail. During the
      // expander's initial silence the expected value is -0.0, which == treats as equal to 0.0.
      ASSERT_EQ(out[1], -expected) << c.name << " frame " << n;
    }
  }
}

TEST(DynamicsRuntime, LiveEditsResetAndQuiescenceWithoutAllocation) {
  for (const DynamicsKindCase& c : dynamics_kinds()) {
    EffectGraphRuntime runtime =
        build_dynamics_runtime(single_dynamics_document(c.kind, c.settings));
    {
      test::RealTimeScope real_time;
      for (int n = 0; n < 2000; ++n) {
        effect_graph_process_frame(runtime, dynamics_runtime_tone(n), dynamics_runtime_tone(n + 7));
      }
      // Walks the unit's own parameter states while editing them, which depends on the edit
      // changing a state in place and not resizing the container.
      for (const EffectParameterState& state : runtime.nodes[1].parameters) {
        // The midpoint lies within the range of any descriptor, so the edit must be accepted; a
        // range of 0 to 1 gives 0.5, for example.
        const double middle = 0.5 * (state.descriptor.minimum + state.descriptor.maximum);
        EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, state.descriptor.key, middle));
      }
      for (int n = 0; n < 2000; ++n) {
        effect_graph_process_frame(runtime, dynamics_runtime_tone(n), dynamics_runtime_tone(n + 7));
      }
      effect_runtime_reset(runtime);
      EXPECT_TRUE(effect_runtime_is_quiescent(runtime)) << c.name;
      // Silence in, silence out: nothing rings after the reset.
      for (int n = 0; n < 256; ++n) {
        const StereoFrame out = effect_graph_process_frame(runtime, 0.0f, 0.0f);
        ASSERT_EQ(out[0], 0.0f) << c.name;
      }
      // Processing silence must leave the unit quiescent and not just the reset itself.
      EXPECT_TRUE(effect_runtime_is_quiescent(runtime)) << c.name;
    }
  }
}

TEST(DynamicsRuntime, AShortValueSliceEndsTheProgramWithTheKindsText) {
  // Five values are too few for each constructor below. The span does not own them, so the vector
  // has to outlive the calls.
  const std::vector<double> short_slice(5, 0.0);
  const std::span<const double> values(short_slice);
  const struct {
    const char* text;
    // Wrapped in a function so that the constructor runs inside the matcher, where its error can
    // be caught, and not while the table is being set up.
    std::function<void()> build;
  } cases[] = {
      {"compressor parameter slice", [&] { (void)compressor_unit_new(48000, values); }},
      {"linked bus dynamics parameter slice",
       [&] { (void)build_linked_bus_dynamics(48000, values); }},
      {"expander descriptor shape",
       [&] { (void)expander_new(48000, LookaheadLength::Off, values); }},
      {"de-esser descriptor shape", [&] { (void)de_esser_new(48000, values); }},
      {"transient shaper descriptor shape", [&] { (void)transient_shaper_new(48000, values); }},
      {"dynamic EQ descriptor shape", [&] { (void)dynamic_equalizer_new(48000, values); }},
      {"envelope filter descriptor shape", [&] { (void)envelope_filter_new(48000, values); }},
  };
  for (const auto& c : cases) EXPECT_THAT(c.build, test::ThrowsInternalError(c.text));
}

}  // namespace
}  // namespace veltrane::fx

// The reverb and modulation kinds inside a running graph: mix 0, reset,
// tails and live edits without allocation; replacements that keep a tail and
// pass instant edits on; the plate's footprint; a room planned for another
// rate refusing the hand-over.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/runtime/bindings/all_kinds.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

// The kind under test is node 1 in every graph of these tests, which is where they look for its
// unit, layout and parameters.
EffectDocument space_document(const EffectKind& kind, EffectParameters values) {
  return {18,
          {{0, effect_kind(EffectKindId::Input), {}, {}}, {1, kind, std::move(values), {{0, 1.0}}}},
          1};
}

// The tests count frames for 48000 Hz, and only the hand-over test asks for another rate. Both
// steps use EXPECT because the function has to return a runtime.
EffectGraphRuntime build_space_runtime(const EffectDocument& doc, float rate = 48000) {
  auto compiled = compile_effect_graph_for_runtime(doc, rate);
  EXPECT_TRUE(compiled.has_value()) << fmt_effect_graph_error(compiled.error());
  auto runtime = build_effect_graph_runtime(std::move(*compiled));
  EXPECT_TRUE(runtime.has_value()) << fmt_effect_graph_error(runtime.error());
  return std::move(*runtime);
}

// One row of the table that the mix and the allocation tests walk through. The name appears in
// their failure messages to tell which kind broke.
struct SpaceKind {
  const char* name;
  EffectKind kind;
  // A live edit to make while running.
  P edited;
  double edited_value;
};

// A kind added here must accept a Mix parameter as well as its own edited one, since the
// bit-for-bit test sets Mix to 0 on each row. The phaser is written out as PhaserKind because its
// stage count is part of the kind, while the stereo phaser takes its stages as a parameter that
// can change live.
const SpaceKind kSpaceKinds[] = {
    {"reverb", effect_kind(EffectKindId::Reverb), P::Damping, 0.9},
    {"room_reverb", effect_kind(EffectKindId::RoomReverb), P::DecaySeconds, 1},
    {"acoustic_room", effect_kind(EffectKindId::AcousticRoom), P::DuckDb, 10},
    {"stereo_tremolo", effect_kind(EffectKindId::StereoTremolo), P::LfoRateHz, 7},
    {"auto_pan", effect_kind(EffectKindId::AutoPan), P::Pan, 0.4},
    {"phaser", EffectKind{PhaserKind{8}}, P::Depth, 0.3},
    {"stereo_phaser", effect_kind(EffectKindId::StereoPhaser), P::PhaserStages, 3},
    {"harmonic_tremolo", effect_kind(EffectKindId::HarmonicTremolo), P::TremoloDivision, 4},
};

// A linear congruential generator whose unsigned arithmetic wraps at 2^32, so a seed gives the
// same noise on every run. The top 24 bits, which a float holds exactly, are scaled to 0..1 and
// shifted, giving values from -0.5 up to but not including 0.5. A seed of 0 becomes 1013904223,
// whose top bits are 3960563, and the result is about -0.264.
float space_noise(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
}

// Comparing bits also tells -0.0 from 0.0, which == would accept as equal. Mix is 0 from the
// start, so no glide from another mix is involved and the very first frame must already match.
TEST(SpaceKindsRuntime, MixZeroReturnsTheInputBitForBit) {
  for (const SpaceKind& k : kSpaceKinds) {
    EffectGraphRuntime runtime = build_space_runtime(space_document(k.kind, {{P::Mix, 0}}));
    std::uint32_t seed = 11;
    for (int n = 0; n < 6000; ++n) {
      const float l = space_noise(seed);
      const float r = space_noise(seed);
      const StereoFrame out = effect_graph_process_frame(runtime, l, r);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(l)) << k.name;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[1]), std::bit_cast<std::uint32_t>(r)) << k.name;
    }
  }
}

TEST(SpaceKindsRuntime, EditsResetAndTailsRunWithoutAllocating) {
  for (const SpaceKind& k : kSpaceKinds) {
    EffectGraphRuntime runtime = build_space_runtime(space_document(k.kind, {}));
    // The results are kept in plain variables and checked after the scope has closed, because a
    // failing expectation builds its message on the heap.
    bool quiescent_after_reset = false;
    bool quiescent_after_tail = false;
    int tail_frames = 0;
    {
      veltrane::test::RealTimeScope real_time;
      std::uint32_t seed = 5;
      for (int n = 0; n < 4800; ++n) {
        effect_graph_process_frame(runtime, space_noise(seed), space_noise(seed));
      }
      effect_runtime_set_parameter(runtime, 1, k.edited, k.edited_value);
      for (int n = 0; n < 4800; ++n) {
        effect_graph_process_frame(runtime, space_noise(seed), space_noise(seed));
      }
      effect_runtime_reset(runtime);
      quiescent_after_reset = effect_runtime_is_quiescent(runtime);
      // The reset has just emptied the unit, so noise is played again. Without it the loop below
      // would end at once and no tail would be measured.
      for (int n = 0; n < 4800; ++n) {
        effect_graph_process_frame(runtime, space_noise(seed), space_noise(seed));
      }
      // The limit is 90 seconds, 4320000 frames, so a tail that never dies ends the loop instead
      // of hanging the test. The flag read afterwards is then false, and the message gives the
      // frame count.
      while (!effect_runtime_is_quiescent(runtime) && tail_frames < 48000 * 90) {
        effect_graph_process_frame(runtime, 0, 0);
        ++tail_frames;
      }
      quiescent_after_tail = effect_runtime_is_quiescent(runtime);
    }
    EXPECT_TRUE(quiescent_after_reset) << k.name;
    EXPECT_TRUE(quiescent_after_tail) << k.name << " after " << tail_frames;
  }
}

// As the graphs differ only in node 1, subtracting the gain graph leaves the plate's own storage:
// one allocation for each of its 17 lines. The extra parameter states add bytes but no allocation.
TEST(SpaceKindsRuntime, PlateFootprintIsItsSeventeenLines) {
  auto plate = compile_effect_graph_for_runtime(
      space_document(effect_kind(EffectKindId::Reverb), {}), 48000);
  auto gain =
      compile_effect_graph_for_runtime(space_document(effect_kind(EffectKindId::Gain), {}), 48000);
  ASSERT_TRUE(plate.has_value());
  ASSERT_TRUE(gain.has_value());
  const std::uint64_t parameters =
      (plate->nodes[1].parameters.size() - gain->nodes[1].parameters.size()) *
      sizeof(EffectParameterState);
  EXPECT_EQ(plate->footprint.bytes - gain->footprint.bytes, 113388u + parameters);
  EXPECT_EQ(plate->footprint.allocations - gain->footprint.allocations, 17u);
}

// std::get throws if node 1 holds another unit. The reference points into the runtime, so it must
// not outlive it.
const PlateReverb& plate_of(const EffectGraphRuntime& runtime) {
  return std::get<PlateReverb>(runtime.nodes[1].unit);
}

TEST(SpaceKindsRuntime, PlateDecayEditByReplacementKeepsTheTail) {
  const EffectKind plate = effect_kind(EffectKindId::Reverb);
  // With Mix at 1 the output carries no dry signal, so what is heard after the impulse is the
  // plate alone.
  EffectGraphRuntime running = build_space_runtime(space_document(plate, {{P::Mix, 1}}));
  effect_graph_process_frame(running, 1, 1);
  for (int n = 0; n < 6000; ++n) effect_graph_process_frame(running, 0, 0);
  EffectGraphRuntime replacement =
      build_space_runtime(space_document(plate, {{P::Mix, 1}, {P::Decay, 0.5}}));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  // The replacement is fed only zeros and has never had any other input, so energy at its output
  // can only come from the state it took over.
  double energy = 0;
  // 4800 frames are 100 ms, ten times the smoother's 10 ms, which leaves the decay well within the
  // 1e-3 allowed below.
  for (int n = 0; n < 4800; ++n) {
    const StereoFrame out = effect_graph_process_frame(replacement, 0, 0);
    energy += out[0] * out[0] + out[1] * out[1];
  }
  EXPECT_GT(energy, 1e-4);
  // The decay glides to its new value with its 10 ms smoother.
  EXPECT_NEAR(plate_of(replacement).decay, 0.5, 1e-3);
}

// A hand-over brings in state from a unit that ran with other settings. The replacement's own
// settings must win over it by the end of the first frame, so one frame is processed before the
// fields are read.
TEST(SpaceKindsRuntime, InstantEditsByReplacementTakeEffect) {
  const EffectKind plate = effect_kind(EffectKindId::Reverb);
  EffectGraphRuntime running = build_space_runtime(space_document(plate, {}));
  for (int n = 0; n < 100; ++n) effect_graph_process_frame(running, 0.5f, 0.5f);
  EffectGraphRuntime replacement = build_space_runtime(space_document(
      plate, {{P::Diffusion, 0.25}, {P::TankDiffusion, 0.5}, {P::LowCutHz, 300}, {P::Width, 0.5}}));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  effect_graph_process_frame(replacement, 0, 0);
  const PlateReverb& unit = plate_of(replacement);
  // The targets are compared, not the current values: the unit may still be gliding, but it must
  // already be heading for the new setting. For the low cut, a target amount of 1 means that the
  // 300 Hz section is switched on.
  EXPECT_EQ(unit.input_diffusion.target, 0.25);
  EXPECT_EQ(unit.tank_diffusion.target, 0.5);
  EXPECT_EQ(unit.wet.filters.low_cut.amount_target, 1.0);
  EXPECT_EQ(unit.wet.width_target, 0.5);

  const EffectKind phaser = EffectKind{PhaserKind{6}};
  EffectGraphRuntime running_phaser = build_space_runtime(space_document(phaser, {}));
  for (int n = 0; n < 100; ++n) effect_graph_process_frame(running_phaser, 0.5f, 0.5f);
  EffectGraphRuntime replacement_phaser = build_space_runtime(space_document(
      phaser, {{P::LfoRateHz, 2}, {P::Depth, 0.1}, {P::Feedback, -0.2}, {P::Mix, 0.9}}));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement_phaser, running_phaser));
  effect_graph_process_frame(replacement_phaser, 0, 0);
  const PhaserUnit& swept = std::get<PhaserUnit>(replacement_phaser.nodes[1].unit);
  // The comparisons are exact, so after a single frame each channel must have the new values
  // themselves and not a point on the way to them.
  for (const PhaserChannel& channel : swept.channels) {
    EXPECT_EQ(channel.rate, 2);
    EXPECT_EQ(channel.depth, 0.1);
    EXPECT_EQ(channel.feedback, -0.2);
    EXPECT_EQ(channel.mix, 0.9);
  }
  // The old phaser had run on a constant 0.5 and the new one has only seen a zero frame, so what
  // still sounds in it was handed over along with the settings.
  EXPECT_FALSE(phaser_is_silent(swept));
}

// Both kinds run on the same RoomReverb unit, which is why one std::get serves both passes of the
// loop.
TEST(SpaceKindsRuntime, RoomsHandOverOnlyAtTheirOwnRate) {
  for (const EffectKindId id : {EffectKindId::RoomReverb, EffectKindId::AcousticRoom}) {
    const EffectDocument doc = space_document(effect_kind(id), {});
    EffectGraphRuntime running = build_space_runtime(doc);
    for (int n = 0; n < 100; ++n) effect_graph_process_frame(running, 0.5f, 0.5f);
    EffectGraphRuntime same = build_space_runtime(doc);
    EXPECT_TRUE(effect_runtime_transfer_state(same, running));
    // The receiver must end up with its delay lines in place, not with an empty tank.
    EXPECT_FALSE(std::get<RoomReverb>(same.nodes[1].unit).tank[0].items.empty());
    // The document is the same, so the rate is the only reason left to refuse. The refusal is
    // checked at three levels: the query for the whole runtime, the transfer itself, and the
    // unit's own comparison with a layout.
    EffectGraphRuntime other_rate = build_space_runtime(doc, 44100);
    EXPECT_FALSE(effect_runtimes_transfer_compatible(other_rate, same));
    EXPECT_FALSE(effect_runtime_transfer_state(other_rate, same));
    // The unit itself refuses a layout planned for another rate.
    EXPECT_FALSE(
        effect_kind_operations(id).matches_layout(same.nodes[1].unit, other_rate.nodes[1].layout));
  }
}

TEST(SpaceKindsRuntime, HarmonicTremoloDivisionsReachTheUnitInBeats) {
  // Indexed by the parameter's value. The thirds are written as divisions so that they round to
  // the same doubles as in the code under test, as the comparisons are exact.
  const double beats[] = {0, 1, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25};
  for (int index = 0; index < 8; ++index) {
    EXPECT_EQ(tremolo_division_beats(index), beats[index]) << index;
    EffectGraphRuntime runtime = build_space_runtime(space_document(
        effect_kind(EffectKindId::HarmonicTremolo), {{P::TremoloDivision, double(index)}}));
    // The free function was checked above; this reads the built unit, to show that the index,
    // passed as a double parameter, arrives there converted to beats.
    EXPECT_EQ(std::get<HarmonicTremolo>(runtime.nodes[1].unit).division_beats, beats[index]);
  }
  // Validation keeps the index within 0..7; past it is an internal error.
  EXPECT_THAT([] { tremolo_division_beats(8); },
              veltrane::test::ThrowsInternalError("harmonic tremolo division"));
}

}  // namespace
}  // namespace veltrane::fx

// The octave synth inside a running graph: its footprint block, a
// replacement that keeps the lock, and live edits without allocation.
#include <gtest/gtest.h>

#include <cmath>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

// Input feeding the octave synth as node 1, with one level as the only override, so two documents
// built from it differ in that value alone.
EffectDocument octave_runtime_document(double down_one) {
  return {18,
          {{0, effect_kind(EffectKindId::Input), {}, {}},
           {1, effect_kind(EffectKindId::OctaveSynth), {{P::OctaveDownOne, down_one}}, {{0, 1.0}}}},
          1};
}

// Kept apart from the build step because the footprint test reads the compiled graph, which
// building consumes by move.
CompiledEffectGraph compile_octave_runtime(double down_one) {
  auto compiled = compile_effect_graph_for_runtime(octave_runtime_document(down_one), 48000);
  EXPECT_TRUE(compiled.has_value()) << fmt_effect_graph_error(compiled.error());
  return std::move(*compiled);
}

EffectGraphRuntime build_octave_runtime(double down_one) {
  auto runtime = build_effect_graph_runtime(compile_octave_runtime(down_one));
  EXPECT_TRUE(runtime.has_value()) << fmt_effect_graph_error(runtime.error());
  return std::move(*runtime);
}

// A 110 Hz sine at half scale; one period is about 436.4 frames.
float octave_runtime_tone(int n) {
  return static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * 110 * n / 48000.0));
}

TEST(OctaveRuntime, FootprintCountsTheDetectorBlock) {
  const CompiledEffectGraph compiled = compile_octave_runtime(0.55);
  EffectDocument gain_only = octave_runtime_document(0.55);
  // Swapping only node 1 keeps the graph's shape, so whatever the two graphs share cancels in the
  // subtraction below.
  gain_only.nodes[1] = {1, effect_kind(EffectKindId::Gain), {}, {{0, 1.0}}};
  auto gain = compile_effect_graph_for_runtime(gain_only, 48000);
  ASSERT_TRUE(gain.has_value());
  // The octave node holds fifteen parameter states against the gain's own.
  const std::uint64_t parameters =
      (compiled.nodes[1].parameters.size() - gain->nodes[1].parameters.size()) *
      sizeof(EffectParameterState);
  // The difference must be exactly the detector block plus the extra parameter states. The
  // arithmetic is unsigned, so it relies on the octave node having the larger share of both.
  EXPECT_EQ(compiled.footprint.bytes - gain->footprint.bytes, kOctaveDetectorBytes + parameters);
  EXPECT_EQ(compiled.footprint.allocations, gain->footprint.allocations + 1);
}

TEST(OctaveRuntime, ReplacementKeepsTheLock) {
  EffectGraphRuntime running = build_octave_runtime(0.55);
  int n = 0;
  // Half a second, or 55 periods of the tone, for the detector to settle.
  for (; n < 24000; ++n) effect_graph_process_frame(running, octave_runtime_tone(n), 0);
  const float locked = std::get<OctaveSynth>(running.nodes[1].unit).frequency;
  // Within 1 percent of 110 Hz. This is an ASSERT because the equality below would mean nothing if
  // no pitch had been found.
  ASSERT_NEAR(locked, 110.0f, 1.1f);
  EffectGraphRuntime replacement = build_octave_runtime(0.9);
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  const auto& after = std::get<OctaveSynth>(replacement.nodes[1].unit);
  // Exact equality shows the frequency was carried over: the replacement has not processed a frame
  // yet, so it can't have detected one itself.
  EXPECT_EQ(after.frequency, locked);
  EXPECT_GT(after.amplitude, 0.0);
  // Continues the tone at the next n, without a phase jump. The reference reads the live unit, so
  // the check after it sees the state this frame left behind.
  effect_graph_process_frame(replacement, octave_runtime_tone(n), 0);
  EXPECT_GT(after.frequency, 0.0f);
}

TEST(OctaveRuntime, LiveEditsAndResetAllocateNothing) {
  EffectGraphRuntime runtime = build_octave_runtime(0.55);
  // Starts once the graph is built, leaving construction outside the scope.
  test::RealTimeScope real_time;
  for (int n = 0; n < 12000; ++n) effect_graph_process_frame(runtime, octave_runtime_tone(n), 0);
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::OctaveWetCutoffHz, 600));
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::ReleaseMs, 300));
  for (int n = 0; n < 256; ++n) effect_graph_process_frame(runtime, octave_runtime_tone(n), 0);
  // The tone has been sounding up to this point, so the unit must count as active; the reset then
  // has to clear it without any silent frames being processed.
  EXPECT_FALSE(effect_runtime_is_quiescent(runtime));
  effect_runtime_reset(runtime);
  EXPECT_TRUE(effect_runtime_is_quiescent(runtime));
}

}  // namespace
}  // namespace veltrane::fx

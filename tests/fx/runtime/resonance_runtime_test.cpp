// The resonance suppressor inside a running graph: its analyzer and buffers
// in the footprint, a replacement that keeps its notches, and live edits
// without allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

// The unit under test is node 1, fed by the input node 0. The tests read nodes[1] and pass 1 as
// the node to edit, so these positions and ids must stay as they are.
EffectDocument resonance_runtime_document(double maximum_cut_db) {
  return {18,
          {{0, effect_kind(EffectKindId::Input), {}, {}},
           {1,
            effect_kind(EffectKindId::ResonanceSuppressor),
            {{P::RangeDb, maximum_cut_db}},
            {{0, 1.0}}}},
          1};
}

// EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
// returns one. The streamed text is built only when the check fails, so error() is not read from a
// result that holds a graph.
CompiledEffectGraph compile_resonance_runtime(double maximum_cut_db) {
  auto compiled =
      compile_effect_graph_for_runtime(resonance_runtime_document(maximum_cut_db), 48000);
  EXPECT_TRUE(compiled.has_value()) << fmt_effect_graph_error(compiled.error());
  return std::move(*compiled);
}

EffectGraphRuntime build_resonance_runtime(double maximum_cut_db) {
  auto runtime = build_effect_graph_runtime(compile_resonance_runtime(maximum_cut_db));
  EXPECT_TRUE(runtime.has_value()) << fmt_effect_graph_error(runtime.error());
  return std::move(*runtime);
}

// At 48000 Hz a 3000 Hz period is 16 frames, so n = 4 gives the peak of 0.4. The phase depends on
// n alone, so a caller that keeps counting gets an unbroken tone.
float resonance_runtime_tone(int n) {
  return static_cast<float>(0.4 * std::sin(2 * 3.141592653589793 * 3000 * n / 48000.0));
}

// The cost of the unit is found by difference: the same document is compiled with a plain gain as
// node 1, and what both graphs share cancels out.
TEST(ResonanceRuntime, FootprintCountsTheAnalyzerAndItsBuffers) {
  const CompiledEffectGraph compiled = compile_resonance_runtime(10);
  EffectDocument gain_only = resonance_runtime_document(10);
  gain_only.nodes[1] = {1, effect_kind(EffectKindId::Gain), {}, {{0, 1.0}}};
  auto gain = compile_effect_graph_for_runtime(gain_only, 48000);
  ASSERT_TRUE(gain.has_value());
  // The two kinds have different numbers of parameters, and resonance_storage_size does not count
  // their states, so this difference is added to the expected bytes. It adds nothing to the
  // expected allocations.
  const std::uint64_t parameters =
      (compiled.nodes[1].parameters.size() - gain->nodes[1].parameters.size()) *
      sizeof(EffectParameterState);
  ASSERT_TRUE(compiled.nodes[1].layout.resonance.has_value());
  const storage::StorageSize unit = resonance_storage_size(*compiled.nodes[1].layout.resonance);
  EXPECT_EQ(compiled.footprint.bytes - gain->footprint.bytes, unit.bytes + parameters);
  EXPECT_EQ(compiled.footprint.allocations, gain->footprint.allocations + unit.allocations);
}

TEST(ResonanceRuntime, ReplacementKeepsTheNotches) {
  EffectGraphRuntime running = build_resonance_runtime(10);
  // One counter runs through both loops, so the replacement hears the tone go on without a jump in
  // phase.
  int n = 0;
  for (; n < 24000; ++n) effect_graph_process_frame(running, resonance_runtime_tone(n), 0);
  const auto& before = std::get<ResonanceSuppressor>(running.nodes[1].unit);
  // This is a copy, while before and after are references into the units. That is why after can be
  // read again once more frames have run.
  const double depth = before.notches[0].depth;
  // A full 10 dB cut is a depth of 1 - 10^(-0.5), about 0.684. Above 0.5 there is a real notch to
  // hand over, and the equality below cannot pass on two zeros.
  ASSERT_GT(depth, 0.5);
  EffectGraphRuntime replacement = build_resonance_runtime(14);
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  const auto& after = std::get<ResonanceSuppressor>(replacement.nodes[1].unit);
  EXPECT_EQ(after.notches[0].depth, depth);
  EXPECT_NEAR(after.notches[0].tracked, 3000, 1);
  // Another 12000 frames, a quarter of a second, let the depth move from about 0.684 to the 14 dB
  // value, 1 - 10^(-0.7), about 0.800.
  for (; n < 36000; ++n) effect_graph_process_frame(replacement, resonance_runtime_tone(n), 0);
  // The new maximum cut deepens the notch that was already there.
  EXPECT_NEAR(after.notches[0].depth, 1 - std::pow(10.0, -0.05 * 14), 1e-3);
}

TEST(ResonanceRuntime, LiveEditsAndResetAllocateNothing) {
  EffectGraphRuntime runtime = build_resonance_runtime(10);
  std::vector<float> tone(12000);
  for (int n = 0; n < 12000; ++n) tone[n] = resonance_runtime_tone(n);
  // The scope lasts to the end of the test, so the runtime and the tone are made before it. Locals
  // are destroyed in reverse order, so their memory is also released after the scope has ended.
  test::RealTimeScope real_time;
  for (const float x : tone) effect_graph_process_frame(runtime, x, x);
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::Q, 20));
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::ResonanceDifference, 1));
  for (int n = 0; n < 256; ++n) effect_graph_process_frame(runtime, tone[n], tone[n]);
  // This check gives the next one its meaning: the runtime still holds signal here, so it is the
  // reset that makes it quiescent.
  EXPECT_FALSE(effect_runtime_is_quiescent(runtime));
  effect_runtime_reset(runtime);
  EXPECT_TRUE(effect_runtime_is_quiescent(runtime));
}

}  // namespace
}  // namespace veltrane::fx

// The true-peak limiter inside a running graph: its latency, and a
// replacement that changes the ceiling keeps its delay line and gains.
#include <gtest/gtest.h>

#include <cmath>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

// Input feeding a limiter, with only the ceiling moved from its defaults. The limiter is node 1,
// the index the tests below use to reach the unit and to edit parameters.
EffectDocument limiter_runtime_document(double ceiling_dbtp) {
  return {18,
          {{0, effect_kind(EffectKindId::Input), {}, {}},
           {1,
            effect_kind(EffectKindId::TruePeakLimiter),
            {{P::CeilingDbtp, ceiling_dbtp}},
            {{0, 1.0}}}},
          1};
}

// The streamed error() calls run only when the expectation fails, which matters because a result
// that holds a value has no error to read.
EffectGraphRuntime build_limiter_runtime(double ceiling_dbtp) {
  auto compiled = compile_effect_graph_for_runtime(limiter_runtime_document(ceiling_dbtp), 48000);
  EXPECT_TRUE(compiled.has_value()) << fmt_effect_graph_error(compiled.error());
  auto runtime = build_effect_graph_runtime(std::move(*compiled));
  EXPECT_TRUE(runtime.has_value()) << fmt_effect_graph_error(runtime.error());
  return std::move(*runtime);
}

// Peaks at 1.5, about 3.5 dB over full scale, so the limiter has to reduce gain at either ceiling
// used here. A cycle is about 203 frames.
float limiter_runtime_tone(int n) { return static_cast<float>(1.5 * std::sin(n * 0.031)); }

TEST(LimiterRuntime, ImpulseLeavesAfterTheLatency) {
  EffectGraphRuntime runtime = build_limiter_runtime(-1);
  // 384 frames are 8 ms at 48 kHz.
  EXPECT_EQ(runtime.output_latency, 384u);
  EXPECT_EQ(effect_graph_process_frame(runtime, 0.5f, -0.25f)[0], 0.0f);
  // Together with the impulse call above, this makes 384 silent outputs; the next call must return
  // the impulse.
  for (int n = 1; n < 384; ++n) ASSERT_EQ(effect_graph_process_frame(runtime, 0, 0)[0], 0) << n;
  const StereoFrame out = effect_graph_process_frame(runtime, 0, 0);
  // 0.5 is under the -1 dB ceiling of about 0.891, so the gain must be exactly 1 and the sample
  // returns bit for bit.
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], -0.25f);
}

TEST(LimiterRuntime, CeilingChangeByReplacementKeepsTheLineAndGains) {
  EffectGraphRuntime running = build_limiter_runtime(-1);
  int n = 0;
  // 4800 frames fill the 384-frame line many times over before the swap.
  for (; n < 4800; ++n) effect_graph_process_frame(running, limiter_runtime_tone(n), 0);
  const auto& before = std::get<TruePeakLimiter>(running.nodes[1].unit);
  // Copied by value, since the transfer takes the running graph's state and the reference might no
  // longer show it.
  const std::uint64_t frame = before.frame;
  const auto gains = before.gains;
  EffectGraphRuntime replacement = build_limiter_runtime(-6);
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  const auto& after = std::get<TruePeakLimiter>(replacement.nodes[1].unit);
  EXPECT_EQ(after.frame, frame);
  EXPECT_EQ(after.gains, gains);
  // No gap: the delayed tone keeps coming, and the new ceiling takes over.
  for (int k = 0; k < 384; ++k, ++n) {
    const float out = effect_graph_process_frame(replacement, limiter_runtime_tone(n), 0)[0];
    // Compares with the input of 384 frames ago, all of it fed to the old graph. Samples near a
    // zero crossing are skipped, as a tiny output there proves nothing.
    if (std::fabs(limiter_runtime_tone(n - 384)) > 0.5f) {
      ASSERT_NE(out, 0.0f) << k;
    }
  }
  // The reference sees the unit after those 384 frames: 0.501187 * 0.98078525 is about 0.49156.
  EXPECT_NEAR(after.ceiling_gain, std::pow(10.0, -6.0 / 20) * 0.98078525, 1e-6);
}

TEST(LimiterRuntime, LiveEditsAndResetAllocateNothing) {
  EffectGraphRuntime runtime = build_limiter_runtime(-1);
  // Opened after the build, which may allocate, so the scope covers just processing, edits and
  // reset.
  test::RealTimeScope real_time;
  for (int n = 0; n < 1000; ++n) effect_graph_process_frame(runtime, limiter_runtime_tone(n), 0);
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::InputTrimDb, 6));
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::ReleaseMs, 200));
  for (int n = 0; n < 256; ++n) effect_graph_process_frame(runtime, limiter_runtime_tone(n), 0);
  // The tone is still in the delay line, so only the reset can make the unit quiescent here.
  EXPECT_FALSE(effect_runtime_is_quiescent(runtime));
  effect_runtime_reset(runtime);
  EXPECT_TRUE(effect_runtime_is_quiescent(runtime));
}

}  // namespace
}  // namespace veltrane::fx

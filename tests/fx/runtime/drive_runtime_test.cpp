// The drive, multiband and rotary kinds inside a running graph: the
// 42-frame latency against the latency plan, their footprint, hand-over and
// live edits without allocation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/plans/unit_plans.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

// Node 0 is the input and node 1 the unit under test, fed from node 0 at gain 1.0 and named as the
// output. The tests rely on that layout when they edit parameters on node 1 or read nodes[1].
EffectDocument drive_document(const EffectKind& kind, EffectParameters settings) {
  return {
      18,
      {{0, effect_kind(EffectKindId::Input), {}, {}}, {1, kind, std::move(settings), {{0, 1.0}}}},
      1};
}

// Compiles at 48 kHz and moves the compiled graph into the build, so two calls with equal
// documents give two independent runtimes. The error text after << is evaluated on failure alone,
// so error() is not read from a successful result.
EffectGraphRuntime build_drive_runtime(const EffectDocument& doc) {
  auto compiled = compile_effect_graph_for_runtime(doc, 48000);
  EXPECT_TRUE(compiled.has_value()) << fmt_effect_graph_error(compiled.error());
  auto runtime = build_effect_graph_runtime(std::move(*compiled));
  EXPECT_TRUE(runtime.has_value()) << fmt_effect_graph_error(runtime.error());
  return std::move(*runtime);
}

// A pure function of the frame number, so runtimes compared with each other get identical input.
// At 48 kHz the two sines lie near 382 Hz and 5.4 kHz, and their sum stays within 0.8.
float drive_test_signal(int n) {
  return static_cast<float>(0.6 * std::sin(n * 0.05) + 0.2 * std::sin(n * 0.71 + 1));
}

TEST(DriveRuntime, DirectPathAndSaturationReachTheMixerTogether) {
  // Mix 0 leaves just the dry signal at the saturation's output, so what arrives there is the
  // input delayed by the node's latency.
  EffectDocument doc = drive_document(effect_kind(EffectKindId::Saturation), {{P::Mix, 0}});
  // The mixer takes the input twice, once directly and once through the saturation. The direct
  // edge has no latency of its own and has to be delayed to match.
  doc.nodes.push_back({2, effect_kind(EffectKindId::Mixer), {}, {{0, 1.0}, {1, 1.0}}});
  doc.output = 2;
  auto compiled = compile_effect_graph_for_runtime(doc, 48000);
  ASSERT_TRUE(compiled.has_value());
  EXPECT_EQ(compiled->latency.output_latency, 42u);
  EffectGraphRuntime runtime = std::move(*build_effect_graph_runtime(std::move(*compiled)));
  for (int n = 0; n < 100; ++n) {
    const StereoFrame out = effect_graph_process_frame(runtime, n == 0 ? 1.0f : 0.0f, 0);
    // The unit impulse must come out once, as 1.0 + 1.0 = 2.0 at frame 42. Without compensation
    // there would be 1.0 at frame 0 and another 1.0 at frame 42.
    EXPECT_EQ(out[0], n == 42 ? 2.0f : 0.0f) << n;
  }
}

TEST(DriveRuntime, WetPathCorrelatesBestAtTheReportedLatency) {
  // A drive of -12 dB is a gain of about 0.25, which keeps the noise low at the shaper so that the
  // output still resembles the input enough to correlate.
  auto compiled = compile_effect_graph_for_runtime(
      drive_document(effect_kind(EffectKindId::Saturation), {{P::DriveDb, -12}}), 48000);
  ASSERT_TRUE(compiled.has_value());
  // Read here because the next statement moves the compiled graph away.
  const std::uint64_t reported = compiled->latency.output_latency;
  EffectGraphRuntime runtime = std::move(*build_effect_graph_runtime(std::move(*compiled)));
  std::vector<float> in, out;
  std::uint32_t seed = 7;
  for (int n = 0; n < 8192; ++n) {
    // A linear congruential generator that relies on unsigned wrap-around. The fixed seed makes
    // the noise repeatable, and noise gives one clear correlation peak where a steady tone would
    // give one per period.
    seed = seed * 1664525u + 1013904223u;
    // Dropping 8 bits leaves 24, which a float holds exactly. Dividing by 2^24 and subtracting 0.5
    // maps them to the range from -0.5 up to 0.5.
    in.push_back(static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    out.push_back(effect_graph_process_frame(runtime, in.back(), in.back())[0]);
  }
  int best = -1;
  double best_value = -1;
  for (int lag = 0; lag < 100; ++lag) {
    double sum = 0;
    // Starting at 200 skips the start-up and keeps the unsigned index n - lag from wrapping, since
    // the largest lag is 99 and the smallest index therefore 101.
    for (std::size_t n = 200; n < in.size(); ++n) sum += in[n - lag] * out[n];
    // The sum keeps its sign, so a polarity-inverted output would not peak at its delay. If no sum
    // exceeded -1, best would stay -1 and become a huge unsigned value that fails the comparison
    // below.
    if (sum > best_value) {
      best_value = sum;
      best = lag;
    }
  }
  EXPECT_EQ(static_cast<std::uint64_t>(best), reported);
  EXPECT_EQ(reported, 42u);
}

TEST(DriveRuntime, FootprintCountsTheRecordAndTwoTapBlocks) {
  auto saturation = compile_effect_graph_for_runtime(
      drive_document(effect_kind(EffectKindId::Saturation), {}), 48000);
  auto clipper = compile_effect_graph_for_runtime(
      drive_document(effect_kind(EffectKindId::SoftClipper), {}), 48000);
  ASSERT_TRUE(saturation.has_value() && clipper.has_value());
  // The soft clipper serves as the baseline: subtracting its graph cancels the shared input node
  // and document overhead. Saturation has 8 parameters against the clipper's 2, so six extra
  // parameter states remain.
  const std::uint64_t parameters = (8 - 2) * sizeof(EffectParameterState);
  // Beyond the parameters, the difference is the record and two blocks of 79 floats, 2 * 79 * 4 =
  // 632 bytes for the blocks.
  EXPECT_EQ(saturation->footprint.bytes - clipper->footprint.bytes,
            sizeof(SaturationRecord) + 2 * 79 * sizeof(float) + parameters);
  // One allocation for the record and one for each tap block. The extra parameter states add bytes
  // but no allocation.
  EXPECT_EQ(saturation->footprint.allocations, clipper->footprint.allocations + 3);
}

// A replaced saturation with a new drive plays on exactly as the running
// one does after the same live change: its oversampler state is handed over.
TEST(DriveRuntime, ReplacementKeepsTheSaturationState) {
  const EffectKind kind = effect_kind(EffectKindId::Saturation);
  EffectGraphRuntime edited = build_drive_runtime(drive_document(kind, {{P::DriveDb, 6}}));
  EffectGraphRuntime running = build_drive_runtime(drive_document(kind, {{P::DriveDb, 6}}));
  // Declared outside the loops so that the second one continues the signal at frame 1000 without a
  // jump.
  int n = 0;
  for (; n < 1000; ++n) {
    effect_graph_process_frame(edited, drive_test_signal(n), -drive_test_signal(n));
    effect_graph_process_frame(running, drive_test_signal(n), -drive_test_signal(n));
  }
  // Built with 9 dB from the start, while the state it receives comes from a runtime that has
  // played at 6 dB. Whatever transition the live edit makes in edited, the replacement has to make
  // too.
  EffectGraphRuntime replacement = build_drive_runtime(drive_document(kind, {{P::DriveDb, 9}}));
  // The destination comes first and the source second.
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  ASSERT_TRUE(effect_runtime_set_parameter(edited, 1, P::DriveDb, 9));
  for (; n < 2000; ++n) {
    const StereoFrame a =
        effect_graph_process_frame(edited, drive_test_signal(n), -drive_test_signal(n));
    const StereoFrame b =
        effect_graph_process_frame(replacement, drive_test_signal(n), -drive_test_signal(n));
    // Both floats of the frame are compared as one 64-bit pattern, which is stricter than ==: 0.0
    // and -0.0 differ here.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << n;
  }
}

TEST(DriveRuntime, SoftClipperPlaysInlineAndAnotherModeStartsFresh) {
  // With 0 dB drive the gain is 1, so the left 2.0 clips to 1.0 and the level halves it to 0.5.
  // The right -0.25 is below the clip point and becomes -0.125. Both appear in the very first
  // frame, so there is no latency.
  EffectGraphRuntime running = build_drive_runtime(drive_document(
      EffectKind{SoftClipperKind{SoftClipperMode::Hard}}, {{P::DriveDb, 0}, {P::Level, 0.5}}));
  const StereoFrame out = effect_graph_process_frame(running, 2.0f, -0.25f);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], -0.125f);
  EffectGraphRuntime replacement = build_drive_runtime(
      drive_document(EffectKind{SoftClipperKind{SoftClipperMode::Tanh}}, {{P::Level, 0.5}}));
  // The transfer succeeds although the modes differ, and the replacement must keep its own Tanh
  // mode and not take over Hard from the running unit.
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  const auto& unit = std::get<SoftClipperUnit>(replacement.nodes[1].unit);
  EXPECT_EQ(unit.channels[0].mode, SoftClipperMode::Tanh);
  EXPECT_FLOAT_EQ(effect_graph_process_frame(replacement, 1.0f, 0)[0], 0.5f * std::tanh(1.0f));
}

TEST(DriveRuntime, LiveEditsAndResetAllocateNothing) {
  EffectGraphRuntime runtime =
      build_drive_runtime(drive_document(effect_kind(EffectKindId::Saturation), {}));
  // Opened after the build, which allocates, and kept until the end of the test, so processing,
  // edits and reset all fall inside it.
  test::RealTimeScope real_time;
  for (int n = 0; n < 2000; ++n) effect_graph_process_frame(runtime, drive_test_signal(n), 0);
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::DriveDb, 20));
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::HighCutHz, 5000));
  EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, P::Mix, 0.4));
  // Runs the graph on with the three new values, so that their effect on processing is covered as
  // well as the calls that set them.
  for (int n = 0; n < 256; ++n) effect_graph_process_frame(runtime, drive_test_signal(n), 0);
  EXPECT_FALSE(effect_runtime_is_quiescent(runtime));
  effect_runtime_reset(runtime);
  EXPECT_TRUE(effect_runtime_is_quiescent(runtime));
}

TEST(RotaryRuntime, FootprintIsThePlanTwice) {
  auto rotary = compile_effect_graph_for_runtime(
      drive_document(effect_kind(EffectKindId::RotarySpeaker), {}), 48000);
  auto clipper = compile_effect_graph_for_runtime(
      drive_document(effect_kind(EffectKindId::SoftClipper), {}), 48000);
  ASSERT_TRUE(rotary.has_value() && clipper.has_value());
  const storage::StorageSize plan = rotary_speaker_layout(48000)->storage();
  EXPECT_EQ(plan.allocations, 4u);
  // As with saturation, the clipper's graph is the baseline; the rotary has 18 parameters to its
  // 2.
  const std::uint64_t parameters = (18 - 2) * sizeof(EffectParameterState);
  EXPECT_EQ(rotary->footprint.bytes - clipper->footprint.bytes, 2 * plan.bytes + parameters);
  // Two copies of a plan with four allocations each give eight.
  EXPECT_EQ(rotary->footprint.allocations - clipper->footprint.allocations, 8u);
}

TEST(RotaryRuntime, ReplacementKeepsTheRotorsAndEditsAllocateNothing) {
  const EffectKind kind = effect_kind(EffectKindId::RotarySpeaker);
  EffectGraphRuntime running = build_drive_runtime(drive_document(kind, {{P::RotaryMode, 1}}));
  {
    // The inner block ends this scope before the replacement is built below, because building
    // allocates.
    test::RealTimeScope real_time;
    for (int n = 0; n < 4800; ++n) effect_graph_process_frame(running, drive_test_signal(n), 0);
    EXPECT_TRUE(effect_runtime_set_parameter(running, 1, P::RotaryMode, 2));
    EXPECT_TRUE(effect_runtime_set_parameter(running, 1, P::MicDistanceM, 2.4));
    for (int n = 0; n < 4800; ++n) effect_graph_process_frame(running, drive_test_signal(n), 0);
  }
  const double speed = std::get<RotarySpeaker>(running.nodes[1].unit).horn.speed;
  // The horn must be turning at the hand-over, otherwise the equality check after the transfer
  // would compare nothing but zeros.
  EXPECT_GT(speed, 0.0);
  EXPECT_LT(speed, 6.65);
  EffectGraphRuntime replacement =
      build_drive_runtime(drive_document(kind, {{P::RotaryMode, 2}, {P::Mix, 0.5}}));
  ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
  // Exact equality holds because the transfer copies the speed and no frame has been processed
  // since. The changed mix must not disturb it.
  EXPECT_EQ(std::get<RotarySpeaker>(replacement.nodes[1].unit).horn.speed, speed);
  test::RealTimeScope real_time;
  effect_runtime_reset(replacement);
  EXPECT_TRUE(effect_runtime_is_quiescent(replacement));
}

TEST(MultibandRuntime, FootprintLatencyAndHandOver) {
  auto drive = compile_effect_graph_for_runtime(
      drive_document(effect_kind(EffectKindId::HarmonicDrive), {}), 48000);
  auto multiband = compile_effect_graph_for_runtime(
      drive_document(effect_kind(EffectKindId::MultibandCompressor), {}), 48000);
  auto clipper = compile_effect_graph_for_runtime(
      drive_document(effect_kind(EffectKindId::SoftClipper), {}), 48000);
  ASSERT_TRUE(drive.has_value() && multiband.has_value() && clipper.has_value());
  EXPECT_EQ(drive->latency.output_latency, 42u);
  EXPECT_EQ(multiband->latency.output_latency, 0u);
  // Six blocks of 79 floats, 1896 bytes, where saturation has two. Together with the record they
  // make the seven extra allocations checked below.
  EXPECT_EQ(drive->footprint.bytes - clipper->footprint.bytes,
            sizeof(HarmonicDriveRecord) + 6 * 79 * sizeof(float) +
                (21 - 2) * sizeof(EffectParameterState));
  EXPECT_EQ(drive->footprint.allocations - clipper->footprint.allocations, 7u);
  // The multiband compressor has no tap blocks, just its record in one allocation, which fits its
  // latency of 0.
  EXPECT_EQ(multiband->footprint.bytes - clipper->footprint.bytes,
            sizeof(MultibandRecord) + (32 - 2) * sizeof(EffectParameterState));
  EXPECT_EQ(multiband->footprint.allocations - clipper->footprint.allocations, 1u);
}

// A replaced unit with new values plays on as the running one does after
// the same live change; edits and resets allocate nothing.
TEST(MultibandRuntime, ReplacementContinuesAsALiveChange) {
  // One kind and the single parameter change applied to it, both as a live edit and as a rebuilt
  // document.
  struct Case {
    EffectKindId kind;
    EffectParameterId key;
    double value;
  };
  const Case cases[] = {{EffectKindId::HarmonicDrive, P::MidDriveDb, 20},
                        {EffectKindId::MultibandCompressor, P::LowThresholdDb, -40}};
  for (const Case& c : cases) {
    const EffectKind kind = effect_kind(c.kind);
    EffectGraphRuntime edited = build_drive_runtime(drive_document(kind, {}));
    EffectGraphRuntime running = build_drive_runtime(drive_document(kind, {}));
    int n = 0;
    {
      test::RealTimeScope real_time;
      for (; n < 2000; ++n) {
        // The right channel is the same signal nine frames ahead, so the channels differ and a
        // mix-up between them would show.
        effect_graph_process_frame(edited, drive_test_signal(n), drive_test_signal(n + 9));
        effect_graph_process_frame(running, drive_test_signal(n), drive_test_signal(n + 9));
      }
    }
    EffectGraphRuntime replacement = build_drive_runtime(drive_document(kind, {{c.key, c.value}}));
    ASSERT_TRUE(effect_runtime_transfer_state(replacement, running));
    // A second scope, opened once the replacement exists; it covers the edit, the processing and
    // the reset up to the end of this case.
    test::RealTimeScope real_time;
    ASSERT_TRUE(effect_runtime_set_parameter(edited, 1, c.key, c.value));
    for (; n < 4000; ++n) {
      const StereoFrame a =
          effect_graph_process_frame(edited, drive_test_signal(n), drive_test_signal(n + 9));
      const StereoFrame b =
          effect_graph_process_frame(replacement, drive_test_signal(n), drive_test_signal(n + 9));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b))
          << static_cast<int>(c.kind) << " " << n;
    }
    // Confirms that the unit still holds signal, so the quiescence after the reset is the work of
    // the reset.
    EXPECT_FALSE(effect_runtime_is_quiescent(replacement));
    effect_runtime_reset(replacement);
    EXPECT_TRUE(effect_runtime_is_quiescent(replacement));
  }
}

}  // namespace
}  // namespace veltrane::fx

// The sync and multi-wave oscillator nodes as the node runtime builds, steps,
// resets, restarts and copies them.
#include "core/synth/nodes/sync/sync_oscillator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using Controls = std::array<float, kSyncControls>;

// Ratio 1, level 1, width 0.5, restart on note; following (or sync clock)
// ratio 2.5; Hard sync; pull 1.
constexpr Controls kSyncDefaults{1, 0, 0, 1, 0.5f, 0, 1, 2.5f, 0, 0, 0, 1, 0, 1, 0};

struct Node {
  ProcessorDescriptor descriptor;
  Controls controls;
  std::array<float, kSyncInputs> inputs{};
  std::vector<float> outputs;
  std::array<bool, kSyncInputs> connected{};
  ExecutableNode node;
  ProcessorState state;

  Node(ProcessorKind kind, std::uint8_t law, Waveform waveform, Controls c, bool external = false)
      : controls(c) {
    descriptor.kind = kind;
    descriptor.law = law;
    descriptor.mode = static_cast<std::uint8_t>(waveform);
    outputs.resize(kind == ProcessorKind::SyncOscillator ? kSyncOscillatorOutputs
                                                         : kMultiWaveOutputs);
    connected[kSyncExternalInput] = external;
    StateBuildContext context;
    context.descriptor = &descriptor;
    context.node = &node;
    context.controls = controls;
    context.connected = connected;
    state = build_processor_state(context);
  }
  const std::vector<float>& step(float hz) {
    inputs[0] = hz;
    KernelArgs args;
    args.inputs = inputs;
    args.controls = controls;
    args.outputs = outputs;
    dispatch_processor_f32(state, args);
    return outputs;
  }
  NodeEventContext event() const {
    NodeEventContext context;
    context.values = controls;
    return context;
  }
};

constexpr std::size_t kAudio = 0;
constexpr std::size_t kRaw = 1;
constexpr std::size_t kFollowingPhase = 3;
constexpr std::size_t kCycle = 4;
constexpr std::size_t kSync = 6;
constexpr std::size_t kPolarity = 8;

TEST(SyncOscillatorTest, EqualRatiosWithHardSyncToZeroEqualAFreeOscillator) {
  for (std::uint8_t law : {0, 1}) {
    Controls hard = kSyncDefaults;
    hard[7] = 1.0f;
    Controls free = hard;
    free[11] = 0.0f;
    Node synced(ProcessorKind::SyncOscillator, law, Waveform::Saw, hard);
    Node plain(ProcessorKind::SyncOscillator, law, Waveform::Saw, free);
    int events = 0;
    for (int n = 0; n < 2000; ++n) {
      const float a = synced.step(523.25f)[kAudio];
      events += synced.outputs[kSync] == 1.0f;
      EXPECT_NEAR(a, plain.step(523.25f)[kAudio], 1e-6) << int{law} << " sample " << n;
    }
    EXPECT_GT(events, 15);
  }
}

TEST(SyncOscillatorTest, ReverseAlternatesPolarityAndRunsBackwards) {
  Controls reverse = kSyncDefaults;
  reverse[11] = 2.0f;
  Node node(ProcessorKind::SyncOscillator, 0, Waveform::Saw, reverse);
  float polarity = 1.0f;
  float previous_phase = node.step(440.0f)[kFollowingPhase];
  bool previous_synced = false;
  int flips = 0;
  for (int n = 0; n < 2000; ++n) {
    const auto& out = node.step(440.0f);
    if (out[kSync] == 1.0f) {
      EXPECT_EQ(out[kPolarity], -polarity) << n;
      EXPECT_EQ(out[kCycle], 1.0f);
      polarity = out[kPolarity];
      ++flips;
    } else if (!previous_synced) {
      EXPECT_EQ(out[kPolarity], polarity);
      // Between events the phase moves with the polarity (wrapping aside).
      const float moved = out[kFollowingPhase] - previous_phase;
      if (std::fabs(moved) < 0.5f) {
        EXPECT_EQ(moved > 0.0f, polarity > 0.0f) << n;
      }
    }
    previous_synced = out[kSync] == 1.0f;
    previous_phase = out[kFollowingPhase];
  }
  EXPECT_GT(flips, 15);
}

// Soft with strength 0 is Free; with strength 1 it is Hard (both from
// polarity +1, which Hard keeps).
TEST(SyncOscillatorTest, SoftEndsMatchFreeAndHard) {
  Controls soft = kSyncDefaults;
  soft[11] = 3.0f;
  Controls free = kSyncDefaults;
  free[11] = 0.0f;
  for (std::uint8_t law : {0, 1}) {
    Controls soft0 = soft;
    soft0[13] = 0.0f;
    Node a(ProcessorKind::SyncOscillator, law, Waveform::Pulse, soft0);
    Node b(ProcessorKind::SyncOscillator, law, Waveform::Pulse, free);
    Node c(ProcessorKind::SyncOscillator, law, Waveform::Pulse, soft);
    Node d(ProcessorKind::SyncOscillator, law, Waveform::Pulse, kSyncDefaults);
    for (int n = 0; n < 1000; ++n) {
      const std::vector<float> soft_zero = a.step(300.0f);
      EXPECT_EQ(soft_zero, b.step(300.0f)) << n;
      const std::vector<float> soft_one = c.step(300.0f);
      EXPECT_EQ(soft_one, d.step(300.0f)) << n;
    }
  }
}

// An external clock held at 0 never syncs, though the leading cycles are
// still reported; a rising edge syncs at its fraction, an invalid fraction
// consumes it.
TEST(SyncOscillatorTest, ExternalClock) {
  Node node(ProcessorKind::SyncOscillator, 0, Waveform::Saw, kSyncDefaults, true);
  int cycles = 0;
  for (int n = 0; n < 1000; ++n) {
    const auto& out = node.step(2000.0f);
    cycles += out[kCycle] == 1.0f;
    EXPECT_EQ(out[kSync], 0.0f);
  }
  EXPECT_GT(cycles, 30);
  const std::pair<float, bool> edges[] = {{0.25f, true},
                                          {1.5f, false},
                                          {-0.1f, false},
                                          {std::numeric_limits<float>::quiet_NaN(), false},
                                          {1.0f, true}};
  for (const auto& [fraction, synced] : edges) {
    node.inputs[8] = 1.0f;
    node.inputs[9] = fraction;
    EXPECT_EQ(node.step(2000.0f)[kSync], synced ? 1.0f : 0.0f) << fraction;
    if (synced) {
      EXPECT_EQ(node.outputs[7], fraction);
    }
    // Held high, it is not another edge.
    EXPECT_EQ(node.step(2000.0f)[kSync], 0.0f);
    node.inputs[8] = 0.0f;
    node.step(2000.0f);
  }
}

// After a restart (reset, note or the reset input) the first sample runs
// free and the filter starts from half the naive value at the start phase.
TEST(SyncOscillatorTest, FirstSampleAfterARestartIsUnsynced) {
  Controls c = kSyncDefaults;
  c[10] = 0.25f;
  // The leading oscillator is about to wrap at every restart.
  c[5] = 0.999f;
  Node node(ProcessorKind::SyncOscillator, 0, Waveform::Saw, c);
  veltrane::test::RealTimeScope real_time;
  const auto& first = node.step(1000.0f);
  EXPECT_EQ(first[kCycle], 1.0f);
  EXPECT_EQ(first[kSync], 1.0f);
  const auto restarted = [&](const char* how) {
    const auto& out = node.step(1000.0f);
    EXPECT_EQ(out[kCycle], 1.0f) << how;
    EXPECT_EQ(out[kSync], 0.0f) << how;
    EXPECT_EQ(out[kRaw], -0.5f) << how;
    EXPECT_EQ(node.step(1000.0f)[kSync], 0.0f) << how;
  };
  reset_processor_state(node.state, node.event());
  restarted("reset");
  start_note_processor_state(node.state, node.event());
  restarted("note");
  node.inputs[11] = 1.0f;
  restarted("reset input");
  node.inputs[11] = 0.0f;
  // Without "Restart both phases on note" a note changes nothing.
  node.controls[6] = 0.0f;
  start_note_processor_state(node.state, node.event());
  EXPECT_NE(node.step(1000.0f)[kRaw], -0.5f);
}

// Hard sync to 0.25 restarts the saw at -0.5 on every leading cycle, and the
// phase output shows the post-event phase for an event at fraction 0.
TEST(SyncOscillatorTest, HardTargetRestartsTheSaw) {
  Controls c = kSyncDefaults;
  c[12] = 0.25f;
  c[7] = 1.7f;
  Node node(ProcessorKind::SyncOscillator, 0, Waveform::Saw, c, true);
  node.step(220.0f);
  node.inputs[8] = 1.0f;
  node.inputs[9] = 0.0f;
  const auto& synced = node.step(220.0f);
  EXPECT_EQ(synced[kSync], 1.0f);
  EXPECT_EQ(synced[kFollowingPhase], 0.25f);
  EXPECT_EQ(synced[kRaw], -0.5f);
}

// In Free mode each multi-wave output is the sync oscillator of that
// waveform, sample for sample, whatever the width does.
TEST(MultiWaveOscillatorTest, FreeModeEqualsTheSyncOscillatorPerWaveform) {
  for (std::uint8_t law : {0, 1}) {
    Controls multi_controls = kSyncDefaults;
    multi_controls[11] = 0.0f;
    multi_controls[5] = 0.3f;  // audible start phase
    multi_controls[7] = 0.77f;
    multi_controls[14] = 2.0f;
    Controls sync_controls = multi_controls;
    sync_controls[7] = 1.0f;   // following ratio
    sync_controls[10] = 0.3f;  // following start phase
    Node multi(ProcessorKind::MultiWaveOscillator, law, Waveform::Sine, multi_controls);
    std::vector<Node> single;
    for (Waveform wave : {Waveform::Sine, Waveform::Saw, Waveform::Pulse, Waveform::Triangle}) {
      single.emplace_back(ProcessorKind::SyncOscillator, law, wave, sync_controls);
    }
    for (int n = 0; n < 3000; ++n) {
      const float width = 0.3f * std::sin(0.01f * static_cast<float>(n));
      const float modulation = std::sin(0.003f * static_cast<float>(n));
      multi.inputs[3] = width;
      multi.inputs[10] = modulation;
      const auto& out = multi.step(1318.5f);
      for (std::size_t k = 0; k < 4; ++k) {
        single[k].inputs[3] = width;
        single[k].inputs[10] = modulation;
        ASSERT_EQ(out[k], single[k].step(1318.5f)[kAudio]) << int{law} << " wave " << k << " " << n;
      }
      EXPECT_EQ(out[5], single[0].outputs[kFollowingPhase]);
    }
  }
}

TEST(SyncOscillatorTest, CopiesContinueAndLawsMustMatch) {
  for (ProcessorKind kind : {ProcessorKind::SyncOscillator, ProcessorKind::MultiWaveOscillator}) {
    EXPECT_TRUE(processor_kind_exists(kind));
    Node source(kind, 1, Waveform::Triangle, kSyncDefaults);
    Node copy(kind, 1, Waveform::Triangle, kSyncDefaults);
    Node classic(kind, 0, Waveform::Triangle, kSyncDefaults);
    for (int n = 0; n < 333; ++n) source.step(400.0f + static_cast<float>(n));
    {
      veltrane::test::RealTimeScope real_time;
      copy_processor_state(copy.state, source.state);
    }
    for (int n = 0; n < 500; ++n) {
      const std::vector<float> expected = source.step(700.0f);
      ASSERT_EQ(copy.step(700.0f), expected) << n;
    }
    EXPECT_THAT([&] { copy_processor_state(classic.state, source.state); },
                veltrane::test::ThrowsInternalError(std::string(kCheckpointSyncLawText)));
  }
}

}  // namespace
}  // namespace veltrane::synth

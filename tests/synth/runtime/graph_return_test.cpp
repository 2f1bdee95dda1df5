/*
 * Checks two per-frame stages of a voice: the return, which turns the factor's worth of samples
 * per channel into one scaled output pair, and the input gathering, which reads cables and the
 * note gate through a ring of delayed signals. The return tests feed the same frames to a
 * reference, either plain downsamplers or a second return run frame by frame, and compare with
 * exact equality, so state and order of arithmetic both matter. The ring tests fill the history
 * with known numbers, so that a wrong index shows up as a wrong value.
 */
#include "core/synth/runtime/graph_return.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

template <class Element, class Make>
storage::ExactArray<Element> array_of(std::size_t count, Make make) {
  return storage::fill_exact<Element>(count, storage::no_source(), make);
}

// Index 0 means one sample per frame, so only element 0 may count; the 9.0 entries would show in
// the result if they were read. The gains are powers of two, so the products are exact: 0.0625 on
// the left and -0.03125 on the right.
TEST(GraphReturn, FactorOneScalesEachChannel) {
  GraphReturn graph_return = build_graph_return(0);
  const std::array<float, 4> left{0.5f, 9.0f, 9.0f, 9.0f};
  const std::array<float, 4> right{-0.25f, 9.0f, 9.0f, 9.0f};
  const auto out = graph_return_output(graph_return, left, right, 0.5f, 0.25f);
  EXPECT_EQ(out[0], 0.5f * 0.5f * 0.25f);
  EXPECT_EQ(out[1], 0.5f * 0.25f * -0.25f);
  EXPECT_FALSE(return_tail_pending(graph_return));
}

// Identical channels run one decimator; from the first differing frame the
// right channel runs its own, starting from the left's state.
TEST(GraphReturn, MonoFramesShareOneDecimatorUntilTheChannelsDiffer) {
  for (const std::uint8_t index : {std::uint8_t{1}, std::uint8_t{2}}) {
    GraphReturn graph_return = build_graph_return(index);
    // The index is the base-two logarithm of the factor: 1 gives two samples per frame, 2 gives
    // four.
    const std::size_t w = std::size_t{1} << index;
    fx::Downsampler reference_left =
        fx::downsampler_new(static_cast<fx::OversamplingFactor>(index), 0, 79);
    // Both references run from the first frame. Up to frame 19 they see equal input and keep equal
    // state, which is the state the return must hand to its right channel when it splits at frame
    // 20.
    fx::Downsampler reference_right = reference_left;
    for (int frame = 0; frame < 40; ++frame) {
      std::array<float, 4> left{}, right{};
      for (std::size_t i = 0; i < w; ++i) {
        left[i] = static_cast<float>(frame * 4 + static_cast<int>(i)) * 0.01f;
        right[i] = frame < 20 ? left[i] : -left[i];
      }
      const auto out = graph_return_output(graph_return, left, right, 0.5f, 1.0f);
      const float l = fx::downsampler_process(reference_left, std::span(left).first(w));
      const float r = fx::downsampler_process(reference_right, std::span(right).first(w));
      // The products are written in the order amplitude, then fade, because the comparison is
      // exact and another order could round differently.
      EXPECT_EQ(out[0], l * 0.5f * 1.0f) << frame;
      EXPECT_EQ(out[1], r * 0.5f * 1.0f) << frame;
      if (frame < 20) {
        EXPECT_EQ(out[0], out[1]) << frame;
      }
      EXPECT_EQ(graph_return.legacy.mono, frame < 20) << frame;
    }
    // The reset must bring back the shared decimator and clear its memory: after 40 loud frames,
    // leftover state would make the silent frame below nonzero.
    reset_graph_return(graph_return);
    EXPECT_TRUE(graph_return.legacy.mono);
    const auto silent = graph_return_output(graph_return, {}, {}, 1.0f, 1.0f);
    EXPECT_EQ(silent[0], 0.0f);
  }
}

// Frames left pending and summed later give each channel the bits of the
// frame-by-frame output, written or added, as the channels split and for
// every factor (at factor one nothing is left pending).
TEST(GraphReturn, PendingFramesSumToTheFrameByFrameOutputs) {
  constexpr std::size_t kFrames = 70;
  for (const std::uint8_t index : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    for (const bool add : {false, true}) {
      GraphReturn now = build_graph_return(index);
      GraphReturn later = build_graph_return(index);
      const std::size_t w = std::size_t{1} << index;
      // The 0.25 prefill gives the adding mode something to add to, and in the writing mode it
      // exposes a frame that was never written.
      std::vector<float> expected_left(kFrames, 0.25f), expected_right(kFrames, 0.25f);
      std::vector<float> left(kFrames, 0.25f), right(kFrames, 0.25f);
      PendingReturnFrames pending;
      std::size_t stored = 0;
      for (std::size_t frame = 0; frame < kFrames; ++frame) {
        std::array<float, 4> l{}, r{};
        for (std::size_t i = 0; i < w; ++i) {
          // The samples are k * 0.07 - 0.4 for k from 0 to 12, which is never zero, so negating
          // them makes the channels differ from frame 45 on.
          l[i] = static_cast<float>((frame * 4 + i) % 13) * 0.07f - 0.4f;
          r[i] = frame < 45 ? l[i] : -l[i];
        }
        // Amplitude and fade change from frame to frame, so a pending frame has to be scaled by
        // its own gains and not by those in force when it is summed.
        const float amplitude = 0.5f + static_cast<float>(frame % 5) * 0.1f;
        const float fade = 1.0f - static_cast<float>(frame) * 0.01f;
        const auto out = graph_return_output(now, l, r, amplitude, fade);
        expected_left[frame] = add ? expected_left[frame] + out[0] : out[0];
        expected_right[frame] = add ? expected_right[frame] + out[1] : out[1];
        if (graph_return_store(later, l, r, amplitude, fade, frame, pending)) {
          ++stored;
          // A full list is summed at once, which leaves room for the next frame to be stored.
          if (pending.count == PendingReturnFrames::kCapacity) {
            graph_return_sum_pending(later, pending, left, right, add);
          }
          continue;
        }
        // A frame that was not stored is rendered directly, but only after the pending ones: the
        // decimator keeps state, so it must take the frames in their order.
        graph_return_sum_pending(later, pending, left, right, add);
        const auto direct = graph_return_output(later, l, r, amplitude, fade);
        left[frame] = add ? left[frame] + direct[0] : direct[0];
        right[frame] = add ? right[frame] + direct[1] : direct[1];
      }
      graph_return_sum_pending(later, pending, left, right, add);
      EXPECT_EQ(pending.count, 0u);
      // Frames 0 to 44 have equal channels and are stored; the 25 after the split are refused. At
      // factor one every frame is refused.
      EXPECT_EQ(stored, index == 0 ? 0u : 45u) << int{index};
      for (std::size_t frame = 0; frame < kFrames; ++frame) {
        ASSERT_EQ(left[frame], expected_left[frame]) << int{index} << " " << add << " " << frame;
        ASSERT_EQ(right[frame], expected_right[frame]) << int{index} << " " << add << " " << frame;
      }
    }
  }
}

TEST(GraphReturn, CopiesNeedTheSameFactor) {
  GraphReturn two = build_graph_return(1);
  GraphReturn four = build_graph_return(2);
  EXPECT_THAT([&] { copy_graph_return(two, four); },
              ThrowsInternalError(std::string(kSameProgramBindsReturnText)));
  GraphReturn other = build_graph_return(1);
  // The second samples differ, 2.0 against 3.0, so this return has split its channels. The copy
  // must carry over the split flag as well as the decimator state, or the next frames would not
  // match.
  graph_return_output(other, {1.0f, 2.0f}, {1.0f, 3.0f}, 1.0f, 1.0f);
  copy_graph_return(two, other);
  EXPECT_FALSE(two.legacy.mono);
  EXPECT_EQ(graph_return_output(two, {0.5f, 0.5f}, {0.5f, 0.5f}, 1.0f, 1.0f),
            graph_return_output(other, {0.5f, 0.5f}, {0.5f, 0.5f}, 1.0f, 1.0f));
}

// A ring of two channels of period 8: channel 0 holds a delayed signal, the
// channel at 8 the delayed gate.
struct TimedFixture {
  CompiledTimingTable transport;
  CompiledTimingEntry entry;
  storage::ExactArray<ExecutableInput> ports;
  SignalHistory history;

  // Port 0 has one cable, scaled by 2 and offset by 0.5; port 1 has no cable and falls back to the
  // note gate. The gate channel adds a second period of 8 to the storage, 16 entries in all.
  TimedFixture(bool gate_channel, std::uint16_t cable_delay, std::uint16_t gate_delay) {
    transport.ring_period = 8;
    transport.delay_line_count = 1;
    transport.delayed_signal_storage = 8;
    transport.note_gate_delayed = gate_channel;
    transport.total_storage = gate_channel ? 16 : 8;
    entry.inputs = array_of<CompiledInputAlignment>(2, [&](std::size_t port) {
      CompiledInputAlignment alignment;
      if (port == 0) {
        alignment.connections = array_of<ConnectionAlignment>(1, [&](std::size_t) {
          return ConnectionAlignment{0, cable_delay};
        });
      } else {
        alignment.gate_delay_frames = gate_delay;
      }
      return alignment;
    });
    ports = array_of<ExecutableInput>(2, [](std::size_t port) {
      ExecutableInput input;
      if (port == 0) {
        input.sources = array_of<TargetTerm>(1, [](std::size_t) {
          return TargetTerm{MappingValue::binary32(2.0f), MappingValue::binary64(0.5), 0};
        });
      } else {
        input.fallback = PortFallback::NoteGate;
      }
      return input;
    });
    history = build_signal_history(transport, transport.total_storage, 8);
    // Each entry holds its own index, so a gathered value tells which entry was read.
    for (std::size_t i = 0; i < history.values.size(); ++i) {
      history.values[i] = static_cast<float>(i);
    }
    history.position = 3;
  }

  // The slot value is the source's current output and the gate is the current frame's; they are
  // what an undelayed input reads instead of the ring.
  std::array<float, 2> gather(float slot, float gate) const {
    const std::array<float, 1> slots{slot};
    VoiceFrameInputs frame;
    frame.gate = gate;
    std::array<float, 2> inputs{};
    gather_timed_inputs(ports.span(), entry, history, transport, slots, frame, inputs);
    return inputs;
  }
};

TEST(TimedInputs, DelayedCablesAndGatesReadTheRing) {
  struct Case {
    std::uint16_t cable_delay;
    std::uint16_t gate_delay;
    std::array<float, 2> expected;
  };
  // Position 3: a delay of d reads entry (3 - d) & 7 of its channel.
  const Case cases[] = {
      {0, 0, {2.0f * 100.0f + 0.5f, 1.0f}},
      {1, 0, {2.0f * 2.0f + 0.5f, 1.0f}},
      {4, 1, {2.0f * 7.0f + 0.5f, 8.0f + 2.0f}},
      {3, 3, {2.0f * 0.0f + 0.5f, 8.0f + 0.0f}},
  };
  // With delays 4 and 1, the cable reads entry (3 - 4) & 7 = 7 and gives 14.5, while the gate
  // reads 8 + 2 = 10. With delay 0 the cable gives 200.5 from the slot, not 6.5 from ring entry 3.
  for (const Case& c : cases) {
    TimedFixture f(true, c.cable_delay, c.gate_delay);
    EXPECT_EQ(f.gather(100.0f, 1.0f), c.expected) << c.cable_delay << " " << c.gate_delay;
  }
}

TEST(TimedInputs, ADelayedGateNeedsAGateChannel) {
  TimedFixture f(false, 0, 1);
  EXPECT_THAT([&] { f.gather(1.0f, 1.0f); },
              ThrowsInternalError(std::string(kCompilerBoundGateHistoryText)));
  // Without a delay the gate comes straight from the frame, so no gate channel is required.
  TimedFixture undelayed(false, 0, 0);
  EXPECT_EQ(undelayed.gather(1.0f, 0.0f)[1], 0.0f);
}

TEST(TimedInputs, HistoriesMatchTheirTransportAndCopyWhole) {
  TimedFixture f(true, 0, 0);
  // The transport asks for 16 entries with a period of 8; a storage of 8 or a period of 4
  // contradicts it and is refused.
  EXPECT_THROW(build_signal_history(f.transport, 8, 8), base::InternalError);
  EXPECT_THROW(build_signal_history(f.transport, 16, 4), base::InternalError);
  SignalHistory copy = build_signal_history(f.transport, 16, 8);
  copy_signal_history(copy, f.history);
  EXPECT_EQ(copy.position, 3u);
  EXPECT_EQ(copy.mask, 7u);
  // Entry 15 is the last of the gate channel, so it shows that the copy, and the reset below,
  // reach past the signal channel.
  EXPECT_EQ(copy.values[15], 15.0f);
  reset_signal_history(copy);
  EXPECT_EQ(copy.position, 0u);
  EXPECT_EQ(copy.values[15], 0.0f);
}

}  // namespace
}  // namespace veltrane::synth

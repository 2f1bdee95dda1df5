// The decimating graph return: the stored host return's filters, the
// amplitude delay that meets late sources, the tail and the mono path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/synth/phase/graph_return_decimation.hpp"
#include "core/synth/runtime/graph_return.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

// The reservation is sized for exactly one plan record, which is all that is stored.
storage::SharedBacking<GeneratorReturnPlan> stored_return(GeneratorReturnPlan plan) {
  return storage::shared_backing_consume_layout(
      plan, storage::SynthesisReservation::unbudgeted(
                storage::shared_backing_record_size<GeneratorReturnPlan>()));
}

// Returns a view, not a copy, so the plan must outlive every use of the span.
std::span<const double, kGraphReturnTableLength> taps_of(const GeneratorReturnPlan& plan) {
  return std::span<const double, kGraphReturnTableLength>(plan.taps);
}

TEST(GraphReturnDecimation, ModeZeroPassesTheFirstSampleAndKeepsNoState) {
  const GeneratorReturnPlan plan = plan_generator_return();
  GraphReturnDecimator decimator;
  // Mode 0 reads a single sample per frame. The 9.0 values would show up in the result if a filter
  // touched them.
  const std::array<double, 4> x{0.75, 9.0, 9.0, 9.0};
  EXPECT_EQ(graph_return_decimate(decimator, taps_of(plan), 0, x), 0.75);
  EXPECT_EQ(decimator, GraphReturnDecimator{});
}

TEST(GraphReturnDecimation, ZerosGiveZeroAndKeepTheHistoriesZero) {
  const GeneratorReturnPlan plan = plan_generator_return();
  for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}}) {
    GraphReturnDecimator decimator;
    const std::array<double, 4> zeros{};
    // 100 frames give any stray value in the histories time to reach the output.
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(graph_return_decimate(decimator, taps_of(plan), mode, zeros), 0.0);
    }
    EXPECT_EQ(decimator.final, GraphReturnDecimator{}.final);
    EXPECT_EQ(decimator.halfband, GraphReturnDecimator{}.halfband);
  }
}

// The half-band is a linear-phase 47-tap filter: an impulse comes out as the
// even taps at delays 0, 2, .., 46 and the centre 0.5 at delay 23.
TEST(GraphReturnDecimation, HalfbandImpulseResponseIsSymmetricAboutDelay23) {
  // Only the 24 even-delay taps are passed in; the centre 0.5 is supplied by the stage itself.
  const GeneratorReturnPlan plan = plan_generator_return();
  const auto taps = taps_of(plan).first<kGraphReturnHalfbandTaps>();
  std::vector<double> response;
  GraphReturnDecimator decimator;
  for (int n = 0; n < 30; ++n) {
    // The impulse is the newest value of the first pair; output n then sees
    // it at delay 2n.
    response.push_back(halfband_return_stage(decimator, taps, 0.0, n == 0 ? 1.0 : 0.0));
  }
  // Exact equality is right here: one tap is multiplied by 1.0 and everything else adds zero.
  for (int n = 0; n < 24; ++n) EXPECT_EQ(response[n], taps[n]) << n;
  GraphReturnDecimator odd;
  std::vector<double> centre;
  for (int n = 0; n < 30; ++n)
    centre.push_back(halfband_return_stage(odd, taps, n == 0 ? 1.0 : 0.0, 0.0));
  // The first sample of pair 0 is at delay 2n + 1 at output n: only delay 23
  // (n = 11) holds a tap.
  for (int n = 0; n < 30; ++n) EXPECT_EQ(centre[n], n == 11 ? 0.5 : 0.0) << n;
  // Tap n sits at delay 2n and its mirror at 46 - 2n, which is tap 23 - n. The comparison is made
  // in float, which tolerates differences in the last bits of the doubles.
  for (int n = 0; n < 12; ++n)
    EXPECT_FLOAT_EQ(static_cast<float>(taps[n]), static_cast<float>(taps[23 - n])) << n;
}

// The tail is counted in input sub-samples and shifted down to output frames, rounding down. At
// index 2 the final filter runs on the half-band's output, so its span of 78 counts twice: (224 +
// 156 + 46) >> 2 = 106. With a zero table only the centre tap at delay 23 remains, giving 23 >> 2
// = 5.
TEST(DecimatingReturn, DelayAndTailFollowTheTable) {
  struct Case {
    const char* name;
    bool zero_table;
    std::uint8_t index;
    std::uint64_t amplitude_delay;
    std::uint64_t tail_frames;
  };
  const Case cases[] = {
      {"index 0, no delay", false, 0, 0, 0},
      {"index 1", false, 1, 0, 78 >> 1},
      {"index 2 with a delay", false, 2, 224, (224 + 2 * 78 + 46) >> 2},
      {"zero table, index 2", true, 2, 0, (0 + 23) >> 2},
  };
  for (const Case& c : cases) {
    const auto table =
        stored_return(c.zero_table ? GeneratorReturnPlan{} : plan_generator_return());
    const GraphReturn graph_return =
        build_decimating_graph_return(c.index, table, c.amplitude_delay);
    // Stops the test before the optional is dereferenced below.
    ASSERT_TRUE(graph_return.decimating) << c.name;
    EXPECT_EQ(graph_return.decimating->tail_frames, c.tail_frames) << c.name;
    EXPECT_EQ(graph_return.legacy.factor, 1u << c.index) << c.name;
    EXPECT_TRUE(graph_return.decimating->mono) << c.name;
    EXPECT_FALSE(return_tail_pending(graph_return)) << c.name;
  }
}

TEST(DecimatingReturn, TheAmplitudeDelayMeetsALateSourceAndTheTailKeepsTheVoice) {
  const auto table = stored_return(plan_generator_return());
  constexpr std::uint64_t kLate = 56;
  GraphReturn graph_return = build_decimating_graph_return(0, table, kLate);
  // A source heard 56 frames late, under an envelope that opens at frame 56
  // for it: the product starts only when both have arrived.
  std::vector<float> out;
  // Reserving up front keeps push_back from allocating inside the real-time scope.
  out.reserve(200);
  {
    veltrane::test::RealTimeScope real_time;
    for (int frame = 0; frame < 200; ++frame) {
      const float source = frame >= 56 ? 1.0f : 0.0f;
      const float amplitude = frame < 100 ? 0.5f : 0.0f;
      // The tail is set to 56 while the amplitude sounds, last at frame 99, and falls by one each
      // silent frame. It reaches 0 at frame 155, the same frame in which the delayed amplitude is
      // heard for the last time.
      out.push_back(graph_return_output(graph_return, {source}, {source}, amplitude, 1.0f)[0]);
      // The tail ends with the last frame the delayed amplitude reaches.
      EXPECT_EQ(return_tail_pending(graph_return), frame < 155) << frame;
    }
  }
  for (int frame = 0; frame < 200; ++frame) {
    EXPECT_EQ(out[frame], frame >= 56 && frame < 156 ? 0.5f : 0.0f) << frame;
  }
  // Not-a-number counts as sounding.
  graph_return_output(graph_return, {0.0f}, {0.0f}, std::nanf(""), 1.0f);
  // A NaN amplitude refills the tail to its full 56 frames, just as a non-zero one does, so the
  // voice is not dropped.
  EXPECT_EQ(graph_return.decimating->tail_remaining, 56u);
}

TEST(DecimatingReturn, MonoFramesShareOneDecimatorUntilTheChannelsDifferAndCopiesContinue) {
  const GeneratorReturnPlan plan = plan_generator_return();
  const auto table = stored_return(plan);
  for (const std::uint8_t index : {std::uint8_t{1}, std::uint8_t{2}}) {
    GraphReturn graph_return = build_decimating_graph_return(index, table, 8);
    GraphReturn copy = build_decimating_graph_return(index, table, 8);
    const std::size_t w = std::size_t{1} << index;
    // These two decimators are the reference: the test filters the same products itself and
    // expects the graph return to match them exactly.
    GraphReturnDecimator left, right;
    std::vector<float> amplitudes(8, 0.0f);
    for (int frame = 0; frame < 60; ++frame) {
      std::array<float, 4> l{}, r{};
      std::array<double, 4> wl{}, wr{};
      // Only the first w sub-samples are filled, 2 at index 1 and 4 at index 2; the rest stay
      // zero.
      for (std::size_t i = 0; i < w; ++i) {
        l[i] = std::sin(0.3f * static_cast<float>(frame * 4 + static_cast<int>(i)));
        r[i] = frame < 30 ? l[i] : -l[i];
        // The amplitude arrives 8 sub-samples late.
        const std::size_t sub = static_cast<std::size_t>(frame) * w + i;
        // The delay counts sub-samples, so 8 of them last 4 frames at index 1 and 2 frames at
        // index 2.
        const float a = sub >= 8 ? 0.5f : 0.0f;
        // The product is taken in float and widened afterwards. Widening first would round
        // differently and break the exact comparison below.
        wl[i] = static_cast<double>(l[i] * a);
        wr[i] = static_cast<double>(r[i] * a);
      }
      // Until frame 30 one decimator served both channels. The right one must therefore start from
      // the left's history; a fresh one would lose the samples still inside the filters.
      if (frame == 30) right = left;
      const double el = graph_return_decimate(left, taps_of(plan), index, std::span(wl).first(w));
      const double er =
          frame < 30 ? el
                     : graph_return_decimate(right, taps_of(plan), index, std::span(wr).first(w));
      const auto out = graph_return_output(graph_return, l, r, 0.5f, 0.5f);
      // The first 0.5 of the call is the amplitude, already part of the products; the factor here
      // is the second, applied after the filters.
      EXPECT_EQ(out[0], static_cast<float>(el * 0.5)) << frame;
      EXPECT_EQ(out[1], static_cast<float>(er * 0.5)) << frame;
      EXPECT_EQ(graph_return.decimating->mono, frame < 30) << frame;
      // The copy is taken after frame 45 has been processed and gets the same input from frame 46
      // on. Equal output shows that the filter histories and the delayed amplitudes were both
      // carried over.
      if (frame == 45) copy_graph_return(copy, graph_return);
      if (frame > 45) {
        const auto copied = graph_return_output(copy, l, r, 0.5f, 0.5f);
        EXPECT_EQ(copied, out) << frame;
      }
    }
    reset_graph_return(graph_return);
    EXPECT_TRUE(graph_return.decimating->mono);
    EXPECT_EQ(graph_return.decimating->tail_remaining, 0u);
    // With silent input, anything but zero would be sound left in a history from before the reset.
    EXPECT_EQ(graph_return_output(graph_return, {}, {}, 1.0f, 1.0f)[0], 0.0f);
  }
  // Copying needs two returns of the same kind. A legacy one has no decimating state to receive,
  // so the mismatch raises an internal error even though both use index 1.
  GraphReturn legacy = build_graph_return(1);
  GraphReturn decimating = build_decimating_graph_return(1, table, 0);
  EXPECT_THAT([&] { copy_graph_return(legacy, decimating); },
              ThrowsInternalError(std::string(kSameProgramBindsReturnText)));
}

}  // namespace
}  // namespace veltrane::synth

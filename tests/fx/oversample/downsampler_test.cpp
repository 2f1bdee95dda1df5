/*
 * Checks the reduction of a signal at one, two or four times the output rate to one output per
 * frame. Factor two runs a 79-tap low-pass over a ring of past samples; factor four first halves
 * the rate with a half-band stage. Frames can be filtered one by one, or stored first and summed
 * later through the positions noted while storing, and the two paths must agree bit for bit. The
 * filters carry history from call to call, so the comparisons feed both instances the same samples
 * in the same order.
 */
#include "core/fx/oversample/downsampler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <vector>

#include "platform/cpu/cpu_features.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

// Runs `frames` output frames of a high-rate signal through a downsampler.
template <class Signal>
std::vector<float> run(Downsampler& downsampler, std::size_t frames, Signal signal) {
  const std::size_t ratio = oversampling_ratio(downsampler.factor);
  std::vector<float> output(frames);
  std::array<float, 4> sub{};
  for (std::size_t frame = 0; frame < frames; ++frame) {
    // The signal is indexed by high-rate sample and starts again at 0 on each call of run, while
    // the downsampler keeps its history from the call before.
    for (std::size_t i = 0; i < ratio; ++i) sub[i] = signal(frame * ratio + i);
    output[frame] = downsampler_process(downsampler, std::span<const float>(sub).first(ratio));
  }
  return output;
}

// The frames before from, where the filter is still filling, are left out; from must be below the
// signal's size because the sum is divided by the number left.
double rms(const std::vector<float>& signal, std::size_t from) {
  double sum = 0.0;
  for (std::size_t i = from; i < signal.size(); ++i) sum += double(signal[i]) * signal[i];
  return std::sqrt(sum / double(signal.size() - from));
}

struct FactorCase {
  OversamplingFactor factor;
  // Output delay in frames of a signal well inside the pass band.
  double latency;
  // GoogleTest finds this by argument-dependent lookup and shows a case as X2 or X4 in its
  // messages.
  friend void PrintTo(const FactorCase& c, std::ostream* out) {
    *out << "X" << oversampling_ratio(c.factor);
  }
};

class DownsamplerFactor : public ::testing::TestWithParam<FactorCase> {};

TEST_P(DownsamplerFactor, DirectCurrentPassesAtUnityGain) {
  Downsampler downsampler = downsampler_new(GetParam().factor, 0, kKaiserLowpassTaps);
  const auto output = run(downsampler, 200, [](std::size_t) { return 0.25f; });
  EXPECT_EQ(output[0], output[0]);  // finite from the first frame
  // At twice the rate 79 taps reach back about 40 frames, so by frame 100 the silence before the
  // start no longer weighs in.
  for (std::size_t frame = 100; frame < output.size(); ++frame) {
    EXPECT_NEAR(output[frame], 0.25f, 0.25f * 2e-3f) << frame;
  }
}

TEST_P(DownsamplerFactor, ALowToneComesOutDelayedByTheLatency) {
  Downsampler downsampler = downsampler_new(GetParam().factor, 0, kKaiserLowpassTaps);
  const double ratio = double(oversampling_ratio(GetParam().factor));
  // 0.05 of the output rate.
  const double step = 2.0 * std::numbers::pi * 0.05;
  // Dividing by ratio turns the high-rate index into output frames, so both factors get the same
  // tone of 20 frames per cycle.
  const auto output = run(downsampler, 400, [&](std::size_t n) {
    return static_cast<float>(std::sin(step * double(n) / ratio));
  });
  for (std::size_t frame = 100; frame < output.size(); ++frame) {
    // The delay can fall between two frames (24.5), so the sine is evaluated at the delayed time
    // instead of comparing shifted samples.
    const double expected = std::sin(step * (double(frame) - GetParam().latency));
    EXPECT_NEAR(output[frame], expected, 3e-3) << frame;
  }
}

TEST_P(DownsamplerFactor, TonesThatWouldAliasAreSuppressed) {
  const double ratio = double(oversampling_ratio(GetParam().factor));
  // In cycles per output frame: just above the output Nyquist frequency, and
  // close to the high rate's own Nyquist frequency.
  for (const double frequency : {0.75, 0.48 * ratio}) {
    SCOPED_TRACE(frequency);
    Downsampler downsampler = downsampler_new(GetParam().factor, 0, kKaiserLowpassTaps);
    // Unfiltered, 0.75 cycles per frame would fold to 0.25, and 0.48 x ratio would fold to 0.04 at
    // factor two and 0.08 at factor four, right among the wanted signal.
    const double step = 2.0 * std::numbers::pi * frequency / ratio;
    const auto output = run(downsampler, 600, [&](std::size_t n) {
      return static_cast<float>(std::sin(step * double(n)));
    });
    // Input RMS is 1/sqrt(2): at least 60 dB down.
    EXPECT_LT(rms(output, 100), 0.7071 * 1e-3);
  }
}

// At factor two the newest sample of a frame is its second and the centre tap lies 39 samples
// back, so the delay is (39 - 1) / 2 = 19 frames. The half-band stage at factor four adds 5.5.
INSTANTIATE_TEST_SUITE_P(Factors, DownsamplerFactor,
                         ::testing::Values(FactorCase{OversamplingFactor::Two, 19.0},
                                           FactorCase{OversamplingFactor::Four, 24.5}));

TEST(Downsampler, FactorOneTakesTheFirstSample) {
  Downsampler downsampler = downsampler_new(OversamplingFactor::One, 0, kKaiserLowpassTaps);
  const std::array<float, 4> samples{0.5f, -1.0f, 2.0f, 3.0f};
  EXPECT_EQ(downsampler_process(downsampler, samples), 0.5f);
  EXPECT_EQ(downsampler_process(downsampler, std::span<const float>(samples).first(1)), 0.5f);
}

TEST(Downsampler, AnImpulseReadsTheTapsNewestFirst) {
  // At twice the rate each output meets every other tap.
  Downsampler downsampler = downsampler_new(OversamplingFactor::Two, 0, kKaiserLowpassTaps);
  const auto taps = design_kaiser_lowpass_79();
  // Sample 0 is the older one of frame 0, so it meets tap 1 there, tap 3 in the next frame and tap
  // 77 in frame 38. One frame later it has left the 79 taps.
  const auto output = run(downsampler, 41, [](std::size_t n) { return n == 0 ? 1.0f : 0.0f; });
  for (std::size_t frame = 0; frame < 39; ++frame) EXPECT_EQ(output[frame], taps[2 * frame + 1]);
  EXPECT_EQ(output[39], 0.0f);
}

TEST(Downsampler, ATapRangeDropsEndTapsAroundTheSameCentre) {
  // Taps 3 to 75 are kept: three go from each end, so the centre coefficient moves from place 39
  // to 36, and the values are not rescaled.
  const Downsampler trimmed = downsampler_new(OversamplingFactor::Two, 3, 76);
  const auto full = design_kaiser_lowpass_79();
  ASSERT_EQ(trimmed.fir.tap_count, 73u);
  for (std::size_t j = 0; j < 73; ++j) EXPECT_EQ(trimmed.fir.taps[j], full[3 + j]);
}

TEST(Downsampler, RefusesAnEmptyOrOversizedRangeAndShortFrames) {
  using test::ThrowsInternalError;
  const auto empty = [] { downsampler_new(OversamplingFactor::Two, 5, 5); };
  const auto oversized = [] { downsampler_new(OversamplingFactor::Two, 0, 80); };
  const auto short_frame = [] {
    // The tap range is valid, so here the error comes from the process call, which gets two of the
    // four samples it needs.
    Downsampler downsampler = downsampler_new(OversamplingFactor::Four, 0, 79);
    const std::array<float, 2> two{};
    downsampler_process(downsampler, two);
  };
  EXPECT_THAT(empty, ThrowsInternalError("downsampler tap range"));
  EXPECT_THAT(oversized, ThrowsInternalError("downsampler tap range"));
  EXPECT_THAT(short_frame, ThrowsInternalError("downsampler takes a whole frame of sub-samples"));
}

TEST(Downsampler, CopyingStateNeedsTheSameFactorAndTapCount) {
  const auto ramp = [](std::size_t n) { return static_cast<float>(n % 17) * 0.1f; };
  Downsampler source = downsampler_new(OversamplingFactor::Four, 0, 79);
  run(source, 30, ramp);

  Downsampler other_factor = downsampler_new(OversamplingFactor::Two, 0, 79);
  run(other_factor, 5, ramp);
  const Downsampler before = other_factor;
  // Different factors are an ordinary refusal: false, with the target's history and position
  // untouched. A different tap count at the same factor, 78 against 79 below, throws instead.
  EXPECT_FALSE(downsampler_copy_state(other_factor, source));
  EXPECT_EQ(other_factor.fir.history, before.fir.history);
  EXPECT_EQ(other_factor.fir.index, before.fir.index);
  EXPECT_EQ(other_factor.factor, OversamplingFactor::Two);

  Downsampler target = downsampler_new(OversamplingFactor::Four, 0, 79);
  ASSERT_TRUE(downsampler_copy_state(target, source));
  const auto next = [](std::size_t n) { return std::cos(0.3f * static_cast<float>(n)); };
  // Both runs feed the signal from index 0, so equal outputs mean that the past was taken over in
  // full, the half-band's included.
  EXPECT_EQ(run(target, 50, next), run(source, 50, next));

  Downsampler shorter = downsampler_new(OversamplingFactor::Four, 1, 79);
  const auto copy_shorter = [&] { downsampler_copy_state(shorter, source); };
  EXPECT_THAT(copy_shorter, test::ThrowsInternalError("downsampler taps length mismatch"));
}

TEST(Downsampler, ResetForgetsThePast) {
  const auto noise = [](std::size_t n) {
    return static_cast<float>((n * 7919) % 101) / 50.0f - 1.0f;
  };
  const auto tone = [](std::size_t n) { return std::sin(0.01f * static_cast<float>(n)); };
  Downsampler used = downsampler_new(OversamplingFactor::Four, 0, 79);
  run(used, 40, noise);
  downsampler_reset(used);
  Downsampler fresh = downsampler_new(OversamplingFactor::Four, 0, 79);
  // The tone runs longer than the filter's memory, so noise left over from before the reset would
  // show in the early outputs.
  EXPECT_EQ(run(used, 60, tone), run(fresh, 60, tone));
}

// Frames stored now and summed later, any number up to the limit at a
// time, give the bits of the frame-by-frame outputs at every vector level
// the processor has, with the ring's positions wrapping inside a block and
// with fewer taps than the whole low-pass; so do the half-band's two
// outputs of a four-sample frame, summed side by side.
TEST(Downsampler, OutputsSummedLaterMatchTheFrameByFrameOutputs) {
  const auto noise = [](std::size_t n) {
    return static_cast<float>((n * 7919 + 13) % 1009) / 504.0f - 1.0f;
  };
  const std::size_t counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, kFirLaterPairs};
  struct Taps {
    std::size_t first;
    std::size_t end;
  };
  // The whole filter, a range trimmed by six taps at each end, and the centre tap alone.
  const Taps tap_ranges[] = {{0, kKaiserLowpassTaps}, {6, 73}, {39, 40}};
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    // The limit lives for the whole body, so both paths run at the same level; results of
    // different levels are not compared with each other.
    const cpu::ScopedVectorLevelLimit limit(static_cast<cpu::VectorLevel>(level));
    for (const Taps& taps : tap_ranges) {
      for (const OversamplingFactor factor : {OversamplingFactor::Two, OversamplingFactor::Four}) {
        const std::size_t ratio = oversampling_ratio(factor);
        for (const std::size_t count : counts) {
          Downsampler now = downsampler_new(factor, taps.first, taps.end);
          Downsampler later = now;
          std::size_t n = 0;
          for (int round = 0; round < 9; ++round) {
            std::vector<float> expected(count);
            std::vector<float> samples;
            for (std::size_t k = 0; k < count; ++k) {
              std::array<float, 4> sub{};
              for (std::size_t i = 0; i < ratio; ++i) sub[i] = noise(n++);
              const std::span<const float> frame = std::span<const float>(sub).first(ratio);
              expected[k] = downsampler_process(now, frame);
              samples.insert(samples.end(), frame.begin(), frame.end());
            }
            std::vector<std::uint64_t> newest(count);
            downsampler_store_frames(later, samples, newest);
            std::vector<float> outputs(count);
            // The whole block is in the ring before its first output is summed, so newest has to
            // give each frame's place, and the ring must still hold the samples under the oldest
            // frame's taps. This is why a block has a limit.
            fir_decimate_outputs(later.fir, newest, outputs);
            for (std::size_t k = 0; k < count; ++k) {
              // Bits are compared because == would let 0 and -0 pass as the same.
              ASSERT_EQ(std::bit_cast<std::uint32_t>(outputs[k]),
                        std::bit_cast<std::uint32_t>(expected[k]))
                  << "level " << level << " taps " << taps.first << ".." << taps.end << " x"
                  << ratio << " count " << count << " round " << round << " frame " << k;
            }
          }
        }
      }
    }
  }
  const HalfbandCoefficients coefficients = design_halfband_kaiser_24();
  for (const std::size_t pairs : {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{7}}) {
    HalfbandStage together;
    HalfbandStage each;
    std::size_t n = 0;
    for (int round = 0; round < 40; ++round) {
      // Two inputs make one output, and an odd number of pairs leaves one over when outputs are
      // summed two at a time.
      std::vector<float> input(2 * pairs);
      for (float& sample : input) sample = noise(n++);
      std::vector<float> halved(pairs);
      halfband_decimate_block(together, coefficients, input, halved);
      for (std::size_t pair = 0; pair < pairs; ++pair) {
        std::array<float, 1> one{};
        halfband_decimate_block(each, coefficients,
                                std::span<const float>(input).subspan(2 * pair, 2), one);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(halved[pair]), std::bit_cast<std::uint32_t>(one[0]))
            << pairs << " pairs, round " << round << " pair " << pair;
      }
    }
  }
}

// Several downsamplers' frames stored and summed together give each one's
// frame-by-frame bits at every vector level: different counts (none, fewer
// than a register, more than a chunk), factors and tap ranges side by side.
TEST(Downsampler, FramesTakenTogetherMatchEachAlone) {
  struct Part {
    OversamplingFactor factor;
    std::size_t first;
    std::size_t end;
    std::size_t counts[4];
  };
  const Part parts[] = {
      {OversamplingFactor::Four, 0, kKaiserLowpassTaps, {8, 8, 3, 8}},
      {OversamplingFactor::Four, 0, kKaiserLowpassTaps, {8, 0, 8, 17}},
      {OversamplingFactor::Two, 0, kKaiserLowpassTaps, {8, 5, 8, 1}},
      {OversamplingFactor::Four, 6, 73, {2, 8, 8, 8}},
      {OversamplingFactor::Four, 0, kKaiserLowpassTaps, {1, 7, 8, kFirLaterPairs}},
      {OversamplingFactor::Four, 0, kKaiserLowpassTaps, {8, 8, 4, 12}},
  };
  constexpr std::size_t kParts = std::size(parts);
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const cpu::ScopedVectorLevelLimit limit(static_cast<cpu::VectorLevel>(level));
    std::vector<Downsampler> alone;
    for (const Part& part : parts)
      alone.push_back(downsampler_new(part.factor, part.first, part.end));
    // Pointers to these elements are handed out below, so the vector must not grow afterwards.
    std::vector<Downsampler> together = alone;
    std::size_t n = 0;
    for (int round = 0; round < 12; ++round) {
      std::vector<std::vector<float>> samples(kParts);
      std::vector<std::vector<float>> expected(kParts);
      std::vector<std::vector<std::uint64_t>> newest(kParts);
      std::vector<std::vector<float>> outputs(kParts);
      std::vector<DownsamplerFrames> stores;
      std::vector<FirOutputs> sums;
      for (std::size_t i = 0; i < kParts; ++i) {
        const std::size_t ratio = oversampling_ratio(parts[i].factor);
        // Each part starts at a different place in its counts, which mixes the sizes: round 0
        // takes 8, 0, 8, 8, 1 and 8 frames.
        const std::size_t count = parts[i].counts[(round + i) % 4];
        for (std::size_t k = 0; k < count; ++k) {
          std::array<float, 4> sub{};
          for (std::size_t r = 0; r < ratio; ++r) {
            // The running counter and the shift by part give the parts different samples, so data
            // landing in the wrong ring would change the bits.
            sub[r] = static_cast<float>((n++ * 7919 + 5 * i) % 1013) / 506.0f - 1.0f;
          }
          expected[i].push_back(
              downsampler_process(alone[i], std::span<const float>(sub).first(ratio)));
          samples[i].insert(samples[i].end(), sub.begin(), sub.begin() + ratio);
        }
        newest[i].resize(count);
        outputs[i].resize(count);
        // The store call fills newest[i] in place and the summing call reads it, so these vectors
        // must keep their size from here on.
        stores.push_back(DownsamplerFrames{&together[i], samples[i], newest[i]});
      }
      // Storing comes first because it writes the positions that the sums read. A part with no
      // frames must keep its state; a change would show in a later round.
      downsampler_store_frames_together(stores);
      for (std::size_t i = 0; i < kParts; ++i) {
        sums.push_back(FirOutputs{&together[i].fir, newest[i], outputs[i]});
      }
      fir_decimate_outputs_together(sums);
      for (std::size_t i = 0; i < kParts; ++i) {
        for (std::size_t k = 0; k < expected[i].size(); ++k) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(outputs[i][k]),
                    std::bit_cast<std::uint32_t>(expected[i][k]))
              << "level " << level << " round " << round << " part " << i << " frame " << k;
        }
      }
    }
  }
}

TEST(Downsampler, ProcessingAllocatesNothing) {
  Downsampler downsampler = downsampler_new(OversamplingFactor::Four, 0, 79);
  const std::array<float, 4> frame{0.1f, 0.2f, 0.3f, 0.4f};
  float sum = 0.0f;
  {
    // The downsampler is built before the scope opens, so just the processing falls under the
    // check.
    test::RealTimeScope real_time;
    for (int i = 0; i < 1000; ++i) sum += downsampler_process(downsampler, frame);
  }
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace veltrane::fx

// The transient shaper's block form against its frame form at every vector
// level the processor has: the outputs and the followers' states must keep
// their bits across stretches, odd block sizes, channels that agree or not,
// detectors that fall through the subnormal range and attacks that
// saturate.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fx/units/dynamics/transient_shaper.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::fx {
namespace {

using ShaperBlockValues = std::array<double, kTransientShaperValueCount>;

enum class ShaperSignal { Stereo, Mono, Mirrored, FadingToSilence, Bursts };

// A deterministic signal of `frames` interleaved stereo frames.
std::vector<float> shaper_signal(ShaperSignal kind, std::size_t frames) {
  std::vector<float> x(2 * frames);
  std::uint32_t seed = 0x9e3779b9u;
  for (std::size_t n = 0; n < frames; ++n) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    const float tone = static_cast<float>(std::sin(0.031 * static_cast<double>(n)));
    float left = 0.6f * tone + 0.2f * noise;
    float right = 0.3f * tone - 0.4f * noise;
    switch (kind) {
      case ShaperSignal::Stereo:
        break;
      case ShaperSignal::Mono:
        right = left;
        break;
      case ShaperSignal::Mirrored:
        right = -left;
        break;
      case ShaperSignal::FadingToSilence:
        // Near the smallest normal float, then silent: the followers and
        // the low cut decay through subnormals.
        left = n < 300 ? 1e-36f * left : 0.0f;
        right = n < 400 ? 1e-37f * right : 0.0f;
        break;
      case ShaperSignal::Bursts:
        // Silence broken by loud clicks: full attacks, then long sustains.
        left = n % 700 < 3 ? 0.9f : 1e-3f * noise;
        right = n % 700 < 5 ? -0.8f : left;
        break;
    }
    x[2 * n] = left;
    x[2 * n + 1] = right;
  }
  return x;
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

TEST(TransientShaperBlock, EveryVectorLevelGivesTheFrameFormsBits) {
  struct Row {
    std::string name;
    ShaperBlockValues values;
    ShaperSignal signal;
  };
  // attack, sustain, fast ms, slow ms, link, low cut, output gain, mix.
  const Row rows[] = {
      {"defaults", {4, 0, 1.8, 45, 1, 0, 0, 1}, ShaperSignal::Stereo},
      {"defaults mono", {4, 0, 1.8, 45, 1, 0, 0, 1}, ShaperSignal::Mono},
      {"defaults mirrored", {4, 0, 1.8, 45, 1, 0, 0, 1}, ShaperSignal::Mirrored},
      {"both gains half linked", {12, -9, 0.5, 80, 0.4, 0, -3, 0.7}, ShaperSignal::Stereo},
      {"unlinked with a low cut", {-18, 18, 0.15, 20, 0, 300, 6, 1}, ShaperSignal::Stereo},
      {"low cut mirrored", {6, -6, 3, 200, 1, 3000, 0, 0.5}, ShaperSignal::Mirrored},
      {"fading to silence", {18, -18, 0.15, 20, 1, 0, 0, 1}, ShaperSignal::FadingToSilence},
      {"fading with a low cut", {18, -18, 0.15, 20, 0.5, 120, 0, 1}, ShaperSignal::FadingToSilence},
      {"saturating bursts", {18, -18, 0.15, 350, 1, 0, 0, 1}, ShaperSignal::Bursts},
      {"dry", {18, -18, 1.8, 45, 1, 0, 0, 0}, ShaperSignal::Stereo},
  };
  constexpr std::size_t kFrames = 3000;
  for (const Row& row : rows) {
    const std::vector<float> in = shaper_signal(row.signal, kFrames);
    TransientShaper framed = transient_shaper_new(48000.0, row.values);
    std::vector<float> expected(in.size());
    for (std::size_t n = 0; n < kFrames; ++n) {
      const std::array<float, 2> y = transient_shaper_process(framed, in[2 * n], in[2 * n + 1]);
      expected[2 * n] = y[0];
      expected[2 * n + 1] = y[1];
    }
    for (const cpu::VectorLevel level :
         {cpu::VectorLevel::Scalar, cpu::VectorLevel::Sse41, cpu::VectorLevel::Avx,
          cpu::VectorLevel::Avx2, cpu::VectorLevel::Avx512f}) {
      if (cpu::detected_vector_level() < level) continue;
      const cpu::ScopedVectorLevelLimit limit(level);
      for (const std::size_t block : {1u, 3u, 256u, 700u}) {
        const std::string where = row.name + " at " + cpu::vector_level_name(level) +
                                  " in blocks of " + std::to_string(block);
        TransientShaper blocked = transient_shaper_new(48000.0, row.values);
        std::vector<float> out = in;
        for (std::size_t at = 0; at < kFrames; at += block) {
          transient_shaper_process_block(blocked, out.data() + 2 * at,
                                         std::min(block, kFrames - at));
        }
        std::size_t differ = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
          differ += same_bits(out[i], expected[i]) ? 0 : 1;
        EXPECT_EQ(differ, 0u) << where;
        for (std::size_t ch = 0; ch < 2; ++ch) {
          EXPECT_TRUE(same_bits(blocked.high_pass[ch], framed.high_pass[ch])) << where;
          EXPECT_TRUE(same_bits(blocked.fast[ch], framed.fast[ch])) << where;
          EXPECT_TRUE(same_bits(blocked.slow[ch], framed.slow[ch])) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::fx

// The inline phaser: a chain of second-order allpass stages swept by a sine
// between 200 and 2000 Hz, alike on both channels. Its `feedback` adds a
// share of the input to the swept signal rather than feeding back, as the
// documents that use it were voiced. Stage state is binary32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veltrane::fx {

inline constexpr std::size_t kPhaserValueCount = 4;

struct PhaserChannel {
  double phase = 0;
  double rate = 0.3;
  double depth = 0.8;
  double feedback = 0.5;
  double mix = 0.6;
  double sample_rate = 48000;
};

struct PhaserUnit {
  // Per channel four arrays of `stages` floats in one allocation: previous
  // input, input before that, previous output, output before that.
  std::vector<float> block;
  std::uint32_t stages = 0;
  std::array<PhaserChannel, 2> channels;
  // Rate, depth, feedback and mix as last applied.
  std::array<double, kPhaserValueCount> applied{};
};

// At least four values: rate, depth, feedback and mix.
PhaserUnit phaser_build(std::uint32_t stages, double sample_rate, std::span<const double> values);
// Nothing happens when the four values equal the applied ones bit for bit.
void phaser_update(PhaserUnit& unit, std::span<const double> values) noexcept;
// One sample of channel `index` (0 left, 1 right).
float phaser_process_channel(PhaserUnit& unit, std::size_t index, float x) noexcept;
std::array<float, 2> phaser_process(PhaserUnit& unit, float left, float right) noexcept;
// `frames` interleaved stereo frames in place, each as `phaser_process`
// gives it, the sweep's sines and cosines taken over the block.
void phaser_process_block(PhaserUnit& unit, float* interleaved, std::size_t frames) noexcept;
void phaser_reset(PhaserUnit& unit) noexcept;
bool phaser_is_silent(const PhaserUnit& unit) noexcept;

}  // namespace veltrane::fx

// The multiband compressor: each channel split into three bands, each band
// compressed by its own compressor core with a reduction cap, blended with
// unity by the parallel mix, and soloed through 4 ms crossfades.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/dsp/one_pole_smoother.hpp"
#include "core/fx/units/dynamics/compressor_core.hpp"
#include "core/fx/units/multiband/band_split.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kMultibandValueCount = 32;
// Rows of each band, from the low band's first row at 5.
inline constexpr std::size_t kMultibandBandRows = 9;

struct MultibandBand {
  CompressorCore core;
  float floor = 1;  // the lowest gain the cap allows, makeup included
  float cap_db = 0;
  float makeup_db = 0;
};

struct MultibandRecord {
  std::array<MultibandBand, 3> bands;
  Crossovers crossovers;
  std::array<ThreeBandCrossover, 2> split;  // left, right
  double mix = 1;
  std::uint64_t solo = 0;
  std::array<dsp::OnePoleSmoother, 3> solo_weights;
  std::array<double, kMultibandValueCount> values{};
  float rate = 48000;
};

// The record is one block of its own.
struct MultibandCompressor {
  std::unique_ptr<MultibandRecord> record;
};

// One-hot weights (all ones for choice 0) after truncating the choice.
std::array<double, 3> multiband_solo_targets(double choice) noexcept;

// Thirty-two values in descriptor order; stops the program for any other
// count.
MultibandCompressor multiband_compressor_new(float sample_rate, std::span<const double> values);
void multiband_compressor_update(MultibandCompressor& unit,
                                 std::span<const double> values) noexcept;
std::array<float, 2> multiband_compressor_process_frame(MultibandCompressor& unit, float left,
                                                        float right) noexcept;
// multiband_compressor_process_frame over `frames` interleaved stereo
// frames, in place, each band's compressor over the block at once.
void multiband_compressor_process_block(MultibandCompressor& unit, float* interleaved,
                                        std::size_t frames) noexcept;
void multiband_compressor_reset(MultibandCompressor& unit) noexcept;
bool multiband_compressor_is_quiescent(const MultibandCompressor& unit) noexcept;

// A weight glide of the multiband units: one smoother step that lands on a
// finite target once closer than 1e-7.
double multiband_weight_step(dsp::OnePoleSmoother& smoother) noexcept;
// Stepped choices truncate toward zero; negative or NaN values give 0.
std::uint64_t multiband_choice(double value, std::uint64_t last) noexcept;

}  // namespace veltrane::fx

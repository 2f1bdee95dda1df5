// Saturation: drive, bias and a blend of a soft (x / sqrt(x^2 + 1)) and a
// cubic curve at four times the rate, a wet low and high cut, output gain
// that gives back part of the drive, and a dry/wet mix against a dry path
// delayed as much as the oversampling chain.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/fx/oversample/oversampler.hpp"
#include "core/storage/storage_size.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kSaturationValueCount = 8;

struct SaturationRecord {
  std::array<Oversampler, 2> oversamplers;
  std::array<std::array<float, kOversamplerLatencyFrames>, 2> dry{};
  std::array<float, 2> low_cut_state{};
  std::array<float, 2> high_cut_state{};
  std::uint64_t dry_index = 0;
  // Descriptor order; NaN until the first update.
  std::array<double, kSaturationValueCount> last{};
  float sample_rate = 48000;
  float drive_gain = 1;
  float output_gain = 1;
  float bias_offset = 0;
  float low_cut_coefficient = 0;
  float high_cut_coefficient = 0;
};

// The record lives in its own block, each channel's taps in one more.
struct SaturationUnit {
  std::unique_ptr<SaturationRecord> record;
};

// What a saturation node allocates: the record and two tap blocks.
storage::StorageSize saturation_storage() noexcept;

// The curve at drive gain `drive`, bias `bias` and shape `shape`, without
// the offset that keeps silence silent.
float saturation_curve(float z, float drive, float bias, float shape) noexcept;

// Eight values in descriptor order; stops the program for any other count.
SaturationUnit saturation_new(float sample_rate, std::span<const double> values);
void saturation_update(SaturationUnit& unit, std::span<const double> values) noexcept;
std::array<float, 2> saturation_process_frame(SaturationUnit& unit, float left,
                                              float right) noexcept;
// `frames` interleaved stereo frames in place, each as
// `saturation_process_frame` gives it, the chain's low-pass run four frames
// a step.
void saturation_process_block(SaturationUnit& unit, float* interleaved,
                              std::size_t frames) noexcept;
void saturation_reset(SaturationUnit& unit) noexcept;
bool saturation_is_quiescent(const SaturationUnit& unit) noexcept;

}  // namespace veltrane::fx

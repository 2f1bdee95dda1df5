// The harmonic drive: three bands, each driven through one of three curves
// at four times the rate, with transient protection that eases the drive on
// attacks, a drive mix and a band level; a parallel mix against the dry
// bands delayed like the oversampling, and a monitor that isolates what the
// drive adds or one band.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/dsp/one_pole_smoother.hpp"
#include "core/fx/oversample/oversampler.hpp"
#include "core/fx/units/multiband/band_split.hpp"
#include "core/storage/storage_size.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kHarmonicDriveValueCount = 21;

struct DriveBand {
  std::array<Oversampler, 2> oversamplers;
  std::array<std::array<float, 2>, kOversamplerLatencyFrames> dry{};
  std::array<float, kOversamplerLatencyFrames> ratios{};
  std::array<dsp::OnePoleSmoother, 3> curve_weights;
  std::uint64_t curve = 0;
  std::array<float, 2> dc{};
  float drive_db = 0;
  float drive_gain = 1;
  float compensation_gain = 1;
  float drive_mix = 0;
  float level_gain = 1;
  float protection = 0;
  float fast = 0;
  float slow = 0;
  float fast_coefficient = 1;
  float slow_coefficient = 1;
  float dc_coefficient = 0;
};

struct HarmonicDriveRecord {
  std::array<DriveBand, 3> bands;
  Crossovers crossovers;
  std::array<ThreeBandCrossover, 2> split;  // left, right
  std::array<dsp::OnePoleSmoother, 5> monitor;
  std::uint64_t dry_index = 0;
  std::array<double, kHarmonicDriveValueCount> values{};
  float rate = 48000;
  float mix = 1;
  float output_gain = 1;
};

// The record is one block; each of the six oversamplers' taps one more.
struct HarmonicDrive {
  std::unique_ptr<HarmonicDriveRecord> record;
};

storage::StorageSize harmonic_drive_storage() noexcept;

// Curve 0 soft, 1 cubic, 2 the lifted soft curve C, zero at zero with slope
// 1 there.
float harmonic_drive_curve(std::uint64_t curve, float u) noexcept;

// Twenty-one values in descriptor order; stops the program for any other
// count.
HarmonicDrive harmonic_drive_new(float sample_rate, std::span<const double> values);
void harmonic_drive_update(HarmonicDrive& unit, std::span<const double> values) noexcept;
std::array<float, 2> harmonic_drive_process_frame(HarmonicDrive& unit, float left,
                                                  float right) noexcept;
// `frames` interleaved stereo frames in place, each as
// `harmonic_drive_process_frame` gives it: the six chains' half-band stages
// side by side, four frames at a time, and their low-pass four frames a
// step. Chains whose positions differ (never after construction or reset)
// run frame by frame.
void harmonic_drive_process_block(HarmonicDrive& unit, float* interleaved,
                                  std::size_t frames) noexcept;
void harmonic_drive_reset(HarmonicDrive& unit) noexcept;
bool harmonic_drive_is_quiescent(const HarmonicDrive& unit) noexcept;

}  // namespace veltrane::fx

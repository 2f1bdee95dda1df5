// The compressor: a filtered, peak/RMS-blended sidechain feeding a linked
// gain computer and, while the stereo link is relaxed, one per channel.
// `CompressorCore` is also a band of the multiband compressor, so it yields
// gains and the sidechain rather than output samples; the compressor unit
// adds the parallel mix and sidechain listen.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/dsp/one_pole_smoother.hpp"
#include "core/fx/units/common/wet_stages.hpp"
#include "core/fx/units/dynamics/compressor_detector.hpp"

namespace veltrane::fx {

// Booleans read as on from 0.5 - 2^-26, so a value rounded through binary32
// on its way still counts.
inline constexpr double kBooleanOnThreshold = 0.4999999850988388;
inline bool effect_boolean_on(double value) noexcept { return value >= kBooleanOnThreshold; }

struct SidechainSettings {
  float low_cut_hz = 0.0f;
  float high_cut_hz = 0.0f;
  float detector_ms = 12.0f;
  float rms_blend = 0.0f;
  float range_db = 0.0f;
  float hold_ms = 0.0f;
  float program_release = 0.0f;
  float stereo_link = 1.0f;
  bool listen = false;
  friend bool operator==(const SidechainSettings&, const SidechainSettings&) = default;
};

struct CompressorCore {
  std::array<double, 2> mean_square{};
  CutFilterPair cut;
  double rate = 48000.0;
  // Its value is the mean-square coefficient, not the time.
  dsp::OnePoleSmoother detector_time;
  dsp::OnePoleSmoother blend;
  CompressorDetector linked;
  CompressorDetector left;
  CompressorDetector right;
  dsp::OnePoleSmoother link;
  dsp::OnePoleSmoother listen;
  SidechainSettings sidechain;
  bool sidechain_set = false;
  bool started = false;
};

struct CompressorCoreFrame {
  double gain_left = 1.0;
  double gain_right = 1.0;
  float sidechain_left = 0.0f;
  float sidechain_right = 0.0f;
  double listen = 0.0;
};

CompressorCore compressor_core_new(double rate, const CompressorSettings& settings) noexcept;
// Nothing happens for the settings the detectors already hold.
void compressor_core_set_settings(CompressorCore& core,
                                  const CompressorSettings& settings) noexcept;
// Nothing happens for the settings last applied. Before the first frame the
// smoothers and cut filters jump; after it they glide.
void compressor_core_set_sidechain(CompressorCore& core, const SidechainSettings& sidechain);
CompressorCoreFrame compressor_core_frame(CompressorCore& core, float left, float right) noexcept;

// The most frames one call of compressor_core_block takes.
inline constexpr std::size_t kCompressorCoreBlock = 64;

// What compressor_core_frame gives for each frame of a block.
struct CompressorCoreBlock {
  std::array<double, kCompressorCoreBlock> gain_left;
  std::array<double, kCompressorCoreBlock> gain_right;
  std::array<float, kCompressorCoreBlock> sidechain_left;
  std::array<float, kCompressorCoreBlock> sidechain_right;
  std::array<double, kCompressorCoreBlock> listen;
};

// compressor_core_frame over up to kCompressorCoreBlock frames, with the
// same bits: the detector levels first, their decibels and the gains of the
// reductions each in one pass of the engine's block functions.
void compressor_core_block(CompressorCore& core, const float* left, const float* right,
                           std::size_t frames, CompressorCoreBlock& out) noexcept;
void compressor_core_reset(CompressorCore& core) noexcept;

// The `compressor` kind's values, in descriptor order.
inline constexpr std::size_t kCompressorValueCount = 16;

struct CompressorUnit {
  // The values last applied, for change detection.
  std::array<float, kCompressorValueCount> values{};
  CompressorCore core;
  double mix = 1.0;
};

// Stops the program when given fewer than 16 values.
CompressorUnit compressor_unit_new(double rate, std::span<const double> values);
void compressor_unit_update(CompressorUnit& unit, std::span<const double> values) noexcept;
std::array<float, 2> compressor_unit_process(CompressorUnit& unit, float left,
                                             float right) noexcept;
// compressor_unit_process over `frames` interleaved stereo frames, in place.
void compressor_unit_process_block(CompressorUnit& unit, float* interleaved,
                                   std::size_t frames) noexcept;
void compressor_unit_reset(CompressorUnit& unit) noexcept;
bool compressor_unit_is_silent(const CompressorUnit& unit) noexcept;

}  // namespace veltrane::fx

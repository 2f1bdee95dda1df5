// The resonance suppressor: a short-time spectrum of a decimated copy of the
// input finds narrow, prominent peaks in the detection band, and up to four
// dynamic notches follow them, cutting by the peak's prominence once it has
// persisted and releasing when it goes. The analysis is spread over frames:
// at most 32 samples copied or 128 transform steps per frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/dsp/one_pole_smoother.hpp"
#include "core/fft/prepared_fft.hpp"
#include "core/filter/state_variable.hpp"
#include "core/fx/kernels/resonance_peaks.hpp"
#include "core/fx/plans/unit_plans.hpp"
#include "core/storage/storage_size.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kResonanceValueCount = 11;
inline constexpr std::size_t kResonanceNotchCount = 4;
// Work bounds of one analysis step.
inline constexpr std::uint64_t kResonanceCopyPerStep = 32;
inline constexpr std::uint64_t kResonanceTransformBudget = 128;

enum class ResonanceStage : std::uint8_t { Idle, Copying, Transforming };

struct ResonanceAnalyzer {
  ResonanceAnalysisPlan plan;
  // Six low-pass sections per channel, used only when decimating.
  std::array<std::array<filter::TptStateVariableFilterF64, 6>, 2> anti_alias{};
  std::uint64_t decimation_count = 0;
  // 2N (left, right) pairs at the analysis rate.
  std::vector<float> history;
  std::uint64_t write_index = 0;
  std::vector<float> window;
  std::vector<float> real;
  std::vector<float> imaginary;
  fft::PreparedFft<float> transform;
  fft::FftProgress progress;
  std::vector<double> spectrum;
  std::vector<double> prefix;
  ResonanceStage stage = ResonanceStage::Idle;
  std::uint64_t copy_start = 0;
  std::uint64_t copied = 0;
  std::uint64_t hop_countdown = 0;
  // Work counters of the last step, for the bounds the tests hold it to.
  std::uint64_t last_copied = 0;
  std::uint64_t last_transform_steps = 0;
};

struct ResonanceNotch {
  std::array<filter::TptStateVariableFilterF64, 2> filters{};
  double frequency = 0;
  double tracked = 0;  // 0 when the slot is free
  double depth = 0;
  double target = 0;
  double persistence_ms = 0;
  bool matched = false;
  bool release = false;
};

struct ResonanceSuppressor {
  // The analyzer's record and buffers live apart from the node's record.
  std::unique_ptr<ResonanceAnalyzer> analyzer;
  std::array<ResonanceNotch, kResonanceNotchCount> notches{};
  ResonanceSearchSettings settings;
  double attack_coefficient = 1;
  double release_coefficient = 1;
  double fast_release_coefficient = 1;
  double glide_coefficient = 1;
  double mix = 1;
  dsp::OnePoleSmoother difference;
  double persistence_setting_ms = 0;
  std::uint32_t frame_counter = 0;
  // Descriptor order; NaN until the first update.
  std::array<double, kResonanceValueCount> values{};
  float rate = 48000;
};

// Eleven values in descriptor order; stops the program for any other count.
ResonanceSuppressor resonance_suppressor_new(const ResonanceAnalysisPlan& plan,
                                             std::span<const double> values);
void resonance_suppressor_update(ResonanceSuppressor& unit,
                                 std::span<const double> values) noexcept;
std::array<float, 2> resonance_suppressor_process_frame(ResonanceSuppressor& unit, float left,
                                                        float right) noexcept;
void resonance_suppressor_reset(ResonanceSuppressor& unit) noexcept;
// True when all sixteen notch filter states are zero.
bool resonance_suppressor_is_quiescent(const ResonanceSuppressor& unit) noexcept;

// One analyzer step with an input pair; true when it produced peaks (written
// to `peaks`).
bool resonance_analyzer_step(ResonanceAnalyzer& analyzer, float left, float right,
                             const ResonanceSearchSettings& settings,
                             std::array<ResonancePeak, 4>& peaks) noexcept;

// The unit's separate storage: the analyzer record and each of its buffers,
// one allocation each (the swap pairs only when there are any). Stops the
// program when the sum cannot be addressed.
storage::StorageSize resonance_storage_size(const ResonanceAnalysisPlan& plan);

}  // namespace veltrane::fx

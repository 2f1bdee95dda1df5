// Storage plans of the effect units for a sample rate: the delay lines of
// the studio delay units and rooms, the plate reverb's lines, the echo and
// chorus histories, the resonance analysis frame and the fixed histories of
// the limiter and the expander's lookahead. Compilation sizes a graph from
// them before anything is allocated.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/storage/storage_size.hpp"

namespace veltrane::fx {

using storage::StorageLayoutError;
using storage::StorageSize;

// One mono line of binary32 samples.
struct DelayLine {
  std::uint64_t frames = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const DelayLine&, const DelayLine&) = default;
};

// The lines of one delay unit (one allocation per line) and the rate they
// were planned for.
struct DelayLayout {
  std::vector<DelayLine> lines;
  std::uint64_t total_bytes = 0;
  std::uint64_t allocations = 0;
  double sample_rate = 0;
  StorageSize storage() const noexcept { return StorageSize{total_bytes, allocations}; }
};

// A line of `ms` at `rate` holds ceil(ms x rate x 0.001) + 3 frames (3 when
// the product is negative or NaN); 2^61 frames or more fail.
tl::expected<DelayLayout, StorageLayoutError> delay_layout_from_times(
    double sample_rate, std::span<const double> times_ms);
tl::expected<DelayLayout, StorageLayoutError> delay_pair_storage_size(double sample_rate, double a,
                                                                      double b);
tl::expected<DelayLayout, StorageLayoutError> delay_quad_storage_size(
    double sample_rate, const std::array<double, 4>& times_ms);
tl::expected<DelayLayout, StorageLayoutError> delay_six_storage_size(
    double sample_rate, const std::array<double, 6>& times_ms);
tl::expected<DelayLayout, StorageLayoutError> delay_eight_storage_size(
    double sample_rate, const std::array<double, 8>& times_ms);

tl::expected<DelayLayout, StorageLayoutError> stereo_delay_layout(double sample_rate);
tl::expected<DelayLayout, StorageLayoutError> pattern_delay_layout(double sample_rate);
tl::expected<DelayLayout, StorageLayoutError> flanger_layout(double sample_rate);
tl::expected<DelayLayout, StorageLayoutError> stereo_chorus_layout(double sample_rate);
tl::expected<DelayLayout, StorageLayoutError> stereo_detune_layout(double sample_rate);
// Four lines; the unit allocates the plan twice (audio and rotor lines).
tl::expected<DelayLayout, StorageLayoutError> rotary_speaker_layout(double sample_rate);
// The room reverb's and the acoustic room's eighteen lines.
tl::expected<DelayLayout, StorageLayoutError> room_reverb_layout(double sample_rate);
// Each tank time t becomes a line of 2t + 2 ms.
std::array<double, 8> room_tank_line_times(const std::array<double, 8>& tank_ms) noexcept;

struct PlateReverbLayout {
  std::uint64_t predelay = 0;
  std::array<std::uint64_t, 4> input{};
  std::array<std::uint64_t, 4> modulated_tap{};
  std::uint64_t excursion = 0;
  // Tap + excursion + 1.
  std::array<std::uint64_t, 4> modulated{};
  std::array<std::uint64_t, 4> tank{};
  // Each used twice, once per side.
  std::array<std::uint64_t, 2> output{};
  // Radians per frame.
  std::array<double, 4> lfo_increment{};
  // All 17 lines, 4 bytes per frame, one allocation each.
  StorageSize storage;
  double sample_rate = 0;
};

tl::expected<PlateReverbLayout, StorageLayoutError> plate_reverb_layout(double sample_rate);
// Stops the program when the layout cannot be addressed.
StorageSize plate_reverb_storage_size(double sample_rate);

// The echo's stereo history: max(ceil(max(ms, 1) x max(rate, 1000) / 1000),
// 12) + 4 frames of 8 bytes.
std::uint64_t echo_history_frames(float maximum_delay_ms, double sample_rate) noexcept;
// Stops the program when the bytes cannot be addressed.
std::uint64_t echo_history_storage_bytes(float maximum_delay_ms, double sample_rate);
// The chorus's stereo history: 60 ms plus 8 frames.
std::uint64_t chorus_history_frames(double sample_rate) noexcept;

// The resonance suppressor's analysis: the rate decimated to at most about
// 36 kHz and a power-of-two frame of about 1/38 s.
struct ResonanceAnalysisPlan {
  double analysis_rate = 0;
  std::uint64_t decimation = 1;
  std::uint64_t frame_size = 1;
  double sample_rate = 0;
  friend bool operator==(const ResonanceAnalysisPlan&, const ResonanceAnalysisPlan&) = default;
};
ResonanceAnalysisPlan resonance_analysis_plan(double sample_rate) noexcept;
// 16 bytes per analysis frame sample.
std::uint64_t resonance_history_bytes(const ResonanceAnalysisPlan& plan) noexcept;

// The true-peak limiter's fixed history block.
inline constexpr std::uint64_t kLimiterHistoryBytes = 10272;
// The expander's lookahead, a setting of its kind, and its frames: 0, 96,
// 240, 480; 16 bytes each.
enum class ExpanderLookahead : std::uint8_t { Off, Short, Medium, Long };
inline constexpr std::array<std::uint64_t, 4> kExpanderLookaheadFrames = {0, 96, 240, 480};
inline constexpr std::uint64_t kExpanderLookaheadFrameBytes = 16;

}  // namespace veltrane::fx

// The true-peak limiter: a stereo look-ahead limiter that keeps the
// reconstructed (inter-sample) peak of its output below a ceiling in dBTP.
// The trimmed input is delayed by 384 frames and multiplied by a gain that
// moves once per 128-frame block along a contour; each block's gain comes
// from an 8-phase, 129-tap upper bound of the reconstruction, split by block
// so that it holds for any gains not above one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace veltrane::fx {

inline constexpr std::size_t kTruePeakTaps = 129;
inline constexpr std::size_t kTruePeakPhases = 8;
inline constexpr std::uint64_t kLimiterBlockFrames = 128;
inline constexpr std::uint64_t kLimiterLatencyFrames = 384;
inline constexpr std::size_t kTruePeakValueCount = 8;

// Tap-major: the eight phase values of tap 0, then of tap 1, ... Phase 0 is
// the unit impulse at tap 64; phase i reads i/8 of a frame before it.
struct TruePeakTable {
  std::array<float, kTruePeakTaps * kTruePeakPhases> values{};
  float at(std::size_t tap, std::size_t phase) const noexcept {
    return values[tap * kTruePeakPhases + phase];
  }
};

// Computes the table; callers share the one built by `true_peak_table`.
TruePeakTable make_true_peak_table() noexcept;
// Built once per process on first use (never on the audio thread: the first
// limiter's construction calls it), then read only.
const TruePeakTable& true_peak_table();

struct TruePeakSettings {
  float trim_db = 0;
  float ceiling_dbtp = -1;
  float release_ms = 75;
  float hold_ms = 0;
  float program_release = 0.35f;
  float transient_link = 1;
  float release_link = 1;
  float gain_contour = 0.65f;
  friend bool operator==(const TruePeakSettings&, const TruePeakSettings&) = default;
};

// The descriptor's values (trim, ceiling, release, hold, program release,
// contour, transient link, release link) in the settings order, as binary32.
std::array<float, kTruePeakValueCount> true_peak_settings_values(std::span<const double> values);
// Non-finite values take their fallbacks; each is clamped to its range.
TruePeakSettings sanitize_true_peak_settings(std::span<const float, kTruePeakValueCount> values);
// 10^(ceiling / 20) x 0.98078525.
float true_peak_ceiling_gain(float ceiling_dbtp) noexcept;

// [xL, xR, xL O, xR O]: the trimmed input and its share O of the next block.
using LimiterEntry = std::array<float, 4>;

// Required gain left and right, applied gain left and right.
using GainBlockRecord = std::array<float, 4>;

struct TruePeakBound {
  std::array<float, 2> peaks{};
  bool previous = false;
  bool current = false;
  bool next = false;
};

// The bound over 129 contiguous entries, oldest first, of which the first
// `previous_entries` belong to the previous block.
TruePeakBound reconstruct_true_peak(const TruePeakTable& table,
                                    std::span<const LimiterEntry, kTruePeakTaps> entries,
                                    std::size_t previous_entries) noexcept;

struct TruePeakLimiter {
  const TruePeakTable* table = nullptr;
  // One allocation: 258 history entries (each written twice, so that 129
  // consecutive ones are always contiguous), then the 384-entry delay line.
  std::vector<LimiterEntry> storage;
  std::uint64_t history_index = 0;
  std::uint64_t history_non_zero = 0;
  TruePeakSettings settings;
  std::array<GainBlockRecord, 8> records{};
  std::uint64_t frame = 0;
  std::uint64_t delay_non_zero = 0;
  std::array<float, 2> gains{1, 1};
  std::array<std::uint32_t, 2> hold{};
  std::array<float, 2> envelopes{};
  float rate = 48000;
  float block_ms = 0;
  float program_coefficient = 0;
  float trim = 1;
  float trim_target = 1;
  float trim_coefficient = 1;
  float ceiling_gain = 1;
};

inline constexpr std::size_t kLimiterHistoryEntries = 2 * kTruePeakTaps;

// Eight values in the settings order; stops the program for any other count.
TruePeakLimiter true_peak_limiter_new(float sample_rate, std::span<const float> values);
void true_peak_limiter_update(TruePeakLimiter& unit, std::span<const float> values) noexcept;
std::array<float, 2> true_peak_limiter_process_frame(TruePeakLimiter& unit, float left,
                                                     float right) noexcept;
void true_peak_limiter_reset(TruePeakLimiter& unit) noexcept;
bool true_peak_limiter_is_quiescent(const TruePeakLimiter& unit) noexcept;

}  // namespace veltrane::fx

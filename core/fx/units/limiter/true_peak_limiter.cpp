/*
 * Limits stereo audio one frame at a time, working in blocks of 128 frames. Each trimmed frame
 * enters both a 129-entry history and a 384-frame delay line. The history yields a peak bound that
 * lowers the required gains of the up to three blocks it touches, and the last frame of a block
 * settles the applied gains of the block before it. The delayed frame then leaves under a blend of
 * two settled gains. The ring of eight records links these stages, so the order of steps within a
 * frame matters.
 */
#include "core/fx/units/limiter/true_peak_limiter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/fx/units/limiter/true_peak_sums.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

constexpr std::size_t kCentreTap = 64;
constexpr float kSampleLimit = 1000000.0f;

double limiter_sinc(double y) noexcept {
  if (y == 0.0) return 1.0;
  return math::sin(std::numbers::pi * y) / (std::numbers::pi * y);
}

// The fallback replaces a non-finite value; a finite one outside the range goes to the nearer end.
struct SettingRange {
  float low, high, fallback;
};

// Settings order.
constexpr std::array<SettingRange, kTruePeakValueCount> kSettingRanges = {{
    {-24, 24, 0},
    {-24, 0, -1},
    {5, 1000, 75},
    {0, 200, 0},
    {0, 1, 0.35f},
    {0, 1, 1},
    {0, 1, 1},
    {0, 1, 0.65f},
}};

float decibels_to_gain(float db) noexcept {
  return static_cast<float>(math::pow(10.0, static_cast<double>(db) / 20.0));
}

bool entry_non_zero(const LimiterEntry& e) noexcept { return e[0] != 0.0f || e[1] != 0.0f; }

void derive(TruePeakLimiter& unit) noexcept {
  // One block in milliseconds: about 2.67 at 48000. The gain logic runs once per block, so its
  // coefficients use this length, while the trim moves every frame and uses the rate directly.
  unit.block_ms = 128000.0f / unit.rate;
  unit.program_coefficient = static_cast<float>(1.0 - math::exp(-unit.block_ms / 120.0));
  unit.trim_coefficient = static_cast<float>(1.0 - math::exp(-1.0 / (0.006 * unit.rate)));
  unit.trim_target = decibels_to_gain(unit.settings.trim_db);
  // Starts the trim at its target, so a new unit does not fade in from another level.
  unit.trim = unit.trim_target;
  unit.ceiling_gain = true_peak_ceiling_gain(unit.settings.ceiling_dbtp);
}

void clear_state(TruePeakLimiter& unit) noexcept {
  std::fill(unit.storage.begin(), unit.storage.end(), LimiterEntry{});
  unit.history_index = 0;
  // The non-zero counters must agree with the storage, so both are cleared together.
  unit.history_non_zero = 0;
  unit.records.fill({1.0f, 1.0f, 1.0f, 1.0f});
  unit.frame = 0;
  unit.delay_non_zero = 0;
  unit.gains = {1.0f, 1.0f};
  unit.hold = {0, 0};
  unit.envelopes = {0.0f, 0.0f};
}

GainBlockRecord& record_of(TruePeakLimiter& unit, std::uint64_t block) noexcept {
  return unit.records[block % unit.records.size()];
}

// Decides the applied gains of block p once no later frame can lower its
// required gains.
void decide_block(TruePeakLimiter& unit, std::uint64_t block) noexcept {
  GainBlockRecord& record = record_of(unit, block);
  const TruePeakSettings& s = unit.settings;
  const float lowest = std::min(record[0], record[1]);
  std::array<float, 2> next{};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    // Linking pulls a channel towards the lower requirement: with 1.0 and 0.5, a link of 0.5 gives
    // the first channel 0.75 and a link of 1 gives it 0.5. The result is never above the channel's
    // own requirement.
    const float t = record[ch] + (lowest - record[ch]) * s.transient_link;
    unit.envelopes[ch] += (1.0f - t - unit.envelopes[ch]) * unit.program_coefficient;
    const float current = unit.gains[ch];
    // A drop is taken whole, since the contour spreads it over a block of delayed audio. It also
    // restarts the hold, rounded up to whole blocks: 10 ms at 48000 is 3.75 blocks, so 4.
    if (current > t) {
      const double blocks = std::ceil(static_cast<double>(s.hold_ms) / unit.block_ms);
      unit.hold[ch] = blocks >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max()
                                             : static_cast<std::uint32_t>(blocks);
      next[ch] = t;
    } else if (unit.hold[ch] != 0) {
      --unit.hold[ch];
      next[ch] = current;
    } else {
      // The longer and deeper the recent reduction, the slower the release: 75 ms with a program
      // release of 0.35 and an envelope of 0.5 becomes 127.5 ms.
      const float tau = s.release_ms * (1.0f + 4.0f * s.program_release * unit.envelopes[ch]);
      next[ch] =
          t - current < 1e-6f
              ? t
              : current + (t - current) * static_cast<float>(1.0 - math::exp(-unit.block_ms / tau));
    }
  }
  // When both channels are reduced, the faster rise is pulled towards the slower: rises of 0.10
  // and 0.04 both become 0.04 at a link of 1. This only takes away from a rise, so neither gain
  // can pass its target.
  if (unit.gains[0] < 1.0f && unit.gains[1] < 1.0f) {
    const float up_left = std::max(next[0] - unit.gains[0], 0.0f);
    const float up_right = std::max(next[1] - unit.gains[1], 0.0f);
    const float shared = std::min(up_left, up_right);
    next[0] -= (up_left - shared) * s.release_link;
    next[1] -= (up_right - shared) * s.release_link;
  }
  record[2] = next[0];
  record[3] = next[1];
  unit.gains = next;
}

}  // namespace

TruePeakTable make_true_peak_table() noexcept {
  TruePeakTable table;
  // Phase 0 is the sample itself, so it needs no sinc, only a one at the centre tap.
  table.values[kCentreTap * kTruePeakPhases] = 1.0f;
  for (std::size_t phase = 1; phase < kTruePeakPhases; ++phase) {
    std::array<double, kTruePeakTaps> column{};
    double sum = 0.0;
    for (std::size_t k = 0; k < kTruePeakTaps; ++k) {
      const double c = static_cast<double>(k) - static_cast<double>(kCentreTap);
      column[k] = limiter_sinc(static_cast<double>(phase) / 8.0 + c) * limiter_sinc(c / 64.0);
      sum += column[k];
    }
    for (std::size_t k = 0; k < kTruePeakTaps; ++k) {
      // Dividing by the sum gives each phase unity gain for a constant signal, despite the finite
      // window.
      table.values[k * kTruePeakPhases + phase] = static_cast<float>(column[k] / sum);
    }
  }
  return table;
}

const TruePeakTable& true_peak_table() {
  static std::once_flag once;
  static TruePeakTable table;
  std::call_once(once, [] { table = make_true_peak_table(); });
  return table;
}

std::array<float, kTruePeakValueCount> true_peak_settings_values(std::span<const double> values) {
  base::ensure(values.size() == kTruePeakValueCount, "limiter descriptor shape");
  // The descriptor has the contour at index 5, the settings have it last: indices 6 and 7 move
  // down to 5 and 6, and 5 goes to 7.
  constexpr std::array<std::size_t, kTruePeakValueCount> kOrder = {0, 1, 2, 3, 4, 6, 7, 5};
  std::array<float, kTruePeakValueCount> out{};
  for (std::size_t i = 0; i < kTruePeakValueCount; ++i) {
    out[i] = static_cast<float>(values[kOrder[i]]);
  }
  return out;
}

TruePeakSettings sanitize_true_peak_settings(std::span<const float, kTruePeakValueCount> values) {
  std::array<float, kTruePeakValueCount> v{};
  for (std::size_t i = 0; i < kTruePeakValueCount; ++i) {
    const SettingRange& range = kSettingRanges[i];
    // The finite check comes first because std::clamp would pass a NaN through.
    v[i] = std::isfinite(values[i]) ? std::clamp(values[i], range.low, range.high) : range.fallback;
  }
  // Filled by position, so the field order of TruePeakSettings, the range table and kOrder must
  // change together.
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

float true_peak_ceiling_gain(float ceiling_dbtp) noexcept {
  // A ceiling of -1 gives about 0.8913 x 0.98078525, or 0.874.
  return decibels_to_gain(ceiling_dbtp) * 0.98078525f;
}

namespace true_peak_kernels {

void sums_scalar(const float* table, const float* entries, std::size_t previous,
                 TruePeakSums* out) {
  // Each entry splits into the part its own block's gain scales (p) and the part the next block's
  // gain scales (q). The suffix 1 marks entries of the previous block, 2 those of the current one.
  for (std::size_t ch = 0; ch < 2; ++ch) {
    std::array<float, kTruePeakPhases> p1{}, q1{}, p2{}, q2{};
    for (std::size_t k = 0; k < kTruePeakTaps; ++k) {
      const float* e = entries + 4 * k;
      const float share = e[ch + 2];
      const float rest = e[ch] - share;
      auto& p = k < previous ? p1 : p2;
      auto& q = k < previous ? q1 : q2;
      for (std::size_t phase = 0; phase < kTruePeakPhases; ++phase) {
        const float tap = table[k * kTruePeakPhases + phase];
        p[phase] += tap * rest;
        q[phase] += tap * share;
      }
    }
    for (std::size_t phase = 0; phase < kTruePeakPhases; ++phase) {
      out->p1[ch][phase] = p1[phase];
      out->q1[ch][phase] = q1[phase];
      out->p2[ch][phase] = p2[phase];
      out->q2[ch][phase] = q2[phase];
    }
  }
}

}  // namespace true_peak_kernels

TruePeakSumKernel true_peak_sum_kernel(cpu::VectorLevel level) noexcept {
  // The requested level is capped by the detected one, so the AVX2 kernel is not chosen on a
  // processor without it.
  if (std::min(level, cpu::detected_vector_level()) >= cpu::VectorLevel::Avx2) {
    return &true_peak_kernels::sums_avx2;
  }
  return &true_peak_kernels::sums_scalar;
}

TruePeakBound reconstruct_true_peak(const TruePeakTable& table,
                                    std::span<const LimiterEntry, kTruePeakTaps> entries,
                                    std::size_t previous_entries) noexcept {
  TruePeakSums sums;
  true_peak_sum_kernel(cpu::active_vector_level())(table.values.data(), entries.front().data(),
                                                   previous_entries, &sums);
  TruePeakBound bound;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    float peak = 0.0f;
    for (std::size_t phase = 0; phase < kTruePeakPhases; ++phase) {
      // q1 and p2 are both scaled by the current block's gain, so they may cancel and are added
      // before the absolute value. The other two sums have gains of their own, so their magnitudes
      // are added as the worst case.
      const float current = sums.q1[ch][phase] + sums.p2[ch][phase];
      peak = std::max(
          peak, std::fabs(current) + std::fabs(sums.p1[ch][phase]) + std::fabs(sums.q2[ch][phase]));
      bound.previous = bound.previous || sums.p1[ch][phase] != 0.0f;
      bound.current = bound.current || current != 0.0f;
      bound.next = bound.next || sums.q2[ch][phase] != 0.0f;
    }
    bound.peaks[ch] = peak;
  }
  return bound;
}

TruePeakLimiter true_peak_limiter_new(float sample_rate, std::span<const float> values) {
  base::ensure(values.size() == kTruePeakValueCount, "limiter descriptor shape");
  TruePeakLimiter unit;
  unit.table = &true_peak_table();
  // The vector level is detected once per process; do it here, off the
  // audio thread.
  (void)cpu::active_vector_level();
  unit.storage.assign(kLimiterHistoryEntries + kLimiterLatencyFrames, LimiterEntry{});
  unit.settings = sanitize_true_peak_settings(values.first<kTruePeakValueCount>());
  // The floor of 1 keeps the divisions by the rate in derive finite.
  unit.rate = std::isfinite(sample_rate) ? std::max(sample_rate, 1.0f) : 48000.0f;
  derive(unit);
  clear_state(unit);
  return unit;
}

// A wrong count leaves the unit as it was. A new trim glides in frame by frame; a new ceiling
// applies to the bounds computed from the next frame on, not to gains already settled.
void true_peak_limiter_update(TruePeakLimiter& unit, std::span<const float> values) noexcept {
  if (values.size() != kTruePeakValueCount) return;
  const TruePeakSettings s = sanitize_true_peak_settings(values.first<kTruePeakValueCount>());
  if (s.trim_db != unit.settings.trim_db) unit.trim_target = decibels_to_gain(s.trim_db);
  if (s.ceiling_dbtp != unit.settings.ceiling_dbtp) {
    unit.ceiling_gain = true_peak_ceiling_gain(s.ceiling_dbtp);
  }
  unit.settings = s;
}

std::array<float, 2> true_peak_limiter_process_frame(TruePeakLimiter& unit, float left,
                                                     float right) noexcept {
  const std::uint64_t n = unit.frame;
  const std::uint64_t c = n % kLimiterBlockFrames;
  const std::uint64_t k = n / kLimiterBlockFrames;
  // The next block's record must be back at one before this block can lower it. The slot it reuses
  // belonged to block k - 7, while output reads no further back than k - 3.
  if (c == 0) record_of(unit, k + 1).fill(1.0f);

  if (std::fabs(unit.trim_target - unit.trim) < 1e-7f) {
    unit.trim = unit.trim_target;
  } else {
    unit.trim += (unit.trim_target - unit.trim) * unit.trim_coefficient;
  }
  const float g = static_cast<float>(c) / 128.0f;
  const float smooth = 6.0f * g * g * g * g * g - 15.0f * g * g * g * g + 10.0f * g * g * g;
  // Contour 0 is a straight line and 1 the smooth curve: at c = 32, g is 0.25 and smooth about
  // 0.104, so a contour of 0.65 gives about 0.155. The share is stored with the entry, so the
  // bound and the later output use the same split even if the setting changes between them.
  const float share = g + unit.settings.gain_contour * (smooth - g);
  const auto trimmed = [&](float x) {
    // A non-finite input becomes silence, so it cannot spread through the 129-tap sums.
    return std::isfinite(x) ? std::clamp(x * unit.trim, -kSampleLimit, kSampleLimit) : 0.0f;
  };
  const float x_left = trimmed(left);
  const float x_right = trimmed(right);
  const LimiterEntry entry{x_left, x_right, x_left * share, x_right * share};

  // The reconstruction history: each entry twice, 129 apart.
  const std::uint64_t index = unit.history_index;
  // The outgoing entry is counted off before it is overwritten. At zero the whole window is silent
  // and the costly bound is skipped.
  unit.history_non_zero = unit.history_non_zero - (entry_non_zero(unit.storage[index]) ? 1 : 0) +
                          (entry_non_zero(entry) ? 1 : 0);
  unit.storage[index] = entry;
  unit.storage[index + kTruePeakTaps] = entry;
  unit.history_index = index + 1 == kTruePeakTaps ? 0 : index + 1;
  if (unit.history_non_zero != 0) {
    // After the advance the index points at the oldest entry: a frame written at 5 and 134 gives
    // the window 6 to 134, newest last.
    const std::span<const LimiterEntry, kTruePeakTaps> window(
        unit.storage.data() + unit.history_index, kTruePeakTaps);
    const TruePeakBound bound = reconstruct_true_peak(*unit.table, window, kLimiterBlockFrames - c);
    std::array<float, 2> required{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
      required[ch] =
          bound.peaks[ch] > unit.ceiling_gain ? unit.ceiling_gain / bound.peaks[ch] : 1.0f;
    }
    const auto lower = [&](std::uint64_t block) {
      GainBlockRecord& record = record_of(unit, block);
      record[0] = std::min(record[0], required[0]);
      record[1] = std::min(record[1], required[1]);
    };
    if (bound.previous) lower(k + 7);  // block k - 1, modulo the eight records
    if (bound.current) lower(k);
    if (bound.next) lower(k + 1);
  }

  // Frames of block k + 1 reach back no further than block k, so nothing can lower block k - 1 any
  // more. Its gains are first needed as the second gain at the start of block k + 1.
  if (c == kLimiterBlockFrames - 1 && n >= kLimiterBlockFrames) decide_block(unit, k - 1);

  LimiterEntry& slot = unit.storage[kLimiterHistoryEntries + n % kLimiterLatencyFrames];
  // The slot is read before it is overwritten, so it still holds the frame from 384 frames ago.
  const LimiterEntry delayed = slot;
  unit.delay_non_zero =
      unit.delay_non_zero - (entry_non_zero(delayed) ? 1 : 0) + (entry_non_zero(entry) ? 1 : 0);
  slot = entry;
  unit.frame = n + 1;
  if (n < kLimiterLatencyFrames) return {0.0f, 0.0f};

  const GainBlockRecord& first = record_of(unit, k - 3);
  const GainBlockRecord& second = record_of(unit, k - 2);
  std::array<float, 2> out{};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const float a0 = first[ch + 2];
    const float a1 = second[ch + 2];
    const float x = delayed[ch];
    const float xo = delayed[ch + 2];
    // Equal gains take one product, so unity gain returns x exactly. Otherwise, with gains 0.5 and
    // 1, x = 0.8 and xo = 0.2 give 0.5 x 0.6 + 0.2 = 0.5.
    out[ch] = a0 == a1 ? x * a0 : a0 * (x - xo) + a1 * xo;
  }
  return out;
}

void true_peak_limiter_reset(TruePeakLimiter& unit) noexcept {
  clear_state(unit);
  unit.trim = unit.trim_target;
}

bool true_peak_limiter_is_quiescent(const TruePeakLimiter& unit) noexcept {
  // True once the delay line holds only zero frames; the gains may still be recovering.
  return unit.delay_non_zero == 0;
}

}  // namespace veltrane::fx

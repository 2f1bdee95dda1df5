/*
 * Runs spectral analysis and notch filtering from one per-frame call. The analyzer takes the input
 * pair first; on the frame where its transform finishes, the peaks found are matched to notch
 * slots, which sets each slot's tracked frequency and target depth. The notches then filter that
 * frame in series, easing depth and frequency towards those targets, so the audio path never waits
 * for an analysis. Settings enter through the update call, which the constructor also uses for the
 * first set of values.
 */
#include "core/fx/units/resonance/resonance_suppressor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/fx/plans/detection_range.hpp"
#include "core/fx/units/resonance/resonance_spectrum.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// Descriptor order.
enum : std::size_t {
  // These positions index both the incoming values and the copy kept in the unit, so the last one,
  // 10, must stay one below kResonanceValueCount.
  kLowHz,
  kHighHz,
  kMaximumCutDb,
  kProminenceDb,
  kFloorDb,
  kNotchQ,
  kPersistenceMs,
  kAttackMs,
  kReleaseMs,
  kMix,
  kDifference,
};

// The twelve-pole Butterworth anti-alias low-pass as six sections.
constexpr std::array<double, 6> kAntiAliasQ = {0.5043144802900764, 0.541196100146197,
                                               0.6302362070051323, 0.8213398158522908,
                                               1.3065629648763764, 3.830648787770191};

// Only subnormals change; NaN and infinity pass through. Decaying filter states thus reach an
// exact 0, which the quiescence test compares against.
double resonance_flush(double value) noexcept {
  return std::fpclassify(value) == FP_SUBNORMAL ? 0.0 : value;
}

// The states are flushed after the tick, so the returned sample is the filter's own output,
// unflushed.
double resonance_tick_low(filter::TptStateVariableFilterF64& f, double x) noexcept {
  const double low = filter::tpt_svf_tick(f, x).lp;
  f.ic1eq = resonance_flush(f.ic1eq);
  f.ic2eq = resonance_flush(f.ic2eq);
  return low;
}

double resonance_tick_band(filter::TptStateVariableFilterF64& f, double x) noexcept {
  const double band = filter::tpt_svf_tick(f, x).bp;
  f.ic1eq = resonance_flush(f.ic1eq);
  f.ic2eq = resonance_flush(f.ic2eq);
  return band;
}

// One-pole coefficient per frame for a time constant in milliseconds. For 10 ms at 48000 Hz the
// exponent is -1/480, giving about 0.00208, so 480 frames cover 63% of a step.
double resonance_time_coefficient(double ms, double rate) noexcept {
  return 1.0 - math::exp(-1000.0 / (ms * rate));
}

// The default fields mark the slot free (tracked and depth 0). The filters know only the rate
// here; resonance_match retunes them before the slot gets any depth.
ResonanceNotch resonance_fresh_notch(float rate) noexcept {
  ResonanceNotch notch;
  notch.filters = {filter::tpt_svf_f64_new(rate), filter::tpt_svf_f64_new(rate)};
  return notch;
}

// Only the integrator memories go; the tuning stays.
void resonance_clear_states(ResonanceNotch& notch) noexcept {
  for (auto& f : notch.filters) f.ic1eq = f.ic2eq = 0.0;
}

void resonance_retune(ResonanceNotch& notch, double frequency, double q) noexcept {
  for (auto& f : notch.filters) filter::tpt_svf_f64_update(f, frequency, q);
}

// Returns the analyzer to its starting state without touching the plan, window or filter tuning.
// The transform and spectrum buffers are left alone because each analysis overwrites them before
// reading them.
void resonance_analyzer_clear(ResonanceAnalyzer& a) noexcept {
  for (auto& channel : a.anti_alias) {
    for (auto& section : channel) section.ic1eq = section.ic2eq = 0.0;
  }
  std::fill(a.history.begin(), a.history.end(), 0.0f);
  a.write_index = 0;
  a.decimation_count = 0;
  // The first analysis waits for a whole frame of N samples; later ones follow every N/4.
  a.hop_countdown = a.plan.frame_size;
  a.stage = ResonanceStage::Idle;
  a.copied = 0;
  a.copy_start = 0;
  a.progress = {};
}

// Swaps and butterflies done so far: the work the transform's budget counts.
std::uint64_t resonance_transform_work(const fft::FftProgress& progress, std::uint64_t n) noexcept {
  // The half size doubles with each finished stage, so its trailing zeros count the stages: 8
  // means three stages, and for n = 1024 that is 3 * 512 = 1536 butterflies.
  const std::uint64_t stages_done =
      progress.half_size == 0 ? 0
                              : static_cast<std::uint64_t>(std::countr_zero(progress.half_size));
  return progress.swaps_done + stages_done * (n / 2) + progress.butterflies_done;
}

std::unique_ptr<ResonanceAnalyzer> resonance_analyzer_new(const ResonanceAnalysisPlan& plan) {
  // A power of two shares no bit with its predecessor: 1024 & 1023 is 0. A bad plan stops here,
  // before anything is allocated.
  if (plan.frame_size < 2 || (plan.frame_size & (plan.frame_size - 1)) != 0 ||
      plan.decimation == 0) {
    base::internal_error("resonance analysis plan");
  }
  auto a = std::make_unique<ResonanceAnalyzer>();
  const std::uint64_t n = plan.frame_size;
  a->plan = plan;
  const auto rate = static_cast<float>(plan.sample_rate);
  for (auto& channel : a->anti_alias) {
    // All six sections share one cutoff and differ only in Q. They run at the full input rate,
    // ahead of decimation. For an analysis rate of 12000 Hz the cutoff is 4680 Hz, below the 6000
    // Hz Nyquist limit.
    for (std::size_t s = 0; s < channel.size(); ++s) {
      channel[s] = filter::tpt_svf_f64_new(rate);
      filter::tpt_svf_f64_update(channel[s], 0.39 * plan.analysis_rate, kAntiAliasQ[s]);
    }
  }
  // Twice the frame length, in pairs. While the last N pairs are being copied, new ones land in
  // the other half, so the frame stays intact until N more samples arrive.
  a->history.assign(4 * n, 0.0f);
  a->window = resonance_analysis_window(n);
  a->real.assign(n, 0.0f);
  a->imaginary.assign(n, 0.0f);
  a->transform = fft::prepared_fft_plan<float>(n);
  a->spectrum.assign(n / 2 + 1, 0.0);
  a->prefix.assign(n / 2 + 2, 0.0);
  resonance_analyzer_clear(*a);
  return a;
}

// Matches the analysis's peaks to the slots that track one, then places the
// rest in free slots, strongest first.
void resonance_match(ResonanceSuppressor& unit, std::array<ResonancePeak, 4> peaks) noexcept {
  const ResonanceAnalysisPlan& plan = unit.analyzer->plan;
  // A hop is N/4 samples, which in milliseconds is 250 / bin. At 12000 Hz with N = 1024 the bin is
  // 11.72 Hz and the hop 21.3 ms.
  const double bin = plan.analysis_rate / static_cast<double>(plan.frame_size);
  const double hop_ms = 250.0 / bin;
  const double q = unit.settings.notch_q;
  std::array<bool, kResonanceNotchCount> used{};
  std::array<bool, 4> consumed{};
  for (std::size_t s = 0; s < unit.notches.size(); ++s) {
    ResonanceNotch& notch = unit.notches[s];
    if (notch.tracked == 0) continue;
    // A peak still belongs to a notch within half the notch's bandwidth, but never less than 1.4
    // bins. At 1000 Hz with Q 10 that is 50 Hz either way.
    const double tolerance = std::max(notch.tracked / (2 * q), 1.4 * bin);
    std::size_t best = peaks.size();
    double best_distance = 0;
    for (std::size_t p = 0; p < peaks.size(); ++p) {
      // The negated comparison also rejects a NaN cut.
      if (consumed[p] || !(peaks[p].cut_db > 0)) continue;
      const double distance = std::abs(peaks[p].frequency_hz - notch.tracked);
      if (distance > tolerance) continue;
      // The strict comparison gives equal distances to the earlier peak. Slots choose in index
      // order, so a lower slot can take a peak that a higher one also wanted.
      if (best == peaks.size() || distance < best_distance) {
        best = p;
        best_distance = distance;
      }
    }
    // With its peak gone the slot fades out but goes on tracking the old frequency, so a returning
    // peak can pick it up again. The slot is freed only once its depth is exactly 0.
    if (best == peaks.size()) {
      notch.target = 0;
      notch.persistence_ms = 0;
      notch.matched = false;
      if (notch.depth == 0) notch.tracked = 0;
      continue;
    }
    // Persistence counts from the first match after a gap. With a 50 ms setting and 21.3 ms hops
    // it reads 0, 21.3, 42.7, 64, so the cut opens at the fourth match in a row.
    notch.persistence_ms = notch.matched ? std::min(notch.persistence_ms + hop_ms, 500.0) : 0.0;
    notch.matched = true;
    notch.release = false;
    notch.tracked = peaks[best].frequency_hz;
    // Depth is the share of the band taken away: a 6 dB cut gives 1 - 0.501 = 0.499, leaving about
    // half the amplitude at the centre.
    notch.target = notch.persistence_ms >= unit.persistence_setting_ms
                       ? 1.0 - math::pow(10.0, -0.05 * peaks[best].cut_db)
                       : 0.0;
    consumed[best] = true;
    used[s] = true;
  }

  // Descending cut, ties in peak order (an insertion sort: no scratch).
  std::array<std::size_t, 4> order = {0, 1, 2, 3};
  for (std::size_t i = 1; i < order.size(); ++i) {
    for (std::size_t j = i; j > 0 && peaks[order[j]].cut_db > peaks[order[j - 1]].cut_db; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  // Peaks no slot claimed are placed now, after matching, so a new peak cannot take a slot whose
  // own peak is still present.
  for (const std::size_t p : order) {
    if (consumed[p] || !(peaks[p].cut_db > 0)) continue;
    std::size_t chosen = unit.notches.size();
    for (std::size_t s = 0; s < unit.notches.size(); ++s) {
      // A slot is usable when nothing claimed it in this pass and it removes less than 0.0002 of
      // its band, about -74 dB, so moving it at once makes next to no step in the sound.
      if (!used[s] && unit.notches[s].depth < 0.0002) {
        chosen = s;
        break;
      }
    }
    if (chosen == unit.notches.size()) {
      // No room: the weakest notch that follows nothing makes way quickly.
      std::size_t weakest = unit.notches.size();
      for (std::size_t s = 0; s < unit.notches.size(); ++s) {
        const ResonanceNotch& notch = unit.notches[s];
        // A notch already making way is skipped, so a second unplaced peak pushes out a different
        // one. The unplaced peak itself is dropped and has to turn up again in a later analysis.
        if (notch.matched || notch.release) continue;
        if (weakest == unit.notches.size() || notch.depth < unit.notches[weakest].depth) {
          weakest = s;
        }
      }
      if (weakest != unit.notches.size()) unit.notches[weakest].release = true;
      continue;
    }
    ResonanceNotch& notch = unit.notches[chosen];
    notch.frequency = peaks[p].frequency_hz;
    notch.tracked = peaks[p].frequency_hz;
    notch.depth = 0;
    notch.persistence_ms = 0;
    // With depth at 0 the new frequency is set directly instead of gliding, and the old band's
    // memory is cleared so that it cannot ring at the new place.
    resonance_retune(notch, notch.frequency, q);
    resonance_clear_states(notch);
    notch.matched = true;
    // Without a persistence setting the cut starts at once; otherwise the target waits at 0 for
    // later matches.
    notch.target =
        unit.persistence_setting_ms <= 0 ? 1.0 - math::pow(10.0, -0.05 * peaks[p].cut_db) : 0.0;
    used[chosen] = true;
  }
}

}  // namespace

// Stores one sample and does at most one stage's share of work. It returns true only on the call
// that completes a transform; on the others `peaks` is left as it was.
bool resonance_analyzer_step(ResonanceAnalyzer& a, float left, float right,
                             const ResonanceSearchSettings& settings,
                             std::array<ResonancePeak, 4>& peaks) noexcept {
  a.last_copied = 0;
  a.last_transform_steps = 0;
  const std::uint64_t n = a.plan.frame_size;
  // The filters must see each input sample, including those decimation drops. With a decimation of
  // 4, three calls end here and the fourth stores its pair, so copying and transforming advance
  // only on stored samples.
  if (a.plan.decimation > 1) {
    double l = left;
    double r = right;
    for (auto& section : a.anti_alias[0]) l = resonance_tick_low(section, l);
    for (auto& section : a.anti_alias[1]) r = resonance_tick_low(section, r);
    left = static_cast<float>(l);
    right = static_cast<float>(r);
    if (++a.decimation_count < a.plan.decimation) return false;
    a.decimation_count = 0;
  }
  a.history[2 * a.write_index] = left;
  a.history[2 * a.write_index + 1] = right;
  a.write_index = (a.write_index + 1) % (2 * n);

  // A new hop restarts the copy whatever the stage, so an analysis has to finish within N/4 stored
  // samples. For N = 1024 that is 256 steps, against 32 for copying and about 44 for the
  // transform.
  if (--a.hop_countdown == 0) {
    a.hop_countdown = n / 4;
    a.stage = ResonanceStage::Copying;
    a.copy_start = (a.write_index + n) % (2 * n);  // N samples back, modulo 2N
    a.copied = 0;
  }

  switch (a.stage) {
    case ResonanceStage::Idle:
      return false;
    case ResonanceStage::Copying: {
      const std::uint64_t end = std::min(n, a.copied + kResonanceCopyPerStep);
      // The start was fixed when the hop began, so samples written since then do not shift the
      // frame. Left goes to the real part and right to the imaginary part.
      for (std::uint64_t i = a.copied; i < end; ++i) {
        const std::uint64_t at = (a.copy_start + i) % (2 * n);
        a.real[i] = a.history[2 * at] * a.window[i];
        a.imaginary[i] = a.history[2 * at + 1] * a.window[i];
      }
      a.last_copied = end - a.copied;
      a.copied = end;
      if (a.copied == n) {
        a.stage = ResonanceStage::Transforming;
        a.progress = {};
      }
      return false;
    }
    case ResonanceStage::Transforming: {
      const std::uint64_t before = resonance_transform_work(a.progress, n);
      // The transform works in place and resumes from the progress record. The call that finishes
      // it also computes the spectrum and searches the peaks, work that the step budget does not
      // count.
      const bool done = fft::prepared_fft_forward_steps(a.transform, a.real, a.imaginary,
                                                        a.progress, kResonanceTransformBudget);
      a.last_transform_steps = resonance_transform_work(a.progress, n) - before;
      if (!done) return false;
      a.stage = ResonanceStage::Idle;
      resonance_two_channel_spectrum(a.real, a.imaginary, a.spectrum, a.prefix);
      const double bin = a.plan.analysis_rate / static_cast<double>(n);
      peaks = find_resonance_peaks(a.spectrum, a.prefix, bin, settings);
      return true;
    }
  }
  return false;
}

ResonanceSuppressor resonance_suppressor_new(const ResonanceAnalysisPlan& plan,
                                             std::span<const double> values) {
  if (values.size() != kResonanceValueCount) base::internal_error("resonance descriptor shape");
  ResonanceSuppressor unit;
  unit.rate = static_cast<float>(plan.sample_rate);
  unit.analyzer = resonance_analyzer_new(plan);
  for (auto& notch : unit.notches) notch = resonance_fresh_notch(unit.rate);
  const double rate = plan.sample_rate;
  // Time constants of 2.5 ms for a notch making way and 7 ms for the frequency glide.
  unit.fast_release_coefficient = 1.0 - math::exp(-1000.0 / (2.5 * rate));
  unit.glide_coefficient = 1.0 - math::exp(-1000.0 / (7.0 * rate));
  const double difference = std::isfinite(values[kDifference]) ? values[kDifference] : 0.0;
  unit.difference = dsp::one_pole_smoother_new(difference, 4.0, rate);
  unit.settings.notch_q = 1.0;
  // NaN equals nothing, so the first update cannot take its early return and computes both the
  // attack and the release coefficient.
  unit.values.fill(std::numeric_limits<double>::quiet_NaN());
  resonance_suppressor_update(unit, values);
  return unit;
}

// A list of the wrong length is ignored, and an unchanged one returns early. Notches pick up a new
// Q at their next retune and a new maximum cut at the next analysis.
void resonance_suppressor_update(ResonanceSuppressor& unit,
                                 std::span<const double> values) noexcept {
  if (values.size() != kResonanceValueCount) return;
  bool same = true;
  for (std::size_t i = 0; i < kResonanceValueCount; ++i) same = same && values[i] == unit.values[i];
  if (same) return;
  const double rate = unit.rate;
  const auto [low, high] = resonance_resolve_range(unit.rate, values[kLowHz], values[kHighHz]);
  unit.settings.detection_low_hz = low;
  unit.settings.detection_high_hz = high;
  unit.settings.prominence_db = values[kProminenceDb];
  unit.settings.floor_db = values[kFloorDb];
  unit.settings.maximum_cut_db = values[kMaximumCutDb];
  unit.settings.notch_q = values[kNotchQ];
  unit.mix = values[kMix];
  unit.persistence_setting_ms = values[kPersistenceMs];
  if (std::isfinite(values[kDifference])) unit.difference.target = values[kDifference];
  // An exponential is paid for only when its own time changed.
  if (!(values[kAttackMs] == unit.values[kAttackMs])) {
    unit.attack_coefficient = resonance_time_coefficient(values[kAttackMs], rate);
  }
  if (!(values[kReleaseMs] == unit.values[kReleaseMs])) {
    unit.release_coefficient = resonance_time_coefficient(values[kReleaseMs], rate);
  }
  std::copy(values.begin(), values.end(), unit.values.begin());
}

std::array<float, 2> resonance_suppressor_process_frame(ResonanceSuppressor& unit, float left,
                                                        float right) noexcept {
  // Non-finite input becomes silence before it can reach the recursive filters, where a NaN would
  // stay in the states.
  const float in_left = std::isfinite(left) ? left : 0.0f;
  const float in_right = std::isfinite(right) ? right : 0.0f;
  std::array<ResonancePeak, 4> peaks{};
  if (resonance_analyzer_step(*unit.analyzer, in_left, in_right, unit.settings, peaks)) {
    resonance_match(unit, peaks);
  }

  std::array<double, 2> processed = {in_left, in_right};
  // Frequency glides on each frame, but the filter coefficients are recomputed only on every
  // eighth, starting with the first frame after a reset.
  const bool retune = unit.frame_counter == 0;
  for (ResonanceNotch& notch : unit.notches) {
    // The larger coefficient is the faster one, so making way is never slower than the user's
    // release.
    const double release = notch.release
                               ? std::max(unit.release_coefficient, unit.fast_release_coefficient)
                               : unit.release_coefficient;
    if (notch.depth == 0 && notch.target == 0) continue;
    notch.depth += (notch.target - notch.depth) *
                   (notch.target > notch.depth ? unit.attack_coefficient : release);
    // An exponential decay only creeps towards 0, so the tail is cut here. The exact 0 lets
    // matching free the slot, and the cleared states let the unit report quiescence.
    if (notch.depth < 1e-7 && notch.target == 0) {
      notch.depth = 0;
      resonance_clear_states(notch);
      continue;
    }
    notch.frequency += (notch.tracked - notch.frequency) * unit.glide_coefficient;
    if (retune) resonance_retune(notch, notch.frequency, unit.settings.notch_q);
    for (std::size_t c = 0; c < 2; ++c) {
      auto& f = notch.filters[c];
      const double band = resonance_tick_band(f, processed[c]);
      // Each notch works on what the previous one left, so the cuts add up in series.
      processed[c] -= f.k * band * notch.depth;
    }
  }
  unit.frame_counter = (unit.frame_counter + 1) % 8;

  // The smoother steps even when the early return follows, so a change in progress keeps moving.
  const double t = dsp::one_pole_smoother_step(unit.difference);
  const double m = unit.mix;
  if (t == 0 && m == 0) return {in_left, in_right};
  std::array<float, 2> out{};
  const std::array<double, 2> input = {in_left, in_right};
  for (std::size_t c = 0; c < 2; ++c) {
    // t blends from the processed signal to the part taken out. With input 1, processed 0.6 and
    // mix 0.5, removed is 0.2: t = 0 gives 0.8 and t = 1 gives 0.2.
    const double removed = (input[c] - processed[c]) * m;
    out[c] = static_cast<float>((1 - t) * (input[c] - removed) + t * removed);
  }
  return out;
}

// Settings and time coefficients survive; signal history, tracked peaks and any analysis under way
// do not. The difference blend jumps to its target instead of fading.
void resonance_suppressor_reset(ResonanceSuppressor& unit) noexcept {
  resonance_analyzer_clear(*unit.analyzer);
  for (auto& notch : unit.notches) notch = resonance_fresh_notch(unit.rate);
  unit.difference.current = unit.difference.target;
  unit.frame_counter = 0;
}

// Only the notch filters count; the analyzer may still hold history or be partway through a
// transform.
bool resonance_suppressor_is_quiescent(const ResonanceSuppressor& unit) noexcept {
  for (const ResonanceNotch& notch : unit.notches) {
    for (const auto& f : notch.filters) {
      if (f.ic1eq != 0 || f.ic2eq != 0) return false;
    }
  }
  return true;
}

storage::StorageSize resonance_storage_size(const ResonanceAnalysisPlan& plan) {
  const std::uint64_t n = plan.frame_size;
  const fft::FftStorageCounts counts = fft::prepared_fft_storage_counts(n);
  const auto block = [](std::uint64_t count, std::uint64_t bytes) {
    auto size = storage::array_storage_size(count, bytes);
    if (!size) base::internal_error("synthesis storage exceeds an addressable allocation layout");
    return *size;
  };
  // These entries mirror the buffers resonance_analyzer_new allocates, so a buffer added or
  // resized there must change here as well.
  const storage::StorageSize parts[] = {
      {sizeof(ResonanceAnalyzer), 1},
      block(2 * n, 2 * sizeof(float)),  // history
      block(n, sizeof(float)),          // window
      block(n, sizeof(float)),          // real
      block(n, sizeof(float)),          // imaginary
      block(n / 2 + 1, sizeof(double)),
      block(n / 2 + 2, sizeof(double)),
      block(counts.cos_twiddles, sizeof(float)),
      block(counts.sin_twiddles, sizeof(float)),
      block(counts.swap_pairs, sizeof(fft::FftSwapPair)),
  };
  auto total = storage::checked_sum(std::span<const storage::StorageSize>(parts));
  if (!total) base::internal_error("synthesis storage exceeds an addressable allocation layout");
  return *total;
}

}  // namespace veltrane::fx

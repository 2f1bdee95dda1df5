/*
 * Searches a power spectrum for narrow peaks that stand out from their surroundings and proposes a
 * cut for up to four of them. Each local maximum is refined between bins, compared with the mean
 * power beside it, and turned into a cut that then competes for a slot. The means come from
 * running sums supplied by the caller, which must belong to the same spectrum. The analysis window
 * for making such spectra is built separately at the end.
 */
#include "core/fx/kernels/resonance_peaks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

using base::max_ignoring_nan;
using base::min_ignoring_nan;

// Keeps the logarithms finite: silence counts as -180 dB.
constexpr double kPowerFloor = 1e-18;

double decibels(double power) noexcept { return 10.0 * math::log10(std::max(power, kPowerFloor)); }

// Background ranges around bin k: a guard gap beside the peak, then a near
// and a wide range on each side, all growing with k so the shape of the
// search stays about the same in octaves.
struct BackgroundWidths {
  std::size_t guard;
  std::size_t near;
  std::size_t wide;
};

// The minimums keep the ranges usable at low bins, where the divisions give 0. Bin 100 gets a
// guard of 2, a near range of 10 and a wide range of 25.
BackgroundWidths background_widths(std::size_t k) noexcept {
  return {std::max<std::size_t>(k / 35, 2), std::max<std::size_t>(k / 10, 5),
          std::max<std::size_t>(k / 4, 10)};
}

// Element i of the running sums is the power of the bins before i, so a mean takes two reads
// whatever its length. Only a view is held; the sums must outlive this object.
class RangeMeans {
 public:
  explicit RangeMeans(std::span<const double> cumulative) noexcept : cumulative_(cumulative) {}
  // Mean power over [start, end); an empty range counts 0.
  double operator()(std::size_t start, std::size_t end) const noexcept {
    if (end <= start) return 0.0;
    return (cumulative_[end] - cumulative_[start]) / static_cast<double>(end - start);
  }

 private:
  std::span<const double> cumulative_;
};

// Takes the louder side of the near ranges, or 0.45 of the louder wide one if that is more. For
// bin 100 the near ranges are [88, 98) and [103, 113). The left ranges start at bin 1 or later,
// leaving out bin 0, and a side without bins counts 0.
double background_power(const RangeMeans& mean, std::size_t k, std::size_t bins) noexcept {
  const BackgroundWidths widths = background_widths(k);
  const std::size_t left_end = base::saturating_sub<std::size_t>(k, widths.guard);
  const double near_left = mean(
      std::max<std::size_t>(base::saturating_sub<std::size_t>(k, widths.guard + widths.near), 1),
      left_end);
  const double wide_left = mean(
      std::max<std::size_t>(base::saturating_sub<std::size_t>(k, widths.guard + widths.wide), 1),
      left_end);
  double near_right = 0.0;
  double wide_right = 0.0;
  const std::size_t right_start = k + 1 + widths.guard;
  if (right_start < bins) {
    near_right = mean(right_start, std::min(right_start + widths.near, bins));
    wide_right = mean(right_start, std::min(right_start + widths.wide, bins));
  }
  return max_ignoring_nan(max_ignoring_nan(max_ignoring_nan(near_left, near_right),
                                           0.45 * max_ignoring_nan(wide_left, wide_right)),
                          kPowerFloor);
}

// Keeps the strongest peaks at least a notch spacing apart, four at most.
void offer_peak(std::array<ResonancePeak, 4>& slots, double frequency, double cut,
                double spacing) noexcept {
  // This pass must finish before anything is cleared, or a rejected peak could already have erased
  // a weaker neighbour. On equal cuts the earlier peak stays.
  for (const ResonancePeak& slot : slots) {
    if (std::abs(slot.frequency_hz - frequency) < spacing && slot.cut_db >= cut) return;
  }
  for (ResonancePeak& slot : slots) {
    if (std::abs(slot.frequency_hz - frequency) < spacing) slot = ResonancePeak{};
  }
  ResonancePeak* weakest = &slots[0];
  for (ResonancePeak& slot : slots) {
    if (slot.cut_db < weakest->cut_db) weakest = &slot;
  }
  if (cut > weakest->cut_db) *weakest = ResonancePeak{frequency, cut};
}

}  // namespace

std::array<ResonancePeak, 4> find_resonance_peaks(std::span<const double> power,
                                                  std::span<const double> cumulative, double bin_hz,
                                                  const ResonanceSearchSettings& settings) {
  std::array<ResonancePeak, 4> slots{};
  const std::size_t bins = power.size();
  if (bins < 3) return slots;
  // Bounds of 1 and bins - 2 give each tested bin a neighbour on both sides. Rounding outwards
  // admits edge bins whose refined frequency may still lie inside the band.
  const std::size_t first = std::max<std::size_t>(
      base::saturating_cast<std::uint64_t>(std::floor(settings.detection_low_hz / bin_hz)), 1);
  const std::size_t last = std::min<std::size_t>(
      base::saturating_cast<std::uint64_t>(std::ceil(settings.detection_high_hz / bin_hz)),
      bins - 2);
  if (last < first) return slots;
  // The widest range the search reads ends beside its last bin.
  const BackgroundWidths last_widths = background_widths(last);
  // Widths never shrink as k grows, so checking the last bin covers the earlier ones.
  base::ensure(cumulative.size() > std::min(last + 1 + last_widths.guard + last_widths.wide, bins),
               "resonance search needs running sums over every bin it reads");

  const RangeMeans mean(cumulative);
  // The factor 0.7 lets bins about 1.5 dB under the floor through, since refinement can raise
  // their level; the exact test follows on the refined level.
  const double power_floor = 0.7 * math::pow(10.0, settings.floor_db / 10.0);
  for (std::size_t k = first; k <= last; ++k) {
    const double p = power[k];
    if (!(p >= power_floor && p > power[k - 1] && p > power[k + 1])) continue;
    const double a = decibels(power[k - 1]);
    const double b = decibels(p);
    const double c = decibels(power[k + 1]);
    // Fits a parabola through the three levels. With -20, -10 and -14 dB the offset is 0.21 bins
    // towards the louder neighbour and the level about -9.7 dB.
    const double offset = base::clamp_propagating_nan(0.5 * (a - c) / (a - 2.0 * b + c), -0.5, 0.5);
    const double level = b - 0.25 * (a - c) * offset;
    // Written negated so that a NaN level, as from three equal levels, is skipped as well.
    if (!(level >= settings.floor_db)) continue;
    const double frequency = (static_cast<double>(k) + offset) * bin_hz;
    if (!(settings.detection_low_hz <= frequency && frequency <= settings.detection_high_hz)) {
      continue;
    }
    const double background = background_power(mean, k, bins);
    const double raw_cut = max_ignoring_nan(
        0.0, 0.65 * (level - 10.0 * math::log10(background) - settings.prominence_db));
    // Peaks barely above the floor get only part of their cut.
    const double nearness =
        min_ignoring_nan(1.0, max_ignoring_nan(0.0, (level - settings.floor_db) / 12.0));
    // The maximum applies before the scaling. A level 20 dB over its background with a prominence
    // of 6 gives a raw cut of 9.1 dB; a maximum of 6 and a level 6 dB above the floor leave 3 dB.
    const double cut = min_ignoring_nan(settings.maximum_cut_db, raw_cut) * nearness;
    if (!(cut > 0.0)) continue;
    // At 1000 Hz with a notch_q of 5 the spacing is 125 Hz; at low frequencies 2.25 bins take
    // over.
    const double spacing = max_ignoring_nan(2.25 * bin_hz, frequency / (1.6 * settings.notch_q));
    offer_peak(slots, frequency, cut, spacing);
  }
  return slots;
}

// Divides by the size and not by size - 1, so the window is periodic: size 4 gives 0, 0.5, 1, 0.5.
// Size 0 gives an empty window.
std::vector<float> resonance_analysis_window(std::size_t size) {
  std::vector<float> window(size);
  const double n = static_cast<double>(size);
  for (std::size_t i = 0; i < size; ++i) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
    window[i] = static_cast<float>(0.5 - 0.5 * math::cos(angle));
  }
  return window;
}

}  // namespace veltrane::fx

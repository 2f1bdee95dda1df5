/*
 * Builds the fixed table of prefilter weights and applies it to one output sample's moments. The
 * table is computed in integers and checked, then turned into rounded doubles for the point values
 * and outward-rounded intervals for the enclosures. moment_prefilter_block runs the point pass
 * first and the enclosure pass second; both look back up to seven dense intervals into a ring of
 * eight kept in the history. The incoming history is read and its successor goes into the output
 * record, so a caller can drop a failed result.
 */
#include "core/synth/phase/moment_prefilter.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/interval/packed_kernels.hpp"

namespace veltrane::synth {
namespace {

std::int64_t binomial8(std::int64_t l) noexcept {
  constexpr std::int64_t kRow[9] = {1, 8, 28, 56, 70, 56, 28, 8, 1};
  return kRow[l];
}

// An exponent of 0 gives 1 even for base 0. The numerator sum relies on this at l = m, j = 0,
// where (m - l)^0 has to count as 1.
std::int64_t power(std::int64_t base, std::int64_t exponent) noexcept {
  std::int64_t out = 1;
  for (std::int64_t i = 0; i < exponent; ++i) out *= base;
  return out;
}

bool prefilter_finite(const interval::Enclosure& e) noexcept {
  return std::isfinite(e.lower) && std::isfinite(e.upper);
}

}  // namespace

PrefilterNumerators bspline_bernstein_numerators() {
  PrefilterNumerators numerators{};
  for (std::int64_t m = 0; m < 8; ++m) {
    for (std::int64_t j = 0; j < 8; ++j) {
      std::int64_t sum = 0;
      for (std::int64_t l = 0; l <= m; ++l) {
        // For m = 1, j = 0 the terms are 1 * 2^7 * 1 = 128 and 8 * 1 * 1 = 8, so the entry is 120.
        // The largest power is 8^7, far inside 64 bits.
        const std::int64_t term = binomial8(l) * power(m + 1 - l, 7 - j) * power(m - l, j);
        sum += (l % 2 == 0) ? term : -term;
      }
      numerators[m][j] = sum;
    }
  }
  for (const auto& row : numerators) {
    for (const std::int64_t numerator : row) {
      base::ensure(numerator >= 0, "assertion failed: *numerator >= 0");
    }
  }
  for (std::size_t m = 0; m < 8; ++m) {
    for (std::size_t j = 0; j < 8; ++j) {
      base::ensure(numerators[m][j] == numerators[7 - m][7 - j],
                   "assertion `left == right` failed: prefilter numerator symmetry");
    }
  }
  for (std::size_t j = 0; j < 8; ++j) {
    std::int64_t column = 0;
    for (std::size_t m = 0; m < 8; ++m) column += numerators[m][j];
    base::ensure(column == kPrefilterDenominator,
                 "assertion `left == right` failed: prefilter column sum");
  }
  return numerators;
}

PreparedMomentPrefilter prepare_moment_prefilter(std::uint8_t wide_path) {
  const PrefilterNumerators numerators = bspline_bernstein_numerators();
  PreparedMomentPrefilter prefilter;
  const auto denominator = static_cast<double>(kPrefilterDenominator);
  for (std::size_t m = 0; m < 8; ++m) {
    for (std::size_t j = 0; j < 8; ++j) {
      const auto numerator = static_cast<double>(numerators[m][j]);
      prefilter.point[m][j] = numerator / denominator;
      // Keeps a zero weight exact so that moment_prefilter_enclosure can skip it; row 0, for
      // example, is nonzero at j = 0 alone.
      prefilter.enclosure[m][j] =
          numerators[m][j] == 0
              ? interval::Enclosure{0.0, 0.0}
              : interval::interval_div_outward({numerator, numerator}, {denominator, denominator});
    }
  }
  prefilter.wide_path = wide_path;
  return prefilter;
}

PreparedMomentPrefilter prepare_moment_prefilter() {
  return prepare_moment_prefilter(interval::packed_kernel_level() != 0 ? 1 : 0);
}

MomentPrefilterRef share_moment_prefilter(storage::SynthesisReservation reservation) {
  return storage::shared_backing_consume_layout(prepare_moment_prefilter(), std::move(reservation));
}

interval::Enclosure prefilter_window_enclosure(const MomentPrefilterHistory& history,
                                               MomentInputs moments, std::size_t m, std::size_t j,
                                               std::size_t k) {
  base::check_index(j, 8);
  if (k >= m) {
    base::check_index(k - m, kDenseIntervals);
    return moments[k - m].moments[j];
  }
  // k - m is in -7 .. -1: dense interval 32 + k - m of the previous sample.
  const std::size_t slot = (history.enclosure_head + 8 + k - m) % 8;
  return history.enclosures[slot][j];
}

tl::expected<void, std::uint64_t> moment_prefilter_enclosure(
    const PreparedMomentPrefilter& prefilter, const MomentPrefilterHistory& history,
    MomentInputs moments, MomentPrefilterOutput& out) {
  for (interval::Enclosure& accumulator : out.enclosures) accumulator = {0.0, 0.0};
  std::array<interval::Enclosure, kDenseIntervals> gathered;
  for (std::size_t m = 0; m < 8; ++m) {
    for (std::size_t j = 0; j < 8; ++j) {
      const interval::Enclosure& weight = prefilter.enclosure[m][j];
      if (interval::is_exact_zero(weight)) continue;
      for (std::size_t k = 0; k < kDenseIntervals; ++k) {
        gathered[k] = prefilter_window_enclosure(history, moments, m, j, k);
      }
      interval::packed_multiply_accumulate(prefilter.wide_path, weight, gathered, out.enclosures);
    }
  }
  // Inputs are checked as well as outputs: moments 1 to 7 of interval 31 meet only zero weights in
  // this sample, so a non-finite one would otherwise pass unnoticed into the ring.
  for (std::size_t i = 0; i < kDenseIntervals; ++i) {
    for (const interval::Enclosure& moment : moments[i].moments) {
      if (!prefilter_finite(moment)) return tl::unexpected(std::uint64_t{i});
    }
    if (!prefilter_finite(out.enclosures[i])) return tl::unexpected(std::uint64_t{i});
  }
  // The 32 new intervals are four full turns of the ring, so the head stays where it was.
  out.history.enclosure_head = history.enclosure_head;
  for (std::size_t j = 0; j < 8; ++j) {
    out.history.enclosures[(history.enclosure_head + j) % 8] = moments[24 + j].moments;
  }
  return {};
}

tl::expected<void, MomentPrefilterFailure> moment_prefilter_block(
    const PreparedMomentPrefilter& prefilter, const MomentPrefilterHistory& history,
    MomentInputs moments, MomentPrefilterOutput& out) {
  out.history.points = history.points;
  std::uint64_t index = history.point_index % 8;
  for (std::size_t i = 0; i < kDenseIntervals; ++i) {
    const std::array<double, 8>& current = moments[i].midpoints;
    double y = 0.0;
    for (std::size_t m = 0; m < 8; ++m) {
      const std::array<double, 8>& x = m == 0 ? current : out.history.points[(index + 8 - m) % 8];
      for (std::size_t j = 0; j < 8; ++j) {
        const double term = prefilter.point[m][j] * x[j];
        y = y + term;
      }
    }
    if (!std::isfinite(y)) return tl::unexpected(MomentPrefilterFailure{0, i});
    out.points[i] = y;
    // Overwrites the entry eight intervals back, which no lag from 1 to 7 reads; the next step
    // finds this interval at lag 1.
    out.history.points[index] = current;
    index = (index + 1) % 8;
  }
  out.history.point_index = index;
  // Both positions return to their start after 32 steps, so a history advanced here keeps them
  // equal. If they differ, the two rings no longer describe the same intervals.
  if (history.enclosure_head != history.point_index) {
    return tl::unexpected(MomentPrefilterFailure{1, 0});
  }
  auto enclosures = moment_prefilter_enclosure(prefilter, history, moments, out);
  if (!enclosures) return tl::unexpected(MomentPrefilterFailure{1, enclosures.error()});
  return {};
}

}  // namespace veltrane::synth

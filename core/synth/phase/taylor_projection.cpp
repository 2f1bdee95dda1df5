/*
 * Turns the channel expansions of one interval cell into interval-valued series and projects them
 * onto eight basis functions. Preparing a projection fills the caller's rows with successive
 * powers of the phase deviation and finds the matrix of basis moments, either in the slot shared
 * by whole-interval cells or built for this cell. Taylor coefficients are then multiplied by that
 * matrix to give eight enclosures. The table path instead scales the phase to table cells and
 * multiplies the amplitude factors into one series. Prepared results keep pointers to the cell and
 * to the caller's rows or table entry, which must outlive them.
 */
#include "core/synth/phase/taylor_projection.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/interval/cell_taylor.hpp"
#include "core/interval/packed_kernels.hpp"
#include "core/synth/phase/channels.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using interval::interval_add_outward;
using interval::interval_add_zero_aware;
using interval::interval_mul_outward;
using interval::interval_mul_zero_aware;
using interval::is_exact_zero;
using interval::point_enclosure;

constexpr Enclosure kNoTerm{0.0, 0.0};
constexpr Enclosure kUnitTerm{1.0, 1.0};
constexpr std::string_view kPackedCountText = "amplitude factor count is 1 to 3";
constexpr std::string_view kCelllessProjectionText = "whole-interval projection slot of the cell";

// out += p, where a term landing on an exact zero replaces it and an exact
// zero term adds nothing.
void accumulate(Enclosure& out, const Enclosure& p) noexcept {
  // Bypassing the outward sum when one side is exactly zero keeps a lone term as tight as it came
  // in.
  if (is_exact_zero(out)) {
    out = p;
  } else if (!is_exact_zero(p)) {
    out = interval_add_outward(out, p);
  }
}

bool bounded(const Enclosure& value) noexcept {
  // A NaN endpoint fails this test as well as an infinite one.
  return std::isfinite(value.lower) && std::isfinite(value.upper);
}

// Whether the cell is the whole dense interval: +0.0 and 1.0 by bit pattern.
bool whole_interval(const IntervalCell& cell) noexcept {
  // A lower bound of -0.0 compares equal to 0.0 but differs in bits, so such a cell counts as
  // partial and builds its own matrix.
  return std::bit_cast<std::uint64_t>(cell.lower) == std::bit_cast<std::uint64_t>(0.0) &&
         std::bit_cast<std::uint64_t>(cell.upper) == std::bit_cast<std::uint64_t>(1.0);
}

// Row n receives the n-th power of the deviation, computed from row n - 1, so the rows must be
// filled in ascending order. Rows from row_count up keep whatever the caller had in them.
tl::expected<TaylorProjection, PhaseMixtureFailure> prepare_projection(const IntervalCell& cell,
                                                                       PowerRows& rows,
                                                                       std::size_t row_count) {
  const CoefficientArray deviation = phase_deviation_series(cell);
  rows[0].fill(kNoTerm);
  // The zeroth power is the constant 1. As the deviation has no constant term, each further power
  // starts one column later: the first term of row 2 is d1 * d1 at column 2.
  rows[0][0] = kUnitTerm;
  for (std::size_t n = 1; n < row_count; ++n) {
    rows[n] = series_product(cell.avx2_kernels, rows[n - 1], deviation);
  }
  TaylorProjection projection;
  projection.cell = &cell;
  projection.rows = &rows;
  projection.row_count = row_count;
  if (whole_interval(cell)) {
    base::ensure(cell.projection != nullptr, kCelllessProjectionText);
    WholeIntervalProjectionSlot& slot = *cell.projection;
    // The matrix comes from the cell's geometry and not from its expansions, so whole-interval
    // cells can share one. A failed build is recorded too, and later cells then fail without
    // repeating the work.
    if (slot.state == WholeIntervalProjectionSlot::State::Empty) {
      auto built = build_projection_matrix(cell);
      if (built) {
        store_whole_interval_projection(slot, *built);
      } else {
        mark_whole_interval_projection_failed(slot);
      }
    }
    // Tested after the build so that a failure recorded just now and one left by an earlier cell
    // return the same way.
    if (slot.state == WholeIntervalProjectionSlot::State::Failed) {
      return tl::unexpected(PhaseMixtureFailure::NonfiniteEnclosure);
    }
    projection.matrix = &slot.matrix;
  } else {
    auto built = build_projection_matrix(cell);
    if (!built) return tl::unexpected(built.error());
    projection.own_matrix = *built;
  }
  return projection;
}

}  // namespace

// Entry i - 1 encloses s (b^i - a^i) / i, the integral of u^(i-1) over [a, b] scaled by s. With a
// = -1, b = 1 and s = 0.5 the first three entries enclose 1, 0 and 1/3.
MonomialMoments monomial_moments(const Enclosure& a, const Enclosure& b,
                                 const Enclosure& s) noexcept {
  MonomialMoments moments{};
  Enclosure power_a = a;
  Enclosure power_b = b;
  for (std::size_t i = 1; i <= moments.size(); ++i) {
    const Enclosure difference = interval::interval_sub_outward(power_b, power_a);
    const Enclosure quotient =
        interval::interval_div_outward(difference, point_enclosure(static_cast<double>(i)));
    moments[i - 1] = interval_mul_zero_aware(quotient, s);
    power_a = interval_mul_zero_aware(power_a, a);
    power_b = interval_mul_zero_aware(power_b, b);
  }
  return moments;
}

// Returns coefficient i times the running power and then advances that power by h. Nothing ties
// the power to i, so callers must start it at 1 and pass i = 0, 1, 2 and so on without gaps.
Enclosure power_scaled_coefficient(std::span<const Enclosure> coefficients,
                                   Enclosure& running_power, const Enclosure& h, std::size_t i) {
  base::check_index(i, 9);
  base::check_index(i, coefficients.size());
  const Enclosure result = interval_mul_zero_aware(coefficients[i], running_power);
  running_power = interval_mul_zero_aware(running_power, h);
  return result;
}

// Entry k pairs kernel coefficient j with moment k + j, because u^j times u^k has that degree. The
// moments must therefore reach seven places past the last Taylor term.
TaylorValues basis_moment_row(const BasisKernels& kernels, const MonomialMoments& moments,
                              const Enclosure& initial, std::size_t r) {
  base::check_index(r, 8);
  TaylorValues row{};
  for (std::size_t k = 0; k < kTaylorTerms; ++k) {
    Enclosure sum = initial;
    for (std::size_t j = 0; j < 8; ++j) {
      sum = interval_add_zero_aware(sum, interval_mul_zero_aware(kernels[r][j], moments[k + j]));
    }
    row[k] = sum;
  }
  return row;
}

Enclosure taylor_projection_rows(const TaylorValues& values, const ProjectionMatrix& matrix,
                                 const Enclosure& initial, std::size_t r) {
  base::check_index(r, 8);
  Enclosure sum = initial;
  for (std::size_t i = 0; i < kTaylorTerms; ++i) {
    sum = interval_add_zero_aware(sum, interval_mul_zero_aware(values[i], matrix[r][i]));
  }
  return sum;
}

// The scalar path forms one sum at a time along a matrix row. The packed path takes one
// coefficient at a time and adds its multiple of a whole column to all eight sums, visiting the
// coefficients in the same order.
std::array<Enclosure, 8> project_taylor_values(const TaylorValues& values,
                                               const ProjectionMatrix& matrix,
                                               std::uint8_t avx2_kernels) {
  std::array<Enclosure, 8> sums{};
  if (avx2_kernels == 0) {
    for (std::size_t r = 0; r < 8; ++r)
      sums[r] = taylor_projection_rows(values, matrix, kNoTerm, r);
    return sums;
  }
  for (std::size_t i = 0; i < kTaylorTerms; ++i) {
    if (is_exact_zero(values[i])) continue;
    std::array<Enclosure, 8> column{};
    // The matrix is stored by row, so the column has to be gathered before the packed call.
    for (std::size_t r = 0; r < 8; ++r) column[r] = matrix[r][i];
    interval::packed_multiply_accumulate(avx2_kernels, values[i], column, sums);
  }
  return sums;
}

std::array<Enclosure, 8> project_taylor_enclosure(std::uint8_t packed,
                                                  const TaylorValues& coefficients,
                                                  const ProjectionMatrix& rows) {
  return project_taylor_values(coefficients, rows, packed);
}

// out must not overlap a or b, since it is cleared before they are read. Products past its last
// index are dropped, so the result encloses the kept coefficients only and says nothing about the
// tail.
void truncated_series_product(std::span<const Enclosure> a, std::span<const Enclosure> b,
                              std::span<Enclosure> out) {
  const std::size_t n = out.size();
  base::ensure(n == kTaylorTerms || n == kComposedTerms, "truncated series of 24 or 25 terms");
  std::fill(out.begin(), out.end(), kNoTerm);
  for (std::size_t i = 0; i < std::min(a.size(), n); ++i) {
    if (is_exact_zero(a[i])) continue;
    for (std::size_t k = 0; k < b.size() && i + k < n; ++k) {
      if (is_exact_zero(b[k])) continue;
      accumulate(out[i + k], interval_mul_outward(a[i], b[k]));
    }
  }
}

TaylorValues series_product(std::uint8_t avx2_kernels, std::span<const Enclosure> a,
                            std::span<const Enclosure> b) {
  TaylorValues out{};
  if (avx2_kernels == 0) {
    truncated_series_product(a, b, out);
    return out;
  }
  for (std::size_t i = 0; i < std::min(a.size(), kTaylorTerms); ++i) {
    if (is_exact_zero(a[i])) continue;
    // Clips b so that the shifted product stays inside out: with 24 terms, i = 20 leaves room for
    // at most 4.
    const std::size_t n = std::min(kTaylorTerms - i, b.size());
    interval::packed_multiply_accumulate(avx2_kernels, a[i], b.first(n),
                                         std::span<Enclosure>(out).subspan(i, n));
  }
  return out;
}

// Sums a[i] times the i-th power of b, raising the power by one product per step. Truncating each
// power is harmless to the kept coefficients, because a coefficient of a product depends only on
// factors of equal or lower degree. Unlike the deviation, b may have a constant term.
ComposedSeries compose_series(std::span<const Enclosure> a, std::size_t count,
                              std::span<const Enclosure> b, std::size_t b_count) {
  ComposedSeries result{};
  ComposedSeries power{};
  power[0] = kUnitTerm;
  const std::span<const Enclosure> inner = b.first(std::min(b_count, b.size()));
  const std::size_t terms = std::min({count, kComposedTerms, a.size()});
  for (std::size_t i = 0; i < terms; ++i) {
    for (std::size_t j = 0; j < kComposedTerms; ++j) {
      result[j] = interval_add_zero_aware(result[j], interval_mul_zero_aware(a[i], power[j]));
    }
    // The power after the last term would go unused, so its product is skipped. The separate next
    // is needed because the product clears its output first.
    if (i + 1 < terms) {
      ComposedSeries next{};
      truncated_series_product(power, inner, next);
      power = next;
    }
  }
  return result;
}

// The unmapped base takes the first place and each descriptor adds one mapped copy of its selected
// source. At most two descriptors are accepted, which keeps the set within the three factors
// amplitude_series_product allows.
std::optional<PackedPolynomialSet> pack_derived_polynomials(
    const CoefficientArray& base, const CoefficientArray& second, const CoefficientArray& third,
    std::span<const AmplitudeDescriptor> descriptors, std::size_t count) {
  if (count > 2 || count > descriptors.size()) return std::nullopt;
  std::array<CoefficientArray, 3> list{};
  list[0] = base;
  for (std::size_t i = 0; i < count; ++i) {
    const AmplitudeDescriptor& d = descriptors[i];
    const CoefficientArray& source = d.selector == AmplitudeChannel::Level      ? base
                                     : d.selector == AmplitudeChannel::Position ? second
                                                                                : third;
    auto derived = map_coefficient_array(d.factor, d.offset, source);
    if (!derived) return std::nullopt;
    list[i + 1] = *derived;
  }
  return pack_channel_polynomials(std::span<const CoefficientArray>(list.data(), count + 1));
}

// Multiplies the factors from left to right, with n as the highest index in use so far. Degrees
// above 24 are cut off, and a non-finite coefficient in the final product gives nullopt.
std::optional<ComposedSeries> amplitude_series_product(const PackedPolynomialSet& packed) {
  base::ensure(packed.count >= 1 && packed.count <= 3, kPackedCountText);
  ComposedSeries current{};
  std::copy(packed.arrays[0].begin(), packed.arrays[0].end(), current.begin());
  std::size_t n = std::min<std::uint64_t>(packed.orders[0], 24);
  for (std::size_t a = 1; a < packed.count; ++a) {
    const CoefficientArray& factor = packed.arrays[a];
    const std::size_t e = packed.orders[a];
    const std::size_t limit = std::min<std::size_t>(n + e, 24);
    ComposedSeries next{};
    for (std::size_t j = 0; j <= n; ++j) {
      if (is_exact_zero(current[j])) continue;
      // Two factors of order 19 give limit 24, so j = 10 takes k up to 14 and the writes end at
      // index 24. The inner min keeps the unsigned subtraction from wrapping.
      const std::size_t last = std::min({e, limit - std::min(limit, j), std::size_t{19}});
      if (j > limit) break;
      for (std::size_t k = 0; k <= last; ++k) {
        if (is_exact_zero(factor[k])) continue;
        accumulate(next[j + k], interval_mul_outward(current[j], factor[k]));
      }
    }
    current = next;
    n = limit;
  }
  for (const Enclosure& term : current) {
    if (!bounded(term)) return std::nullopt;
  }
  return current;
}

// Entry [r][k] encloses the integral over the cell of basis function r times u^k, where u is the
// offset from the midpoint in half widths. The basis is expanded at the midpoint and rescaled to
// u, and the half width passed to the moments converts the integral in u back to the cell's own
// variable.
tl::expected<ProjectionMatrix, PhaseMixtureFailure> build_projection_matrix(
    const IntervalCell& cell) {
  const Enclosure half_width = point_enclosure(cell.half_width);
  const MonomialMoments moments =
      monomial_moments(cell.lower_normalized, cell.upper_normalized, half_width);
  BasisKernels kernels{};
  for (unsigned r = 0; r < 8; ++r) {
    const auto basis = interval::bernstein_basis_taylor(r, point_enclosure(cell.midpoint));
    if (!basis) return tl::unexpected(PhaseMixtureFailure::NonfiniteEnclosure);
    // Restarts for each basis function, as the calls below leave it advanced by eight powers.
    Enclosure power = kUnitTerm;
    for (std::size_t i = 0; i < 8; ++i) {
      kernels[r][i] = power_scaled_coefficient(*basis, power, half_width, i);
    }
  }
  ProjectionMatrix matrix{};
  for (std::size_t r = 0; r < 8; ++r) matrix[r] = basis_moment_row(kernels, moments, kNoTerm, r);
  return matrix;
}

CoefficientArray phase_deviation_series(const IntervalCell& cell) noexcept {
  CoefficientArray series = cell.expansions[0];
  // Setting an exact zero matters: subtracting the constant from itself in interval arithmetic
  // would leave an enclosure of nonzero width, which would spread through every power.
  series[0] = kNoTerm;
  return series;
}

tl::expected<TaylorProjection, PhaseMixtureFailure> prepare_taylor_projection(
    const IntervalCell& cell, PowerRows& rows) {
  return prepare_projection(cell, rows, kTaylorTerms);
}

// Prepares only eight powers and, unlike the full form, refuses any non-finite endpoint in them or
// in the matrix. Rows from 8 up are neither written nor checked.
tl::expected<TaylorProjection, PhaseMixtureFailure> prepare_finite_taylor_projection(
    const IntervalCell& cell, PowerRows& rows) {
  auto projection = prepare_projection(cell, rows, 8);
  if (!projection) return projection;
  for (std::size_t n = 0; n < 8; ++n) {
    for (const Enclosure& term : rows[n]) {
      if (!bounded(term)) return tl::unexpected(PhaseMixtureFailure::NonfiniteEnclosure);
    }
  }
  // Going through projection_matrix checks the shared matrix as well as an own one. A refusal here
  // fails this call but does not mark the slot as failed.
  for (const auto& row : projection_matrix(*projection)) {
    for (const Enclosure& term : row) {
      if (!bounded(term)) return tl::unexpected(PhaseMixtureFailure::NonfiniteEnclosure);
    }
  }
  return projection;
}

// An own matrix is signalled by a null pointer, because a pointer to own_matrix would go stale
// when the projection is copied or moved. The returned reference may lie inside the projection and
// then lives no longer than it does.
const ProjectionMatrix& projection_matrix(const TaylorProjection& projection) noexcept {
  return projection.matrix != nullptr ? *projection.matrix : projection.own_matrix;
}

// Evaluates the channels over the cell's full bounds through a temporary source made of the cell's
// own pointers and settings, and keeps the first of the values, the phase.
std::optional<Enclosure> cell_phase_value(const IntervalCell& cell) {
  ValidatedMixtureSource source;
  source.channels = cell.channels;
  source.bases = cell.bases;
  source.projection = cell.projection;
  source.avx2_kernels = cell.avx2_kernels;
  const auto values = channels01_values_in_cell(source, cell.interval_index, cell.lower, cell.upper,
                                                cell.half_width);
  if (!values) return std::nullopt;
  return (*values)[0];
}

// Splits the scaled phase into a start inside table cell base_cell and a deviation without
// constant term, both in table cells. A phase of 0.3 with length 8 and base_cell 2 gives 2.4 - 2 =
// 0.4.
std::optional<TablePhaseSeries> prepare_table_phase(
    const IntervalCell& cell, const interval::CellPolynomial* entry, std::uint64_t table_length,
    std::int64_t base_cell, std::span<const AmplitudeDescriptor> descriptors, std::size_t count) {
  // Zero has no bit set, so an empty table is refused here too. A power of two converts to double
  // exactly, which lets the length be a point enclosure.
  if (!std::has_single_bit(table_length)) return std::nullopt;
  const double m = static_cast<double>(table_length);
  if (static_cast<std::uint64_t>(m) != table_length) return std::nullopt;
  const Enclosure length = point_enclosure(m);
  const CoefficientArray& phase = cell.expansions[0];
  const Enclosure fraction = interval::interval_sub_outward(
      interval_mul_outward(phase[0], length), point_enclosure(static_cast<double>(base_cell)));
  TablePhaseSeries series;
  series.cell = &cell;
  series.entry = entry;
  series.length = length;
  series.deviation[0] = kNoTerm;
  for (std::size_t k = 1; k < kChannelCoefficients; ++k) {
    series.deviation[k] = interval_mul_zero_aware(phase[k], length);
  }
  // This has to precede the clamp below, which would turn an infinite endpoint into 0 or 1 and
  // hide the failure.
  if (!bounded(fraction)) return std::nullopt;
  for (const Enclosure& term : series.deviation) {
    if (!bounded(term)) return std::nullopt;
  }
  // The expansions go in as 1, 3, 2: Position reads expansion 3, and a selector other than Level
  // or Position reads expansion 2.
  auto packed = pack_derived_polynomials(cell.expansions[1], cell.expansions[3], cell.expansions[2],
                                         descriptors, count);
  if (!packed) return std::nullopt;
  auto amplitude = amplitude_series_product(*packed);
  if (!amplitude) return std::nullopt;
  series.amplitude_polynomials = *packed;
  series.amplitude = *amplitude;
  // The clamp trims what outward rounding pushes past the cell's edges. base_cell must really hold
  // the phase: with 3 in the example above, -0.6 would become 0 without any error.
  series.fraction =
      Enclosure{std::clamp(fraction.lower, 0.0, 1.0), std::clamp(fraction.upper, 0.0, 1.0)};
  return series;
}

}  // namespace veltrane::synth

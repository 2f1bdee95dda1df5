/*
 * Bounds a periodic signal by evaluating cell polynomials in interval arithmetic and merging the
 * ranges. A phase window is scaled to cell positions, cut at cell edges, and evaluated cell by
 * cell in local coordinates. Windows crossing one period boundary are split there first, and both
 * halves must succeed. The frame functions pick a table by index and, for windows, replace an
 * empty result with the caller's fallback.
 */
#include "core/interval/periodic_hull.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"

namespace veltrane::interval {
namespace {

constexpr const char* kEmptyTableText = "periodic table has at least one cell";
constexpr const char* kFrameIndexText = "frame index is within the frame grid";

// An empty optional means no range has been merged yet, which avoids seeding the hull with a
// made-up value.
void take_in(std::optional<Enclosure>& hull, const Enclosure& range) {
  if (!hull) {
    hull = range;
    return;
  }
  hull->lower = std::min(hull->lower, range.lower);
  hull->upper = std::max(hull->upper, range.upper);
}

double clamp_unit(double value) { return std::clamp(value, 0.0, 1.0); }

const PeriodicTableView& frame_of(const FrameGrid& grid, std::size_t index) {
  base::ensure(index < grid.frames.size(), kFrameIndexText);
  return grid.frames[index];
}

}  // namespace

Enclosure cell_polynomial_range(const CellPolynomial& cell, const Enclosure& local) noexcept {
  // Horner's scheme from c[7] down. The bound can exceed the true range because local enters each
  // step anew: u - u^2 over [0, 1] yields about [0, 1], though its maximum is 0.25.
  Enclosure p = interval_add_outward(interval_mul_outward(point_enclosure(cell.c[7]), local),
                                     point_enclosure(cell.c[6]));
  for (int j = 5; j >= 0; --j) {
    p = interval_add_outward(interval_mul_outward(p, local), point_enclosure(cell.c[j]));
  }
  return p;
}

Enclosure periodic_table_hull(PeriodicTableView table) {
  base::ensure(table.count > 0, kEmptyTableText);
  // Cell 0 seeds the hull, so the table must not be empty.
  Enclosure hull = cell_polynomial_range(table.cells[0], {0.0, 1.0});
  for (std::size_t k = 1; k < table.count; ++k) {
    const Enclosure range = cell_polynomial_range(table.cells[k], {0.0, 1.0});
    hull.lower = std::min(hull.lower, range.lower);
    hull.upper = std::max(hull.upper, range.upper);
  }
  return hull;
}

std::optional<Enclosure> periodic_window_hull(PeriodicTableView table, const Enclosure& window,
                                              double period_base) {
  // An empty table would wrap to a cell that does not exist.
  base::ensure(table.count > 0, kEmptyTableText);
  const std::size_t n = table.count;
  const double cells = static_cast<double>(n);
  const Enclosure local = interval_sub_outward(window, {period_base, period_base});
  const double p = local.lower * cells;
  const double q = local.upper * cells;
  Enclosure scaled = kWholeLine;
  if (!std::isnan(p) && !std::isnan(q)) {
    // One step outward covers the rounding of the two products; a NaN product leaves the whole
    // line, which the clamps turn into the full period.
    scaled = {base::next_down(std::min(p, q)), base::next_up(std::max(p, q))};
  }
  const double hic = std::clamp(scaled.upper, 0.0, cells);
  const double loc = std::clamp(scaled.lower, 0.0, cells);
  // A position equal to the cell count would index one past the end, hence the limit n - 1.
  const std::size_t top = std::min(n - 1, base::saturating_cast<std::size_t>(hic));
  const std::size_t bottom = std::min(n - 1, base::saturating_cast<std::size_t>(loc));
  const auto span = static_cast<std::int64_t>(top) - static_cast<std::int64_t>(bottom);
  // At most four cells are evaluated. With n = 8, window [0.25, 0.5] scales to just beyond [2, 4],
  // so cells 1 to 4 are visited; [0.25, 0.625] would need five and has no result.
  if (span < -1 || span > 3) return std::nullopt;

  std::optional<Enclosure> hull;
  for (std::size_t k = bottom; k <= top; ++k) {
    const double start = static_cast<double>(k);
    const double u0 = std::max(loc, start);
    const double u1 = std::min(hic, start + 1.0);
    if (!std::isfinite(u0) || !std::isfinite(u1) || !(u0 <= u1)) return std::nullopt;
    Enclosure range = interval_sub_outward({u0, u1}, {start, start});
    // Outward subtraction can step just outside the cell, where the polynomial does not represent
    // the signal.
    range = {clamp_unit(range.lower), clamp_unit(range.upper)};
    take_in(hull, cell_polynomial_range(table.cells[k], range));
  }
  // The window reaches the end of the period, where the signal wraps to the
  // start of cell 0.
  if (hic >= cells) take_in(hull, cell_polynomial_range(table.cells[0], {0.0, 0.0}));
  return hull;
}

std::optional<Enclosure> periodic_hull_between(PeriodicTableView table, const Enclosure& window) {
  const double a = window.lower;
  const double b = window.upper;
  const double fa = std::floor(a);
  const double fb = std::floor(b);
  // NaN ends fail this test and the next, and so reach the empty result.
  if (fa == fb) return periodic_window_hull(table, window, fa);
  if (fb - fa == 1.0 && std::isfinite(a) && a <= fb && std::isfinite(fb) && std::isfinite(b)) {
    // For [2.75, 3.25] the halves are [2.75, 3] with base 2 and [3, 3.25] with base 3.
    const std::optional<Enclosure> first = periodic_window_hull(table, {a, fb}, fa);
    const std::optional<Enclosure> second = periodic_window_hull(table, {fb, b}, fb);
    if (!first || !second) return std::nullopt;
    return Enclosure{std::min(first->lower, second->lower), std::max(first->upper, second->upper)};
  }
  return std::nullopt;
}

Enclosure frame_grid_hull_between(const FrameGrid& grid, std::size_t index, const Enclosure& window,
                                  const Enclosure& fallback) {
  const std::optional<Enclosure> hull = periodic_hull_between(frame_of(grid, index), window);
  // The fallback replaces only a missing hull; a bad index or an empty table is still an internal
  // error.
  return hull ? *hull : fallback;
}

Enclosure frame_grid_hull(const FrameGrid& grid, std::size_t index) {
  return periodic_table_hull(frame_of(grid, index));
}

}  // namespace veltrane::interval

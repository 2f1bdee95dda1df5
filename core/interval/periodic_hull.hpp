// Ranges of periodic signal tables: a cell polynomial over part of its cell,
// a table over its whole period or over a window of phase, and the same
// through a grid of frame tables addressed by frame index. Outward-rounded
// Horner evaluation, so every range contains the exact values.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/interval/enclosure.hpp"
#include "core/interval/periodic_table.hpp"

namespace veltrane::interval {

// One view per frame, in frame order; the grid owns none of the cells.
struct FrameGrid {
  std::vector<PeriodicTableView> frames;
};

// The range of the cell's polynomial over [a, b] (within [0, 1]).
Enclosure cell_polynomial_range(const CellPolynomial& cell, const Enclosure& local) noexcept;

// The range over the whole period; the table must have a cell.
Enclosure periodic_table_hull(PeriodicTableView table);

// The range over positions [x0, x1] (in turns) of the period starting at
// `period_base`; no result when the window spans more than four cells or is not
// finite. The table must have a cell.
std::optional<Enclosure> periodic_window_hull(PeriodicTableView table, const Enclosure& window,
                                              double period_base);

// The range over absolute positions [a, b] in turns, across at most one
// period boundary; no result otherwise.
std::optional<Enclosure> periodic_hull_between(PeriodicTableView table, const Enclosure& window);

// Frame `index` of the grid (which must exist): its hull over [a, b], or
// `fallback` when that has no result.
Enclosure frame_grid_hull_between(const FrameGrid& grid, std::size_t index, const Enclosure& window,
                                  const Enclosure& fallback);

// Frame `index` of the grid (which must exist): its whole-period hull.
Enclosure frame_grid_hull(const FrameGrid& grid, std::size_t index);

}  // namespace veltrane::interval

/*
 * Integrates a signal whose table position runs along a straight line by cutting each interval
 * where the line crosses table cells and summing the weighted moments of the pieces. The driver
 * read_affine_cells resolves the components, then finds a phase window and a read allowance for
 * every interval and checks the total cell count before computing moments. For each interval it
 * runs accumulate_reader_moments with tree blocks and hands the sums to admit_reader_interval; if
 * either gives nothing, it may walk the interval again cell by cell. A decline is an absent
 * result, an exhausted work counter an error.
 */
#include "core/synth/phase/affine_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/base/internal_error.hpp"
#include "core/interval/affine_moments.hpp"
#include "core/interval/fast_moments.hpp"
#include "core/synth/phase/derivative_anchors.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "core/synth/sources/wavetable_reconstruction.hpp"

namespace veltrane::synth {
namespace affine_reader_detail {

using interval::Enclosure;
using interval::enclosure_midpoint_radius;
using interval::interval_add_outward;
using interval::interval_add_zero_aware;
using interval::interval_div_outward;
using interval::interval_mul_outward;
using interval::interval_mul_zero_aware;
using interval::interval_sub_outward;
using interval::is_exact_zero;
using interval::point_enclosure;

// The most cells one call reads over all intervals and components.
constexpr std::uint64_t kReaderCellLimit = 16384;

Enclosure clamp_unit(const Enclosure& x) noexcept {
  return {std::clamp(x.lower, 0.0, 1.0), std::clamp(x.upper, 0.0, 1.0)};
}

// (edge - c) / d with both ends clamped into [0, 1]; the subtraction is
// skipped for c exactly 0. The ends before clamping must be finite.
std::optional<Enclosure> crossing_fraction(double edge, double c, double d) noexcept {
  // Solves c + d*x = edge for x: with c = 4.25 and d = 3, the edge at 5 is reached at fraction
  // 0.25 of the interval.
  const Enclosure numerator =
      c == 0.0 ? Enclosure{edge, edge} : interval_sub_outward({edge, edge}, {c, c});
  const Enclosure x = interval_div_outward(numerator, {d, d});
  // This test has to come before the clamp, which would turn an infinite end into 0 or 1 and hide
  // the failure.
  if (!bounds_are_finite(x)) return std::nullopt;
  return clamp_unit(x);
}

// The cell budget and the walk both skip components by this test, so the budget counts the cells
// the walk would visit.
bool active(const ReaderComponent& component) noexcept {
  return component.entry != nullptr && !is_exact_zero(component.weight);
}

// weight = [level, level] x frame weight offset x level weight offset.
Enclosure component_weight(double level, const MixtureComponent& component) noexcept {
  return interval_mul_zero_aware(
      interval_mul_zero_aware(point_enclosure(level), component.frame_weight.offset),
      component.level_weight.offset);
}

}  // namespace affine_reader_detail

using namespace affine_reader_detail;

std::optional<Doubles8> finite_moment_values(const Doubles8& values) noexcept {
  for (const double v : values) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return values;
}

bool accumulate_weighted_moments(Enclosures8& accumulator, const Enclosure& weight,
                                 const Enclosures8& moments) noexcept {
  bool finite = true;
  for (std::size_t m = 0; m < 8; ++m) {
    accumulator[m] =
        interval_add_zero_aware(accumulator[m], interval_mul_zero_aware(weight, moments[m]));
    finite = finite && bounds_are_finite(accumulator[m]);
  }
  return finite;
}

std::optional<IntervalMoments> admit_reader_interval(const Enclosures8& moments, double f,
                                                     double target) noexcept {
  if (!std::isfinite(f) || !(f >= 0.0)) return std::nullopt;
  IntervalMoments record;
  Doubles8 midpoints{};
  for (std::size_t m = 0; m < 8; ++m) {
    // The radius tested below already includes f: a point moment 0.25 with f = 0.01 becomes about
    // {0.24, 0.26} with radius 0.01, which a target of 0.005 refuses.
    const Enclosure widened = interval_add_zero_aware(moments[m], {-f, f});
    if (!bounds_are_finite(widened)) return std::nullopt;
    const interval::MidpointRadius mr = enclosure_midpoint_radius(widened);
    if (!std::isfinite(mr.radius) || mr.radius > target) return std::nullopt;
    record.moments[m] = widened;
    record.radii[m] = mr.radius;
    midpoints[m] = mr.midpoint;
  }
  const auto finite = finite_moment_values(midpoints);
  if (!finite) return std::nullopt;
  record.midpoints = *finite;
  record.panel_candidates = 1;
  return record;
}

ReaderMomentsOutcome accumulate_reader_moments(const ReaderComponents& components,
                                               const PhaseStepWindow& phase, std::uint64_t i,
                                               std::uint8_t avx2_kernels, PhaseMixtureWork& work,
                                               bool use_blocks) {
  Enclosures8 accumulator{};
  for (std::size_t j = 0; j < components.count; ++j) {
    const ReaderComponent& component = components.items[j];
    if (!active(component)) continue;
    const PeriodicTableEntry& entry = *component.entry;
    const std::uint64_t length = entry.table_length;
    const auto span = phase_cell_span(phase.centre, phase.step, length);
    if (!span) return std::nullopt;
    const double c = span->position;
    const double d = span->increment;
    const auto cells = entry.cells();
    const interval::MomentTree* tree = component.tree;
    // Pieces tile the interval from exactly 0 to exactly 1. The exit enclosure of one piece
    // becomes the entry of the next, so neighbours share the same uncertain boundary.
    Enclosure entry_fraction{0.0, 0.0};
    std::uint64_t k = 0;
    while (k < span->count) {
      // u counts cells without wrapping, which keeps edges on the straight line, while t is the
      // index inside the table. With length 8, a forward line starting in cell 6 has u = 9 and t =
      // 1 at k = 3.
      const std::int64_t u = span->first + static_cast<std::int64_t>(k) * span->direction;
      const auto t = static_cast<std::uint64_t>(
          signed_euclidean_remainder(u, static_cast<std::int64_t>(length)));
      // The last cell is left out here, and k >= 1 leaves out the first, since the interval can
      // start or end partway through them. A span of 12 cells at k = 1 has remaining = 10, cells 1
      // to 10.
      const std::uint64_t remaining = span->count - 1 - k;
      if (use_blocks && k >= 1 && remaining >= 8 && tree != nullptr) {
        interval::MomentTreeEntry block{};
        // A backward block must end at cell t, so its size is the largest power of two that
        // divides g and fits in reach. For t = 47 and remaining = 20, g is 48, e is 4 and the
        // block is the 16 cells 32 to 47. Sizes below 8 are not looked up.
        if (span->direction < 0) {
          const std::uint64_t g = t + 1;
          const std::uint64_t reach = std::min(g, remaining);
          const auto e = std::min<std::uint64_t>(std::countr_zero(g), std::bit_width(reach) - 1);
          if (e > 2) {
            const std::uint64_t size = std::uint64_t{1} << e;
            block = interval::moment_tree_entry(*tree, g - size, size, 0);
          }
        } else {
          block = interval::moment_tree_entry(*tree, t, std::min(length - t, remaining), 0);
        }
        if (block.present) {
          const std::uint64_t n = block.value;
          if (!checked_counter_add(work.reader_cell_boundaries, 1))
            return work_budget_exceeded(i, work);
          // The line leaves the block at the far edge of its last cell: from u = 40 with n = 8
          // that is 48 going forward and 33 going backward.
          const double edge = span->direction > 0
                                  ? static_cast<double>(u) + static_cast<double>(n)
                                  : static_cast<double>(u) + 1.0 - static_cast<double>(n);
          const auto exit_fraction = crossing_fraction(edge, c, d);
          if (!checked_counter_add(work.reader_moment_blocks, 1))
            return work_budget_exceeded(i, work);
          std::optional<interval::BernsteinMoments> placed;
          if (exit_fraction) {
            placed = interval::place_moments(tree->nodes[block.node], entry_fraction,
                                             *exit_fraction, span->direction < 0);
          }
          if (placed) {
            if (!checked_counter_add(work.reader_moment_cells, n))
              return work_budget_exceeded(i, work);
            // A failed add leaves a non-finite sum that later adds cannot repair, so this walk
            // ends in a decline and the driver may start over from an empty accumulator.
            if (accumulate_weighted_moments(accumulator, component.weight, placed->m)) {
              k += n;
              entry_fraction = *exit_fraction;
              continue;
            }
          }
          // The block was found but could not be used. k and entry_fraction are unchanged, so the
          // same cell is read singly below.
          if (!checked_counter_add(work.reader_moment_fallbacks, 1))
            return work_budget_exceeded(i, work);
        }
      }
      // The last cell ends with the interval itself, so its exit is exactly 1 and no edge is
      // solved.
      Enclosure exit_fraction{1.0, 1.0};
      if (k + 1 < span->count) {
        if (!checked_counter_add(work.reader_cell_boundaries, 1))
          return work_budget_exceeded(i, work);
        const double edge =
            span->direction > 0 ? static_cast<double>(u) + 1.0 : static_cast<double>(u);
        const auto crossing = crossing_fraction(edge, c, d);
        if (!crossing) return std::nullopt;
        exit_fraction = *crossing;
      }
      const auto start = phase_fraction_range(c, d, entry_fraction, u);
      const auto end = phase_fraction_range(c, d, exit_fraction, u);
      if (!start || !end || t >= cells.size()) return std::nullopt;
      if (!checked_counter_add(work.reader_cell_pieces, 1)) return work_budget_exceeded(i, work);
      const interval::CellPolynomial& cell = cells[t];
      const Enclosure phase_start{start->lower, start->upper};
      const Enclosure phase_end{end->lower, end->upper};
      std::optional<Enclosures8> piece;
      // The fast evaluation needs the tree's value and slope bounds, and the pass with use_blocks
      // off avoids it. When it gives nothing, the rule tables handle the piece.
      if (use_blocks && tree != nullptr) {
        piece = interval::fast_affine_moments(
            cell, tree->value_bound, tree->slope_bound,
            interval::AffinePiece{phase_start, phase_end, entry_fraction, exit_fraction});
      }
      if (!piece) {
        const interval::AffineCellMoments moments =
            interval::affine_moments_cell(*components.tables, cell, phase_start, phase_end,
                                          entry_fraction, exit_fraction, avx2_kernels);
        if (!moments.present) return std::nullopt;
        piece = moments.moments;
      }
      if (!accumulate_weighted_moments(accumulator, component.weight, *piece)) return std::nullopt;
      entry_fraction = exit_fraction;
      ++k;
    }
  }
  return accumulator;
}

std::optional<MixtureIntegrationOutcome> read_affine_cells(
    const MixtureIntegrationContext& integration, const AffinePhaseCarrier& carrier,
    const MixtureClassification& classification, std::uint64_t start, std::uint64_t end, double d,
    MixtureIntegrationScratch& scratch) {
  DenseIntervalResults& results = scratch.results;
  PhaseMixtureWork& work = *integration.work;
  const MixtureRateBinding& binding = *integration.plan;
  const WavetableMixtureTemplate& mixture = *binding.mixture;
  const double target = integration.controls.accuracy_target;
  if (!checked_counter_add(work.reader_affine_attempts, 1))
    return work_budget_exceeded(start, work);

  base::ensure(classification.component_count <= kMaximumMixtureComponents,
               "a classification lists at most four components");
  ReaderComponents components;
  components.tables = &scratch.moment_tables;
  for (std::size_t j = 0; j < classification.component_count; ++j) {
    const MixtureComponent& entry = classification.components[j];
    ReaderComponent& component = components.items[j];
    component.entry = mixture_entry_view(binding, entry.level, entry.frame);
    if (component.entry == nullptr) return std::nullopt;
    component.weight = component_weight(carrier.level, entry);
    if (!bounds_are_finite(component.weight)) return std::nullopt;
    if (entry.level < mixture.moment_trees.size() &&
        entry.frame < mixture.moment_trees[entry.level].size()) {
      component.tree = &mixture.moment_trees[entry.level][entry.frame];
    }
    components.count = j + 1;
  }

  // Both arrays are indexed by i without a check, so end must not exceed kDenseIntervals.
  std::array<PhaseStepWindow, kDenseIntervals> windows{};
  std::array<double, kDenseIntervals> allowances{};
  const Enclosure level = magnitude_interval(point_enclosure(carrier.level));
  std::uint64_t cells = 0;
  for (std::uint64_t i = start; i < end; ++i) {
    const auto window = phase_step_window(carrier.phase, carrier.increment, i);
    if (!window) return std::nullopt;
    windows[i] = *window;
    // f is d + |level| * (certificate_bound + slope_bound * radius), and the allowance is an
    // eighth of it, rounded up. With d = 0, level 0.5, certificate 1e-6, slope 4 and radius 1e-6,
    // f is 2.5e-6 and the allowance about 3.1e-7.
    const Enclosure read =
        interval_add_zero_aware(point_enclosure(mixture.certificate_bound),
                                interval_mul_zero_aware(point_enclosure(mixture.slope_bound),
                                                        point_enclosure(window->radius)));
    const Enclosure f =
        interval_add_zero_aware(point_enclosure(d), interval_mul_zero_aware(level, read));
    const double allowance = is_exact_zero(f) ? 0.0 : interval_mul_outward({0.125, 0.125}, f).upper;
    if (!std::isfinite(allowance) || !(allowance >= 0.0) || allowance > target) {
      return std::nullopt;
    }
    allowances[i] = allowance;
    for (std::size_t j = 0; j < components.count; ++j) {
      const ReaderComponent& component = components.items[j];
      if (!active(component)) continue;
      const auto span =
          phase_cell_span(window->centre, window->step, component.entry->table_length);
      if (!span) return std::nullopt;
      // The count runs over intervals and active components together, so a long range may be
      // declined although its single intervals are cheap. Exactly 16384 cells still pass.
      cells += span->count;
      if (cells > kReaderCellLimit) return std::nullopt;
    }
  }

  // Up to here a decline leaves the scratch results as they were. From here on they are cleared
  // and filled in order, so after a later decline they may hold part of the range and must not be
  // used.
  results = DenseIntervalResults{};
  // Without an active component that has a tree, both passes take the same path, so repeating a
  // failed one would fail again.
  bool blocks_may_differ = false;
  for (std::size_t j = 0; j < components.count; ++j) {
    blocks_may_differ =
        blocks_may_differ || (components.items[j].tree != nullptr && active(components.items[j]));
  }
  const std::uint8_t avx2 = integration.controls.avx2_kernels;
  for (std::uint64_t i = start; i < end; ++i) {
    const std::uint32_t blocks_before = work.reader_moment_blocks;
    ReaderMomentsOutcome pass =
        accumulate_reader_moments(components, windows[i], i, avx2, work, true);
    if (pass && !*pass) return tl::unexpected((*pass).error());
    if (pass) {
      if (auto record = admit_reader_interval(**pass, allowances[i], target)) {
        results.intervals[i] = *record;
        continue;
      }
    }
    // A changed counter means this interval tried to place a block, and the retry counts as a
    // fallback. If it did not change, a retry can still help when a tree supplied fast piece
    // moments.
    if (work.reader_moment_blocks != blocks_before) {
      if (!checked_counter_add(work.reader_moment_fallbacks, 1))
        return work_budget_exceeded(i, work);
    } else if (!blocks_may_differ) {
      return std::nullopt;
    }
    pass = accumulate_reader_moments(components, windows[i], i, avx2, work, false);
    if (pass && !*pass) return tl::unexpected((*pass).error());
    if (!pass) return std::nullopt;
    // One interval that fails both passes declines the entire range, including intervals already
    // admitted.
    auto record = admit_reader_interval(**pass, allowances[i], target);
    if (!record) return std::nullopt;
    results.intervals[i] = *record;
  }
  if (!checked_counter_add(work.affine_admitted_intervals, end - start) ||
      !checked_counter_add(work.reader_affine_admitted_intervals, end - start)) {
    return work_budget_exceeded(start, work);
  }
  return MixtureIntegrationOutcome(work.candidate_panels);
}

}  // namespace veltrane::synth

// One mixture component over one panel: the eight Bernstein moments of
// amplitude(u) x table(x(u)) by composing the table cell's Taylor expansion
// with the panel's phase, widened by a rigorous remainder; the order-24
// remainder of a component's expansion for the derivative anchors; and the
// checks the panel code shares. Audio thread; nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/interval/cauchy_bound.hpp"
#include "core/interval/cell_taylor.hpp"
#include "core/interval/enclosure.hpp"
#include "core/interval/taylor_model.hpp"
#include "core/synth/phase/taylor_projection.hpp"

namespace veltrane::synth {

// What a component's bounds give the remainder routines: B0 .. B24 and its
// highest harmonic.
struct MixtureComponentProfile {
  std::array<double, 25> derivative_bounds{};
  std::uint64_t highest_harmonic = 0;
};

MixtureComponentProfile component_profile(const interval::PeriodicTaylorModel& model) noexcept;

// The caches of one interval run that the whole-interval panel's remainders
// may use; they only save work, so a result never depends on them.
struct WholeIntervalCompletion {
  interval::CauchyPhasePlan* cauchy_plan = nullptr;
  interval::TailPowerCache* tail_powers = nullptr;
};

struct ComponentCellMoments {
  bool valid = false;
  std::array<interval::Enclosure, 8> moments{};
  std::uint32_t term_count = 0;
};

// Absent unless the table phase and the projection were made for `cell` and
// the table cell's Taylor data exists.
std::optional<ComponentCellMoments> solve_mixture_amplitude(
    const IntervalCell& cell, const TablePhaseSeries& table, const TaylorProjection& projection,
    const WholeIntervalCompletion* completion);

// A bound of the terms of order 24 and above of the component's expansion
// over the panel: by the Cauchy route when it gives one, else by the
// majorant of the re-expanded channels. `coefficients`, when given, replaces
// the cell's phase channel.
std::optional<double> anchor_remainder_bound(
    const IntervalCell& cell, const MixtureComponentProfile& profile,
    const PackedPolynomialSet& packed, std::span<const AmplitudeDescriptor> descriptors,
    std::size_t count, const WholeIntervalCompletion* completion,
    std::optional<std::span<const interval::Enclosure>> coefficients);

std::array<interval::Enclosure, 25> profile_bound_intervals(
    const std::array<double, 25>& bounds) noexcept;

// Whether each radius reaches the outward half-width of its enclosure.
bool radii_cover_enclosures(const std::array<interval::Enclosure, 8>& enclosures,
                            const std::array<double, 8>& radii) noexcept;

// The larger magnitude of the normalized panel ends.
double panel_reach(const IntervalCell& cell) noexcept;

}  // namespace veltrane::synth

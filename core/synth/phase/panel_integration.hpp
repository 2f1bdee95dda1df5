// Adaptive integration of the 32 dense intervals of one output sample: each
// interval is bisected into candidate panels, and each panel is admitted
// with a precise moment enclosure (the point read of the classified mixture
// or the derivative-anchor completion), admitted on the boundary tolerance
// with a coarse enclosure of the table over the panel, or split. Work,
// component and boundary budgets, the depth limit and the precision floor
// bound the work; the first one reached ends the sample with an error that
// names the interval and the panel. Fixed-size records in the caller's
// scratch; nothing allocates.
#pragma once

#include <cstdint>
#include <tl/expected.hpp>

#include "core/synth/phase/enclosure_kernels.hpp"
#include "core/synth/phase/integration_controls.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

// The integrals over [begin, end] of the eight degree-7 Bernstein basis
// polynomials on [0, 1], each within [0, 1/8]: exactly 1/8 for [0, 1] and
// exactly 0 for an empty panel.
Enclosures8 mass_weights(double begin, double end) noexcept;

// One interval's moments with the candidate panels it consumed in
// `panel_candidates`.
using DenseIntervalOutcome = tl::expected<IntervalMoments, PhaseMixtureIntegrationError>;

// Interval i by panel bisection, sharing the completion state of the
// sample's runs in `scratch`.
DenseIntervalOutcome integrate_dense_interval(const MixtureIntegrationRun& run,
                                              const PhaseTrajectory& trajectory, std::uint64_t i,
                                              PhaseMixtureWork& work, PanelScratch& scratch);

// The 32 intervals in order into `scratch.results`, each record counting its
// own candidates plus a 32nd of those spent before it started; the first
// error ends the sample. A depth limit whose low byte exceeds 52 is an
// internal error before the first panel.
MixtureIntegrationOutcome integrate_dense_intervals(const MixtureIntegrationRun& run,
                                                    const PhaseTrajectory& trajectory,
                                                    PhaseMixtureWork& work,
                                                    MixtureIntegrationScratch& scratch);

}  // namespace veltrane::synth

// The entry of one output sample's mixture integration: the sample's
// trajectory is modelled, the first mixture component's bounds checked, the
// affine carrier tried on all 32 dense intervals, and the adaptive panel
// integration over the validated source run when the carrier declines. The
// caller owns the scratch that holds the sample's large records, so nothing
// here allocates or needs a large stack.
#pragma once

#include <optional>

#include "core/synth/phase/amplitude_solve.hpp"
#include "core/synth/phase/integration_controls.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_records.hpp"
#include "core/synth/phase/trajectory.hpp"

namespace veltrane::synth {

struct MixtureRateBinding;

// Zeroes `work`, then integrates: the 32 records land in `scratch.results`
// and the candidate panel total is returned, or the error. A trajectory that
// cannot be modelled, a failed derivative bundle or an unusable component
// bound is `InvalidTrajectory` over [0, 1] with zero work. The binding's
// first component list must hold a component (an internal error otherwise).
MixtureIntegrationOutcome integrate_phase_mixture(const MixtureIntegrationControls& controls,
                                                  const PhaseTrajectory& trajectory,
                                                  const MixtureRateBinding& binding,
                                                  PhaseMixtureWork& work,
                                                  MixtureIntegrationScratch& scratch);

// The driver: absent when the bundle or the profile refuses.
std::optional<MixtureIntegrationOutcome> run_mixture_integration(
    const TrajectoryModel& model, const MixtureComponentProfile& profile,
    const MixtureIntegrationContext& context, MixtureIntegrationScratch& scratch);

}  // namespace veltrane::synth

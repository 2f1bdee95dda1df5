/*
 * Chains optional-returning stages in which a refusal before integration starts, from the model,
 * the bundle or a component bound, ends in the same InvalidTrajectory error. An error met during
 * integration travels inside the returned outcome and passes through unchanged. The carrier and
 * the panel integration share one bundle and one seed table in the scratch, so both must be set
 * before either runs.
 */
#include "core/synth/phase/integrator.hpp"

#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/phase/affine_carrier.hpp"
#include "core/synth/phase/derivative_bundle.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"

namespace veltrane::synth {
namespace integrator_detail {

PhaseMixtureIntegrationError invalid_trajectory() noexcept {
  return mixture_integration_error(0, 0.0, 1.0, PhaseMixtureWork{},
                                   PhaseMixtureFailure::InvalidTrajectory);
}

// Zero is accepted; NaN, infinities and negative values are not.
bool usable_bound(double b) noexcept { return std::isfinite(b) && b >= 0.0; }

}  // namespace integrator_detail

using namespace integrator_detail;

MixtureIntegrationOutcome integrate_phase_mixture(const MixtureIntegrationControls& controls,
                                                  const PhaseTrajectory& trajectory,
                                                  const MixtureRateBinding& binding,
                                                  PhaseMixtureWork& work,
                                                  MixtureIntegrationScratch& scratch) {
  // Zeroed before the first refusal, so an early return leaves no counts from an earlier call.
  work = PhaseMixtureWork{};
  const auto model = model_phase_trajectory(trajectory);
  if (!model) return tl::unexpected(invalid_trajectory());
  base::ensure(binding.mixture != nullptr, "a moment source reads a bound mixture");
  const WavetableMixtureTemplate& mixture = *binding.mixture;
  // The outer list is checked first because the next check already evaluates taylor[0].
  base::check_index(0, mixture.taylor.size());
  base::check_index(0, mixture.taylor[0].size());
  const MixtureComponentProfile profile = component_profile(mixture.taylor[0][0]);
  // The context points at the caller's trajectory, work and binding, so it is valid only while
  // they live.
  const MixtureIntegrationContext context{&trajectory, &work, &binding, controls};
  auto outcome = run_mixture_integration(*model, profile, context, scratch);
  // An empty optional means integration never began; an integration error sits inside *outcome
  // instead.
  if (!outcome) return tl::unexpected(invalid_trajectory());
  return *outcome;
}

std::optional<MixtureIntegrationOutcome> run_mixture_integration(
    const TrajectoryModel& model, const MixtureComponentProfile& profile,
    const MixtureIntegrationContext& context, MixtureIntegrationScratch& scratch) {
  auto bundle = build_derivative_bundle(model);
  if (!bundle) return std::nullopt;
  for (const double b : profile.derivative_bounds) {
    if (!usable_bound(b)) return std::nullopt;
  }
  scratch.bundle = *bundle;
  // The scratch is reused by the caller, so old seeds are cleared here.
  scratch.seeds = ValueProductTable{};
  const AffineCarrierContext carrier{&context, &scratch.bundle, &scratch.seeds, &scratch};
  if (auto affine = affine_carrier_integrate(carrier, *context.trajectory, 0, kDenseIntervals,
                                             *context.work)) {
    return *affine;
  }
  return validated_integration_controls(scratch.bundle, scratch.seeds, profile,
                                        context.controls.avx2_kernels, context, scratch);
}

}  // namespace veltrane::synth

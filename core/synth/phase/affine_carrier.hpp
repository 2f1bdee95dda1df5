// The closed form tried first for every output sample: when the sample's
// controls are a straight phase ramp with constant phase offset, level,
// position and frequency, the signal is a fixed mixture of at most four
// frames read at a linearly moving phase, and all dense intervals are
// integrated at once, by the table reader or else by the frames' harmonic
// series against the Bernstein Fourier moments. The attempt integrates the
// range, declines (the panel path then runs with the counters and seeds it
// left) or fails with the budget it ran out of. Nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <tl/expected.hpp>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/derivative_bundle.hpp"
#include "core/synth/phase/enclosure_kernels.hpp"
#include "core/synth/phase/integration_controls.hpp"
#include "core/synth/phase/mixture_classification.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

struct PeriodicTableEntry;

// What the carrier reads besides the trajectory and the counters: the
// sample's integration context, its derivative bundle, channel 1's affine
// seeds (which the value allowance fills) and the scratch that receives the
// results.
struct AffineCarrierContext {
  const MixtureIntegrationContext* integration = nullptr;
  const DerivativeBundle* bundle = nullptr;
  ValueProductTable* seeds = nullptr;
  MixtureIntegrationScratch* scratch = nullptr;
};

// One frame of the carrier's mixture with its constant weight.
struct CarrierComponent {
  const PeriodicTableEntry* entry = nullptr;
  interval::Enclosure weight{};
};

struct CarrierComponents {
  std::array<CarrierComponent, kMaximumMixtureComponents> items{};
  std::size_t count = 0;
};

// True when the step is done, false when it declines.
using CarrierStep = tl::expected<bool, PhaseMixtureIntegrationError>;

// Intervals [start, end) into the scratch's results, or absent when the
// carrier declines.
std::optional<MixtureIntegrationOutcome> affine_carrier_integrate(
    const AffineCarrierContext& context, const PhaseTrajectory& trajectory, std::uint64_t start,
    std::uint64_t end, PhaseMixtureWork& work);

// The classification's frames that are not silent, with their weights.
CarrierStep gather_carrier_components(const AffineCarrierContext& context, double level,
                                      const MixtureClassification& classification,
                                      std::uint64_t start, PhaseMixtureWork& work,
                                      CarrierComponents& components);

struct CarrierValueAllowance {
  bool eligible = false;
  // Bounds the difference between computed and true signal values.
  double d = 0.0;
};

CarrierValueAllowance carrier_value_allowance(const AffineCarrierContext& context,
                                              const MixtureClassification& classification);

// The harmonic series' moments of intervals [start, end) into `table`.
CarrierStep integrate_carrier_harmonics(const AffineCarrierContext& context,
                                        const AffinePhaseCarrier& carrier,
                                        const CarrierComponents& components, std::uint64_t start,
                                        std::uint64_t end, PhaseMixtureWork& work,
                                        std::array<Enclosures8, kDenseIntervals>& table);

// Widens each interval's moments by [-v, v] and admits all of them when
// every radius is within the target; absent when one is not.
std::optional<MixtureIntegrationOutcome> admit_carrier_intervals(
    const std::array<Enclosures8, kDenseIntervals>& table, double v, double accuracy_target,
    std::uint64_t start, std::uint64_t end, PhaseMixtureWork& work, DenseIntervalResults& results);

}  // namespace veltrane::synth

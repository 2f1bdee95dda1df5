// Taylor completion of one panel's mixture components: each component's
// preparation over the panel, its degree-24 expansion about one anchor phase
// per interval run (kept in a four-slot cache and shifted onto each panel's
// phase), and the completion that sums the components' eight moments and
// accepts them against the panel's tolerances, with a plain path that
// expands about the panel's own phase when the anchor path cannot serve.
// Fixed-size records on the audio thread; nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/interval/enclosure.hpp"
#include "core/interval/taylor_model.hpp"
#include "core/synth/phase/amplitude_solve.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_records.hpp"
#include "core/synth/phase/taylor_projection.hpp"

namespace veltrane::synth {

// A mixture component: one (level, frame) Taylor preparation of the bound
// template, compared by address.
using MixtureComponentModel = interval::PeriodicTaylorModel;
using AnchorCoefficients = std::array<interval::Enclosure, 25>;
using Moments8 = std::array<interval::Enclosure, 8>;

struct ComponentPreparation {
  const IntervalCell* cell = nullptr;
  const MixtureComponentModel* component = nullptr;
  ComposedSeries amplitude{};
  std::array<double, 8> radii{};
  double remainder = 0.0;
};

enum class PreparationStatus : std::uint8_t { Prepared, Declined, Failed };

struct ComponentPreparationResult {
  PreparationStatus status = PreparationStatus::Failed;
  ComponentPreparation preparation;
};

// `cell_coefficients` must be the cell's own phase channel array.
ComponentPreparationResult prepare_component(
    const ValidatedMixtureSource& source, const IntervalCell& cell,
    const MixtureComponentModel& component, std::span<const AmplitudeDescriptor> descriptors,
    std::size_t count, const WholeIntervalCompletion* completion,
    std::span<const interval::Enclosure> cell_coefficients);

struct DerivativeAnchor {
  const MixtureComponentModel* component = nullptr;
  double phase = 0.0;
  AnchorCoefficients coefficients{};
};

struct AnchorCache {
  std::array<DerivativeAnchor, 4> slots{};
  std::uint32_t cursor = 0;
};

struct AnchorBatchEntry {
  std::uint64_t present = 0;
  AnchorCoefficients coefficients{};
};
using AnchorBatch = std::array<AnchorBatchEntry, 4>;

// Each component's Taylor coefficients over [lower, upper], in one batch.
AnchorBatch build_derivative_anchors(std::span<const MixtureComponentModel* const> components,
                                     std::size_t count, double lower, double upper);

bool anchor_cache_store(AnchorCache& cache, const MixtureComponentModel& component, double lower,
                        double upper, const AnchorCoefficients& coefficients);

// The cached anchor re-expanded onto every phase of `phase`, its order-24
// tail in the remainder terms.
std::optional<AnchorCoefficients> shift_derivative_anchor(const AnchorCache& cache,
                                                          const MixtureComponentModel& component,
                                                          const interval::Enclosure& phase);

struct ComponentCompletion {
  Moments8 moments{};
  // The same widened once more, and both copies' midpoints and radii.
  Moments8 rounded{};
  std::array<double, 8> midpoints{};
  std::array<double, 8> radii{};
  std::array<double, 8> rounded_midpoints{};
  std::array<double, 8> rounded_radii{};
  std::array<double, 8> zeros{};
  double remainder = 0.0;
};

std::optional<ComponentCompletion> complete_component_from_anchor(
    const ValidatedMixtureSource& source, const ComponentPreparation& preparation,
    const MixtureComponentModel& component, const TaylorProjection& projection,
    const std::optional<AnchorCoefficients>& derivatives);

std::optional<Moments8> widen_completion(const Moments8& moments,
                                         const std::array<double, 8>& radii) noexcept;

// One interval run's completion state.
struct CompletionState {
  bool anchor_present = false;
  interval::Enclosure anchor_phase{};
  bool projection_used = false;
  PowerRows rows{};
  std::optional<TaylorProjection> projection;
  AnchorCache cache;
};

// The anchor phase is the total phase at the centre of the run's sample.
void init_completion_state(const MixtureIntegrationRun& run, CompletionState& state);

enum class CompletionKind : std::uint8_t { Completed, Declined, Failed };

struct CompletionOutcome {
  CompletionKind kind = CompletionKind::Declined;
  Moments8 moments{};
  PhaseMixtureFailure failure = PhaseMixtureFailure::WorkBudgetExceeded;
};

CompletionOutcome complete_with_anchors(const MixtureIntegrationRun& run, const IntervalCell* cell,
                                        std::span<const ComponentPreparation> preparations,
                                        std::span<const MixtureComponentModel* const> components,
                                        std::size_t count,
                                        const std::array<double, 8>& completion_radii,
                                        const std::array<double, 8>& tolerances,
                                        CompletionState& state, PhaseMixtureWork& work);

// x mod divisor in [0, |divisor|); a zero divisor or the one overflowing
// case is an internal error.
std::int64_t signed_euclidean_remainder(std::int64_t x, std::int64_t divisor);

}  // namespace veltrane::synth

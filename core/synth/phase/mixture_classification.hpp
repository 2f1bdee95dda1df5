// Which frames and mip levels of a bound wavetable mixture one step of a
// moment20 read takes part in, with which weights, and what reading that
// mixture with inexact controls can cost. At most two frames by two levels;
// a step that crosses a frame boundary or a level's blend band is left
// unclassified for the caller to split or decline. Plain arithmetic on the
// audio thread: nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <tl/expected.hpp>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

struct MixtureRateBinding;

// What a weight's variable is: the wavetable position for a frame weight,
// the signed frequency for a level weight.
enum class MixtureWeightSelector : std::uint8_t {
  Frame = 0,
  Level = 1,
  Absent = 2,
};

// slope x + offset; a constant weight has a zero slope.
struct AffineMixtureWeight {
  interval::Enclosure slope{0.0, 0.0};
  interval::Enclosure offset{0.0, 0.0};
  MixtureWeightSelector selector = MixtureWeightSelector::Absent;
};

struct MixtureComponent {
  std::uint64_t level = 0;
  std::uint64_t frame = 0;
  AffineMixtureWeight frame_weight;
  AffineMixtureWeight level_weight;
};

inline constexpr std::size_t kMaximumMixtureComponents = 4;

struct MixtureClassification {
  // Magnitudes of the widened frequency interval.
  double magnitude_lower = 0.0;
  double magnitude_upper = 0.0;
  std::uint8_t component_count = 0;
  // The level whose band holds the frequencies.
  std::uint64_t level = 0;
  const MixtureRateBinding* binding = nullptr;
  std::array<MixtureComponent, kMaximumMixtureComponents> components{};
  bool fixed_position = false;
  bool fixed_frequency = false;
};

struct MixturePairEntry {
  std::uint64_t index = 0;
  AffineMixtureWeight weight;
};

// One entry, or two of a blend; the second entry's selector is `Absent`
// when there is one.
struct MixturePair {
  std::array<MixturePairEntry, 2> entries{};
  bool single() const noexcept {
    return entries[1].weight.selector == MixtureWeightSelector::Absent;
  }
};

// `lower` with constant weight 1 - w and `upper` with w when they differ
// and w is neither 0 nor 1; else the one entry (`lower` for w = 0) with
// weight 1.
MixturePair mixture_pair(std::uint64_t lower, std::uint64_t upper, MixtureWeightSelector selector,
                         double w);

// One step's controls: the position interval, the frequency interval (Hz),
// the same widened by the source's radius, and the single values when a
// control does not move over the step.
struct MixtureQuery {
  interval::Enclosure position{};
  interval::Enclosure frequency{};
  interval::Enclosure widened_frequency{};
  std::optional<double> fixed_position;
  std::optional<double> fixed_frequency;
};

// Absent when the step is unclassified.
std::optional<MixtureClassification> classify_frame_mixture_at_position(
    const MixtureRateBinding& binding, const MixtureQuery& query);

// The upper end of the error bound of reading the classified mixture with
// errors of at most `phase_error` cycles, `position_error` and
// `frequency_error` Hz in its controls; absent when the classification was
// made against another binding, an error is negative or not finite, or the
// bound is not finite.
std::optional<double> mixture_bound_fits(const MixtureRateBinding& binding,
                                         const MixtureClassification& classification,
                                         double phase_error, double position_error,
                                         double frequency_error);

struct WholeIntervalCompletion;
struct AmplitudeDescriptor;

// The component's two weights as amplitude factors: the frame weight of the
// position channel, then the level weight of the frequency channel.
std::array<AmplitudeDescriptor, 2> component_descriptors(
    const MixtureComponent& component) noexcept;

// What a panel gives its point read: the eight mass weights, the eight
// allowances the moments' radii must stay within, the panel's rounding
// error bound H and the level channel's enclosure over the panel.
struct MixturePointPanel {
  std::array<interval::Enclosure, 8> mass_weights{};
  std::array<double, 8> allowances{};
  double rounding_bound = 0.0;
  interval::Enclosure level{};
};

// The eight moments when admitted, nothing when declined.
using MixturePointResult =
    tl::expected<std::optional<std::array<interval::Enclosure, 8>>, PhaseMixtureFailure>;

// Integrates the classified mixture over the panel by Taylor composition
// inside one cell of each component's table. Fails only with
// `WorkBudgetExceeded`, when one of its counters is already at its maximum.
// `completion` is the interval run's record, given only for the panel [0, 1].
MixturePointResult integrate_mixture_point(const MixtureIntegrationRun& run,
                                           const IntervalCell& cell,
                                           const MixtureClassification& classification,
                                           const MixturePointPanel& panel, PhaseMixtureWork& work,
                                           const WholeIntervalCompletion* completion);

}  // namespace veltrane::synth

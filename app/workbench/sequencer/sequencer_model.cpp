/*
 * Maps the lanes and steps of the two sequencer kinds onto parameter keys and reads the values
 * behind those keys. Callers go from a module kind to its step and lane counts, from a lane and
 * step to a key, and from a key to a value, which is the authored one or else the catalogue
 * default. The length and the view range are built on that same lookup. The functions keep no
 * state, and a key or step that the module lacks is an internal error.
 */
#include "app/workbench/sequencer/sequencer_model.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <variant>

#include "core/base/internal_error.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"

namespace veltrane::workbench {

using synth::NodeKind;
using synth::ParameterId;
using synth::ParameterKind;

bool is_sequencer_kind(const NodeKind& kind) noexcept {
  return kind.tag() == synth::NodeKindTag::StepSequencer ||
         kind.tag() == synth::NodeKindTag::ControlSequencer;
}

bool is_control_sequencer(const NodeKind& kind) noexcept {
  return kind.tag() == synth::NodeKindTag::ControlSequencer;
}

// Other kinds give 0, so a loop over their steps never runs.
std::uint32_t sequencer_step_count(const NodeKind& kind) noexcept {
  if (kind.tag() == synth::NodeKindTag::StepSequencer) return kStepSequencerSteps;
  if (const auto* control = std::get_if<NodeKind::ControlSequencer>(&kind.payload)) {
    return control->steps;
  }
  return 0;
}

std::uint32_t sequencer_lane_count(const NodeKind& kind) noexcept {
  if (kind.tag() == synth::NodeKindTag::StepSequencer) return 1;
  if (is_control_sequencer(kind)) return kControlSequencerLanes;
  return 0;
}

// Only the step is checked against the module; any lane from 2 up selects the third value family,
// and the step sequencer ignores the lane.
ParameterId sequencer_step_parameter_key(const NodeKind& kind, std::uint32_t lane,
                                         std::uint32_t step) {
  if (!is_sequencer_kind(kind) || step >= sequencer_step_count(kind)) {
    base::internal_error("sequencer step key of a step the module has");
  }
  if (is_control_sequencer(kind)) {
    const ParameterKind family = lane == 0   ? ParameterKind::StageValue1
                                 : lane == 1 ? ParameterKind::StageValue2
                                             : ParameterKind::StageValue3;
    return ParameterId::member(family, static_cast<std::uint8_t>(step));
  }
  // Step values are found by position here: step 0 is entry 3 and step 5 is entry 8, so reordering
  // the catalogue changes which parameter a step edits.
  const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node(kind);
  if (catalogue.size() <= 3 + step) base::internal_error("step sequencer catalogue has the step");
  return catalogue[3 + step].key;
}

ParameterId sequencer_time_key(std::uint32_t step) {
  return ParameterId::member(ParameterKind::StageTimeScale, static_cast<std::uint8_t>(step));
}
ParameterId sequencer_gate_key(std::uint32_t step) {
  return ParameterId::member(ParameterKind::StageDuty, static_cast<std::uint8_t>(step));
}
ParameterId sequencer_mode_key(std::uint32_t step) {
  return ParameterId::member(ParameterKind::StageMode, static_cast<std::uint8_t>(step));
}

synth::ParameterValue sequencer_step_value(const synth::NodeSpec& module, ParameterId key) {
  if (auto authored = synth::parameter_values_get(module.parameters, key)) return *authored;
  const synth::ParameterDescriptor* descriptor = synth::parameter_descriptor_for(module.kind, key);
  if (descriptor == nullptr) base::internal_error("sequencer key has a catalogue entry");
  // The default takes the module's own number domain, so it matches authored values in type.
  if (module.parameters.domain() == synth::ParameterDomain::Binary64) {
    return synth::ParameterValue::binary64(descriptor->default_value);
  }
  return synth::ParameterValue::binary32(descriptor->default_value);
}

std::uint64_t sequencer_count_from(double value) noexcept {
  // Written as a negated test so that NaN gives 0 too, along with zero and negatives.
  if (!(value > 0.0)) return 0;
  // 2^64 is the first value past the largest count.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  // Drops the fraction, so 3.9 counts as 3. The checks above keep the cast in range; outside it
  // the conversion is undefined.
  return static_cast<std::uint64_t>(value);
}

// The result is not capped at the module's step count.
std::uint64_t sequencer_length(const synth::NodeSpec& module) {
  return sequencer_count_from(sequencer_step_value(module, kSequencerLengthKey).widened());
}

// Starts from 12 or 1 either side of zero and only widens: step sequencer values of -3 and 15 give
// -12 to 15. A NaN value fails both comparisons and changes nothing, while an infinite one becomes
// an end of the range.
SequencerViewRange sequencer_step_value_range(const synth::NodeSpec& module, std::uint32_t lane) {
  const double c = module.kind == NodeKind{NodeKind::StepSequencer{}} ? 12.0 : 1.0;
  SequencerViewRange range{-c, c};
  const std::uint32_t steps = sequencer_step_count(module.kind);
  for (std::uint32_t step = 0; step < steps; ++step) {
    const double value =
        sequencer_step_value(module, sequencer_step_parameter_key(module.kind, lane, step))
            .widened();
    if (value < range.min) range.min = value;
    if (value > range.max) range.max = value;
  }
  return range;
}

// The span is tested as well because two finite ends can overflow when subtracted, as with -1e308
// and 1e308.
bool sequencer_view_range_usable(const SequencerViewRange& range) noexcept {
  return std::isfinite(range.min) && std::isfinite(range.max) && range.min < range.max &&
         std::isfinite(range.max - range.min);
}

// Compares representations, not numbers: 0.0 and -0.0 differ, while a NaN equals another with the
// same bits.
bool same_parameter_bits(const synth::ParameterValue& a, const synth::ParameterValue& b) noexcept {
  if (a.domain() != b.domain()) return false;
  if (const auto* narrow = std::get_if<synth::ParameterValue::Binary32>(&a.number)) {
    return std::bit_cast<std::uint32_t>(narrow->value) ==
           std::bit_cast<std::uint32_t>(std::get<synth::ParameterValue::Binary32>(b.number).value);
  }
  return std::bit_cast<std::uint64_t>(std::get<synth::ParameterValue::Binary64>(a.number).value) ==
         std::bit_cast<std::uint64_t>(std::get<synth::ParameterValue::Binary64>(b.number).value);
}

// In the narrow domain the value is rounded to float, so 0.1 does not widen back to the same
// double.
synth::ParameterValue sequencer_value_in_domain(const synth::NodeSpec& module, double value) {
  if (module.parameters.domain() == synth::ParameterDomain::Binary64) {
    return synth::ParameterValue::binary64(value);
  }
  return synth::ParameterValue::binary32(static_cast<float>(value));
}

}  // namespace veltrane::workbench

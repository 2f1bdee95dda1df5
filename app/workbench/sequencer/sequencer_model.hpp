// What the step-sequencer editor works on: the step count and lanes of a
// step or control sequencer, the parameter that holds each step of a lane,
// the module's Length, the authored (or default) value of a step and the
// default view range of a lane. Pure reads of the module; nothing cached.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/kinds/parameter_value.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::workbench {

// The step sequencer's lane and the control sequencer's three lanes.
inline constexpr std::uint8_t kStepSequencerSteps = 32;
inline constexpr std::uint8_t kControlSequencerLanes = 3;

bool is_sequencer_kind(const synth::NodeKind& kind) noexcept;
bool is_control_sequencer(const synth::NodeKind& kind) noexcept;
// 32 for the step sequencer, the kind's count for the control sequencer, 0
// for any other kind.
std::uint32_t sequencer_step_count(const synth::NodeKind& kind) noexcept;
// 1 or 3; 0 for any other kind.
std::uint32_t sequencer_lane_count(const synth::NodeKind& kind) noexcept;

// The parameter of `step` in `lane` (lanes past the last read the last).
// A step past the count, or a kind that is no sequencer, is an internal
// error.
synth::ParameterId sequencer_step_parameter_key(const synth::NodeKind& kind, std::uint32_t lane,
                                                std::uint32_t step);
// The per-step rows of the control sequencer, and its module-wide keys.
synth::ParameterId sequencer_time_key(std::uint32_t step);
synth::ParameterId sequencer_gate_key(std::uint32_t step);
synth::ParameterId sequencer_mode_key(std::uint32_t step);
inline constexpr synth::ParameterId kSequencerRateKey =
    synth::ParameterId::fixed(synth::ParameterKind::Rate);
inline constexpr synth::ParameterId kSequencerLengthKey =
    synth::ParameterId::fixed(synth::ParameterKind::Length);
inline constexpr synth::ParameterId kSequencerGateKey =
    synth::ParameterId::fixed(synth::ParameterKind::Duty);
inline constexpr synth::ParameterId kSequencerDirectionKey =
    synth::ParameterId::fixed(synth::ParameterKind::Direction);
inline constexpr synth::ParameterId kSequencerTraversalKey =
    synth::ParameterId::fixed(synth::ParameterKind::LoopMode);

// The module's authored value of `key` in its stored domain, else the
// catalogue default in the module's domain. A key the kind has no entry for
// is an internal error.
synth::ParameterValue sequencer_step_value(const synth::NodeSpec& module, synth::ParameterId key);

// A value read as a count: truncated toward zero, negative and NaN 0,
// saturated at the largest 64-bit count.
std::uint64_t sequencer_count_from(double value) noexcept;
// The module's Length (key 71) as a count.
std::uint64_t sequencer_length(const synth::NodeSpec& module);

struct SequencerViewRange {
  double min = 0.0;
  double max = 0.0;
  friend bool operator==(const SequencerViewRange&, const SequencerViewRange&) = default;
};
// ±12 for the step sequencer and ±1 otherwise, widened to hold every step
// value of the lane (NaN values left out).
SequencerViewRange sequencer_step_value_range(const synth::NodeSpec& module, std::uint32_t lane);
// A range a bar can map through: finite bounds, minimum below maximum and a
// finite difference.
bool sequencer_view_range_usable(const SequencerViewRange& range) noexcept;

// Same domain and the same bits (so NaN equals itself and -0 is not 0).
bool same_parameter_bits(const synth::ParameterValue& a, const synth::ParameterValue& b) noexcept;
// `value` in the module's parameter domain (rounded to 32 bits there).
synth::ParameterValue sequencer_value_in_domain(const synth::NodeSpec& module, double value);

}  // namespace veltrane::workbench

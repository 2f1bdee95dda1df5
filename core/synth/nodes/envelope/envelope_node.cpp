#include "core/synth/nodes/envelope/envelope_node.hpp"

#include <cstring>

#include "core/base/bounds.hpp"
#include "core/base/internal_error_format.hpp"

namespace veltrane::synth {
namespace {

void require_values(std::span<const float> values, std::size_t count) {
  if (values.size() < count) {
    base::internal_error_format("envelope node parameter index {} out of range for length {}",
                                count - 1, values.size());
  }
}

AdsrConfig config_of(std::span<const float> values) noexcept {
  return AdsrConfig{values[0], values[1], values[2], values[3]};
}

}  // namespace

EnvelopeNodeState new_envelope_node_state(float sample_rate, std::span<const float> values,
                                          bool accurate) {
  require_values(values, 4);
  EnvelopeNodeState state{build_envelope_law(sample_rate, config_of(values), accurate)};
  std::memcpy(state.applied, values.data(), sizeof state.applied);
  return state;
}

void refresh_envelope_node_parameters(EnvelopeNodeState& state, std::span<const float> values) {
  require_values(values, 4);
  if (std::memcmp(state.applied, values.data(), sizeof state.applied) == 0) return;
  set_envelope_settings(state.adsr, config_of(values));
  std::memcpy(state.applied, values.data(), sizeof state.applied);
}

namespace {

[[gnu::always_inline]] inline float envelope_update_inline(EnvelopeNodeState& state, float gate,
                                                           std::span<const float> values,
                                                           bool changed) {
  require_values(values, 5);
  if (changed) refresh_envelope_node_parameters(state, values);
  const bool high = gate >= 0.5f;
  if (high && !state.gate_high) {
    envelope_enter_attack(state.adsr);
  } else if (!high && state.gate_high) {
    envelope_enter_release(state.adsr);
  }
  state.gate_high = high;
  return envelope_next(state.adsr) * values[4];
}

}  // namespace

float envelope_gate_edge_update(EnvelopeNodeState& state, float gate, std::span<const float> values,
                                bool changed) {
  return envelope_update_inline(state, gate, values, changed);
}

void envelope_gate_edge_update_lanes(std::span<const EnvelopeNodeLane> lanes) {
  for (const EnvelopeNodeLane& lane : lanes) {
    base::check_index(0, lane.inputs.size());
    *lane.output = envelope_update_inline(*lane.state, lane.inputs[0], lane.values, lane.changed);
  }
}

void reset_envelope_node(EnvelopeNodeState& state) noexcept {
  envelope_reset(state.adsr);
  state.gate_high = false;
}

void start_note_envelope_node(EnvelopeNodeState& state) noexcept {
  envelope_enter_attack(state.adsr);
  state.gate_high = true;
}

void copy_envelope_node(EnvelopeNodeState& destination, const EnvelopeNodeState& source) {
  copy_envelope_law(destination.adsr, source.adsr);
  destination.gate_high = source.gate_high;
  std::memcpy(destination.applied, source.applied, sizeof destination.applied);
}

}  // namespace veltrane::synth

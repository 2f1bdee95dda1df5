// The envelope node: the voice envelope law driven by a gate input, with the
// node's attack, decay, sustain and release controls applied when they change
// and its level control scaling the output.
#pragma once

#include <span>

#include "core/synth/nodes/envelope/envelope_law.hpp"

namespace veltrane::synth {

struct EnvelopeNodeState {
  VoiceEnvelopeLaw adsr;
  bool gate_high = false;
  // The attack, decay, sustain and release values last applied, compared bit
  // for bit so that an unchanged control costs no coefficient derivation.
  float applied[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Parameter values in catalogue order: attack, decay, sustain, release, level.
// `accurate` selects the binary64 law. The gate starts low.
EnvelopeNodeState new_envelope_node_state(float sample_rate, std::span<const float> values,
                                          bool accurate);

// Re-derives the law's coefficients when the first four values differ from
// the applied ones; level and stage stay.
void refresh_envelope_node_parameters(EnvelopeNodeState& state, std::span<const float> values);

// One sample: applies changed parameters first (when `changed`), then the
// gate's edges (rising: Attack from any stage; falling: Release unless Idle;
// a NaN gate reads low), and returns the law's next level times values[4].
float envelope_gate_edge_update(EnvelopeNodeState& state, float gate, std::span<const float> values,
                                bool changed);
// Several nodes' updates (distinct states) in one call, each lane's value
// into its `output`; the gate is the lane's first input.
struct EnvelopeNodeLane {
  EnvelopeNodeState* state = nullptr;
  std::span<const float> inputs;
  std::span<const float> values;
  float* output = nullptr;
  bool changed = false;
};
void envelope_gate_edge_update_lanes(std::span<const EnvelopeNodeLane> lanes);

// Voice reset: Idle at level 0, gate low.
void reset_envelope_node(EnvelopeNodeState& state) noexcept;
// A note start acting as the gate of a node whose gate input has no cable.
void start_note_envelope_node(EnvelopeNodeState& state) noexcept;
// Checkpoint copy between nodes of one program (same law form).
void copy_envelope_node(EnvelopeNodeState& destination, const EnvelopeNodeState& source);

}  // namespace veltrane::synth

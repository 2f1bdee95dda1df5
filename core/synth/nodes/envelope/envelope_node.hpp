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

// A group's envelope nodes side by side, each state field one lane-indexed
// array: `envelope_lanes_place` copies a state in, `envelope_lanes_store`
// copies the group's states back (nothing else may read or write them in
// between). A group of binary32 laws whose parameters do not change while
// it steps takes its gate edges, stage changes and levels in vector
// registers; any other steps each lane's own state. Each lane's value
// (unsanitised) goes to `value`, for the caller to store at `output`, with
// the bits `envelope_gate_edge_update` gives it alone.
inline constexpr std::size_t kEnvelopeGroupLanes = 16;
struct alignas(32) EnvelopeGroup {
  float level[kEnvelopeGroupLanes];
  float attack[kEnvelopeGroupLanes];
  float decay[kEnvelopeGroupLanes];
  float release[kEnvelopeGroupLanes];
  float sustain[kEnvelopeGroupLanes];
  float stage[kEnvelopeGroupLanes];      // the EnvelopeStage's value
  float gate_high[kEnvelopeGroupLanes];  // 1 or 0
  // Per sample: the gate input, the level control and the value.
  float gate[kEnvelopeGroupLanes];
  float scale[kEnvelopeGroupLanes];
  float value[kEnvelopeGroupLanes];
  EnvelopeNodeState* state[kEnvelopeGroupLanes];
  const float* inputs[kEnvelopeGroupLanes];
  const float* values[kEnvelopeGroupLanes];
  float* output[kEnvelopeGroupLanes];
  // Lane j's output at column_output[j] once the group takes columns.
  float* column_output = nullptr;
  bool changed[kEnvelopeGroupLanes];
  // Set when the group takes columns with controls that stay fixed: the
  // gate's column (the level control is set once).
  const float* columns = nullptr;
  bool packed = false;
  unsigned char width = 1;  // lanes per register, from the active vector level
};
// Lane 0 starts the group afresh; lanes are placed in order.
void envelope_lanes_place(EnvelopeGroup& group, std::size_t index, EnvelopeNodeState& state,
                          std::span<const float> inputs, std::span<const float> values,
                          float* output, bool changed);
void envelope_lanes_step(EnvelopeGroup& group, std::size_t count);
// A packed group takes its gate input and output in columns (lane j's at
// inputs[j] and outputs[j]) and returns true; any other keeps its spans.
// `fixed`: the lanes' controls stay as they are until the group is placed
// again.
bool envelope_lanes_columns(EnvelopeGroup& group, std::size_t count, const float* inputs,
                            float* outputs, bool fixed) noexcept;
void envelope_lanes_store(const EnvelopeGroup& group, std::size_t count) noexcept;

// Voice reset: Idle at level 0, gate low.
void reset_envelope_node(EnvelopeNodeState& state) noexcept;
// A note start acting as the gate of a node whose gate input has no cable.
void start_note_envelope_node(EnvelopeNodeState& state) noexcept;
// Checkpoint copy between nodes of one program (same law form).
void copy_envelope_node(EnvelopeNodeState& destination, const EnvelopeNodeState& source);

}  // namespace veltrane::synth

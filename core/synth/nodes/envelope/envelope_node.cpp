/*
 * Drives the voice envelope law from a gate input, either one node at a time or as a group of
 * lanes. A single update applies changed controls, then the gate's edge, then steps the law and
 * scales its value. A group is placed lane by lane from 0, may be switched to column inputs, is
 * stepped any number of times and is then stored back. While it is packed the group's arrays hold
 * the running state and the nodes are stale until the store; an unpacked group works on the nodes
 * directly.
 */
#include "core/synth/nodes/envelope/envelope_node.hpp"

#include <cstring>

#include "core/base/bounds.hpp"
#include "core/base/internal_error_format.hpp"
#include "core/synth/nodes/runtime/lanes/lane_vectors.hpp"

namespace veltrane::synth {
namespace {

// Callers run this before indexing the span, since the reads that follow are unchecked. The
// message names the highest index needed, so a count of 5 reports index 4.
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
  // The raw values are remembered beside the coefficients made from them, so that the first
  // refresh with the same controls does nothing.
  std::memcpy(state.applied, values.data(), sizeof state.applied);
  return state;
}

void refresh_envelope_node_parameters(EnvelopeNodeState& state, std::span<const float> values) {
  require_values(values, 4);
  // Comparing bytes lets a NaN control match itself, where a float comparison would derive the
  // coefficients again at each refresh. Going from +0 to -0 counts as a change and costs one
  // derivation.
  if (std::memcmp(state.applied, values.data(), sizeof state.applied) == 0) return;
  set_envelope_settings(state.adsr, config_of(values));
  std::memcpy(state.applied, values.data(), sizeof state.applied);
}

namespace {

[[gnu::always_inline]] inline float envelope_update_inline(EnvelopeNodeState& state, float gate,
                                                           std::span<const float> values,
                                                           bool changed) {
  require_values(values, 5);
  // Controls come before the gate so that a note starting in this sample already uses its new
  // attack.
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

namespace {

// `envelope_update_inline`'s gate edges and `adsr_envelope_step` for
// `kWidth<V>` lanes: each lane's step towards its stage's target, then its
// stage's end, by selects.
template <class V>
[[gnu::always_inline]] inline void envelope_group_run(EnvelopeGroup& group,
                                                      std::size_t count) noexcept {
  using namespace lanes;
  const V zero = splat<V>(0.0f);
  const V one = splat<V>(1.0f);
  const V idle = splat<V>(static_cast<float>(EnvelopeStage::Idle));
  const V attack = splat<V>(static_cast<float>(EnvelopeStage::Attack));
  const V decay = splat<V>(static_cast<float>(EnvelopeStage::Decay));
  const V sustain_stage = splat<V>(static_cast<float>(EnvelopeStage::Sustain));
  const V release = splat<V>(static_cast<float>(EnvelopeStage::Release));
  // The loop advances by whole registers and may run past `count`: 5 lanes at width 8 also compute
  // lanes 5 to 7. The arrays have room for that, and the store writes back `count` lanes.
  for (std::size_t j = 0; j < count; j += kWidth<V>) {
    const auto high = load<V>(group.gate + j) >= splat<V>(0.5f);
    const auto was_high = load<V>(group.gate_high + j) != zero;
    V stage = load<V>(group.stage + j);
    stage = select<V>(high && !was_high, attack, stage);
    stage = select<V>(!high && was_high && stage != idle, release, stage);
    store(group.gate_high + j, select<V>(high, one, zero));
    // The masks are taken after the gate edges, so an edge acts in this sample, and before the end
    // tests, so a lane moves through one stage end per sample, as the single step does.
    const auto in_attack = stage == attack;
    const auto in_decay = stage == decay;
    const auto in_sustain = stage == sustain_stage;
    const auto in_release = stage == release;
    const V sustain = load<V>(group.sustain + j);
    const V target = select<V>(in_attack, splat<V>(1.3f),
                               select<V>(in_decay, sustain - splat<V>(0.001f),
                                         select<V>(in_sustain, sustain, splat<V>(-0.0001f))));
    // Sustain shares the decay coefficient, as in `adsr_envelope_step`. Idle lanes load it too,
    // but their level is kept below.
    const V coefficient =
        select<V>(in_attack, load<V>(group.attack + j),
                  select<V>(in_release, load<V>(group.release + j), load<V>(group.decay + j)));
    const V before = load<V>(group.level + j);
    V level = select<V>(stage == idle, before, before + (target - before) * coefficient);
    const auto attack_ends = in_attack && level >= one;
    const auto release_ends = in_release && level <= splat<V>(0.0001f);
    level = select<V>(attack_ends, one, select<V>(release_ends, zero, level));
    stage = select<V>(attack_ends, decay, stage);
    // `in_decay` dates from before the attack test, so a lane that has just reached 1 stays in
    // Decay for this sample even with sustain at 1.
    stage = select<V>(in_decay && sustain >= level, sustain_stage, stage);
    stage = select<V>(release_ends, idle, stage);
    store(group.level + j, level);
    store(group.stage + j, stage);
    const V clamped = select<V>(level < zero, zero, select<V>(one < level, one, level));
    store(group.value + j, clamped * load<V>(group.scale + j));
  }
}

void envelope_group_run_one(EnvelopeGroup& group, std::size_t count) noexcept {
  envelope_group_run<float>(group, count);
}
void envelope_group_run_sse(EnvelopeGroup& group, std::size_t count) noexcept {
  envelope_group_run<lanes::LanesX4>(group, count);
}
// Called only where the level says AVX2.
[[gnu::target("avx2")]] void envelope_group_run_avx2(EnvelopeGroup& group,
                                                     std::size_t count) noexcept {
  envelope_group_run<lanes::LanesX8>(group, count);
}

}  // namespace

void envelope_lanes_place(EnvelopeGroup& group, std::size_t index, EnvelopeNodeState& state,
                          std::span<const float> inputs, std::span<const float> values,
                          float* output, bool changed) {
  base::check_index(0, inputs.size());
  require_values(values, 5);
  base::check_index(index, kEnvelopeGroupLanes);
  const AdsrEnvelope* law = std::get_if<AdsrEnvelope>(&state.adsr.form);
  // The vector loop knows the binary32 law and reads coefficients copied here, so a binary64 law
  // or a pending control change rules it out.
  const bool packs = law != nullptr && !changed;
  if (index == 0) {
    group.packed = packs;
    group.width = static_cast<unsigned char>(lanes::active_lane_width());
    group.columns = nullptr;
    group.column_output = nullptr;
  } else {
    // One lane that does not fit unpacks the whole group. Later lanes cannot set the flag again.
    group.packed = group.packed && packs;
  }
  group.state[index] = &state;
  group.inputs[index] = inputs.data();
  group.values[index] = values.data();
  group.output[index] = output;
  group.changed[index] = changed;
  group.gate_high[index] = state.gate_high ? 1.0f : 0.0f;
  if (law != nullptr) {
    group.level[index] = law->level;
    group.attack[index] = law->attack;
    group.decay[index] = law->decay;
    group.release[index] = law->release;
    group.sustain[index] = law->settings.sustain;
    group.stage[index] = static_cast<float>(law->stage);
  }
}

void envelope_lanes_step(EnvelopeGroup& group, std::size_t count) {
  // Each lane steps its own node here, including any control change, so the copied columns go
  // unused.
  if (!group.packed) {
    for (std::size_t j = 0; j < count; ++j) {
      group.value[j] =
          envelope_update_inline(*group.state[j], group.inputs[j][0],
                                 std::span<const float>(group.values[j], 5), group.changed[j]);
    }
    return;
  }
  // With fixed controls the scale column was filled when the columns were taken, so the gate is
  // the one value to fetch.
  if (group.columns != nullptr) {
    for (std::size_t j = 0; j < count; ++j) group.gate[j] = group.columns[j];
  } else {
    for (std::size_t j = 0; j < count; ++j) {
      group.gate[j] = group.inputs[j][0];
      group.scale[j] = group.values[j][4];
    }
  }
  switch (static_cast<lanes::LaneWidth>(group.width)) {
    case lanes::LaneWidth::Eight:
      envelope_group_run_avx2(group, count);
      break;
    case lanes::LaneWidth::Four:
      envelope_group_run_sse(group, count);
      break;
    case lanes::LaneWidth::One:
    default:
      envelope_group_run_one(group, count);
      break;
  }
}

bool envelope_lanes_columns(EnvelopeGroup& group, std::size_t count, const float* inputs,
                            float* outputs, bool fixed) noexcept {
  // An unpacked group reads its gate through the spans it was placed with, so the caller has to go
  // on filling those.
  if (!group.packed) return false;
  lanes::point_lanes_at_columns(group, count, inputs, outputs);
  if (!fixed) return true;
  group.columns = inputs;
  for (std::size_t j = 0; j < count; ++j) group.scale[j] = group.values[j][4];
  return true;
}

void envelope_lanes_store(const EnvelopeGroup& group, std::size_t count) noexcept {
  // An unpacked group has already changed the nodes in place, and copying the columns over them
  // would undo its steps.
  if (!group.packed) return;
  for (std::size_t j = 0; j < count; ++j) {
    EnvelopeNodeState& state = *group.state[j];
    AdsrEnvelope& law = *std::get_if<AdsrEnvelope>(&state.adsr.form);
    law.level = group.level[j];
    law.stage = static_cast<EnvelopeStage>(static_cast<int>(group.stage[j]));
    state.gate_high = group.gate_high[j] != 0.0f;
  }
}

void reset_envelope_node(EnvelopeNodeState& state) noexcept {
  envelope_reset(state.adsr);
  state.gate_high = false;
}

void start_note_envelope_node(EnvelopeNodeState& state) noexcept {
  envelope_enter_attack(state.adsr);
  // Latching the gate high keeps a high gate in the next sample from counting as a second rising
  // edge, and makes a low one count as the falling edge that releases the note.
  state.gate_high = true;
}

void copy_envelope_node(EnvelopeNodeState& destination, const EnvelopeNodeState& source) {
  // The form check inside comes first. The applied values travel with the coefficients, so the
  // next refresh compares against what the copied law was built from.
  copy_envelope_law(destination.adsr, source.adsr);
  destination.gate_high = source.gate_high;
  std::memcpy(destination.applied, source.applied, sizeof destination.applied);
}

}  // namespace veltrane::synth

// The saw -> ladder -> output voice written out by hand: the oscillator's
// PolyBLEP kernel, the ladder kernel and the voice envelope law called
// directly, with the voice's frame arithmetic around them (tempered pitch,
// output sanitising, velocity curve, gain). It is the reference the voice
// benchmark measures the modular voice against, and the test that the
// modular voice renders the fixture sample for sample the same.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/nodes/envelope/envelope_law.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/patch/voicing.hpp"

namespace veltrane::synth::test {

// Catalogue defaults of a node kind, in catalogue order.
inline std::vector<float> default_controls(const NodeKind& kind) {
  std::vector<float> values;
  for (const ParameterDescriptor& descriptor : parameter_catalog_for_node(kind)) {
    values.push_back(descriptor.default_value);
  }
  return values;
}

struct DirectVoice {
  OscillatorState oscillator;
  LadderFilterState ladder;
  VoiceEnvelopeLaw envelope;
  std::vector<float> oscillator_controls;
  std::vector<float> ladder_controls;
  float frequency = 0.0f;
  float note = 69.0f;
  float velocity_scale = 1.0f;
  float gain = 1.0f;
};

// A voice started on `key` at `velocity` (both in range), its ladder's
// saturation set to `saturation`.
inline DirectVoice direct_voice_start(float rate, const VoiceConfig& voice, std::uint8_t key,
                                      float velocity, float saturation) {
  NodeKind saw = default_node_kind(NodeKindTag::Oscillator);
  saw.payload = NodeKind::Oscillator{Waveform::Saw};
  NodeKind ladder = default_node_kind(NodeKindTag::LadderFilter);
  ladder.payload = NodeKind::LadderFilter{LadderMode::Lowpass};

  DirectVoice direct{
      .oscillator = {},
      .ladder = ladder_filter_new(rate, LadderMode::Lowpass),
      .envelope = build_envelope_law(rate, voice.envelope, false),
      .oscillator_controls = default_controls(saw),
      .ladder_controls = default_controls(ladder),
  };
  const double start = direct.oscillator_controls[kOscillatorStartPhase];
  direct.oscillator = oscillator_construct(rate, Waveform::Saw, OscillatorVariant::Original, start);
  oscillator_note_on(direct.oscillator, start,
                     direct.oscillator_controls[kOscillatorRestartOnNote]);
  direct.ladder_controls[4] = saturation;
  direct.note = static_cast<float>(key);
  direct.frequency = 440.0f * std::exp2((direct.note - 69.0f) / 12.0f);
  const float amount = voice.velocity_amount;
  direct.velocity_scale = amount * (velocity * velocity - 1.0f) + 1.0f;
  direct.gain = voice.gain;
  envelope_enter_attack(direct.envelope);
  return direct;
}

// One output frame; left and right are equal.
inline float direct_voice_next(DirectVoice& voice) {
  const std::array<float, 4> oscillator_inputs{voice.frequency, 0.0f, 0.0f, 0.0f};
  const float saw = sanitize_node_output(
      oscillator_step(voice.oscillator, oscillator_inputs, voice.oscillator_controls));
  const std::array<float, kLadderFilterInputs> ladder_inputs{saw, 0.0f, 0.0f, 0.0f};
  std::array<float, kLadderFilterOutputs> ladder_outputs{};
  ladder_filter_step(voice.ladder, voice.ladder_controls, ladder_inputs, voice.note,
                     ladder_outputs);
  const float out = sanitize_node_output(ladder_outputs[0]);
  const float e = envelope_next(voice.envelope);
  const float amplitude = voice.gain * e * voice.velocity_scale;
  return out * amplitude * 1.0f;
}

}  // namespace veltrane::synth::test

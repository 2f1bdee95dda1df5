// The saw -> ladder -> output fixture and small edits of it: complete
// patches for the modular host tests and the voice benchmark.
#pragma once

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/synth/patch/patch.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth::test {

// Saw oscillator 1 -> lowpass ladder 2 (catalogue defaults) -> output 0,
// with an ADSR voice envelope, binary32 signals, no oversampling.
inline Patch fixture_patch() {
  Patch patch = minimal_patch(kNormalisedSchemaVersion);
  patch.name = "Saw ladder";
  NodeSpec saw = node_of(1, NodeKindTag::Oscillator);
  saw.kind.payload = NodeKind::Oscillator{Waveform::Saw};
  NodeSpec ladder = node_of(2, NodeKindTag::LadderFilter);
  ladder.kind.payload = NodeKind::LadderFilter{LadderMode::Lowpass};
  patch.nodes.push_back(std::move(saw));
  patch.nodes.push_back(std::move(ladder));
  patch.cables = {cable(1, 0, 2, 0), cable(2, 0, 0, 0)};
  patch.voice.envelope = AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f};
  patch.voice.velocity_amount = 1.0f;
  patch.voice.gain = 0.5f;
  patch.voice_envelope_law = RecurrenceLaw::LegacyF32;
  patch.quality = RenderQuality::X1;
  return patch;
}

// The fixture with a macro (id 3) on the ladder's cutoff.
inline Patch fixture_with_macro() {
  Patch patch = fixture_patch();
  patch.macros = {MacroSpec{
      3,
      "Cutoff",
      MappingValue::binary32(0.25f),
      {MacroRoute{{2, ParameterId::fixed(ParameterKind::Cutoff)}, MappingValue::binary32(1000.0f)},
       MacroRoute{{2, ParameterId::fixed(ParameterKind::Cutoff)},
                  MappingValue::binary32(500.0f)}}}};
  return patch;
}

// The fixture tuned by a key table that leaves key 61 unmapped.
inline Patch fixture_with_unmapped_key() {
  Patch patch = fixture_patch();
  TuningSpec::KeyFrequencies table;
  table.name = "Gap";
  for (int key = 0; key < 128; ++key) {
    table.frequencies_hz.push_back(
        key == 61 ? std::nullopt : std::optional<double>(440.0 * std::exp2((key - 69) / 12.0)));
  }
  patch.tuning.payload = std::move(table);
  return patch;
}

inline Patch monophonic_fixture() {
  Patch patch = fixture_patch();
  patch.play_mode.mode = PlayMode::Monophonic{};
  return patch;
}

}  // namespace veltrane::synth::test

// Patches for the compiled-program tests: a small playable voice, the
// largest graph a patch may hold, late sources that need transport timing,
// and an order shuffle that must not change what compiles.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/synth/patch/patch.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth::test {

inline MacroSpec macro_of(MacroId id, std::string name, float value,
                          std::vector<MacroRoute> routes) {
  return MacroSpec{id, std::move(name), MappingValue::binary32(value), std::move(routes)};
}

inline MacroRoute route_to(NodeId node, ParameterKind key, float depth) {
  return MacroRoute{{node, ParameterId::fixed(key)}, MappingValue::binary32(depth)};
}

// Oscillator 1 -> filter 2 -> vca 3 -> output 0, an envelope 4 on the vca's
// control, an LFO 5 on the filter cutoff, and one macro.
inline Patch voice_patch() {
  Patch patch = minimal_patch();
  patch.name = "Voice";
  patch.nodes.push_back(
      with_value(node_of(1, NodeKindTag::Oscillator), ParameterKind::Level, 0.5f));
  patch.nodes.push_back(node_of(2, NodeKindTag::Filter));
  patch.nodes.push_back(node_of(3, NodeKindTag::Vca));
  patch.nodes.push_back(node_of(4, NodeKindTag::Envelope));
  patch.nodes.push_back(node_of(5, NodeKindTag::Lfo));
  patch.cables = {cable(1, 0, 2, 0), cable(2, 0, 3, 0), cable(4, 0, 3, 1), cable(3, 0, 0, 0),
                  cable(3, 0, 0, 1)};
  patch.modulations = {modulation(5, 0, 2, ParameterKind::Cutoff, 0.25f)};
  patch.macros = {macro_of(
      7, "Bright", 0.5f,
      {route_to(2, ParameterKind::Cutoff, 0.5f), route_to(1, ParameterKind::Level, -0.25f)})};
  return patch;
}

inline constexpr ParameterKind kMixerGains[] = {ParameterKind::Gain1, ParameterKind::Gain2,
                                                ParameterKind::Gain3, ParameterKind::Gain4};

// 128 nodes, 512 cables, 2048 parameter modulations and 8 macros with 512
// routes: output 0 and mixers 1..127, every cable and modulation running
// from a lower to a higher id.
inline Patch maximal_patch() {
  Patch patch = minimal_patch();
  patch.name = "Maximal";
  for (NodeId id = 1; id < 128; ++id) patch.nodes.push_back(node_of(id, NodeKindTag::Mixer));
  patch.cables.push_back(cable(127, 0, 0, 0));
  for (std::uint32_t k = 0; patch.cables.size() < 512; ++k) {
    const NodeId to = 2 + k % 126;
    const NodeId from = 1 + k % (to - 1);
    patch.cables.push_back(cable(from, 0, to, static_cast<std::uint8_t>(k / 126 % 4),
                                 1.0f + static_cast<float>(k % 5) / 8.0f));
  }
  for (std::uint32_t k = 0; k < 2048; ++k) {
    const NodeId target = 2 + k % 126;
    const NodeId from = 1 + (k / 7) % (target - 1);
    patch.modulations.push_back(
        modulation(from, 0, target, kMixerGains[k / 126 % 4], static_cast<float>(k % 3) / 4.0f));
  }
  for (MacroId id = 0; id < 8; ++id) {
    std::vector<MacroRoute> routes;
    for (std::uint32_t r = 0; r < 64; ++r) {
      routes.push_back(route_to(1 + (id * 64 + r) % 127, kMixerGains[r % 4],
                                static_cast<float>(r % 9) / 16.0f - 0.25f));
    }
    patch.macros.push_back(macro_of(id, "Macro " + std::to_string(id), 0.25f, routes));
  }
  return patch;
}

inline NodeSpec reconstructed_fm(NodeId id) {
  NodeSpec node = node_of(id, NodeKindTag::FmOperator);
  node.phase_source_law = PhaseSourceLaw::Reconstructed20;
  return node;
}

inline NodeSpec moment_wavetable(NodeId id, WavetableId bank) {
  NodeSpec node = node_of(id, NodeKindTag::Wavetable);
  node.kind.payload = NodeKind::Wavetable{bank};
  node.phase_source_law = PhaseSourceLaw::Moment20;
  return node;
}

// One 256-sample sine frame.
inline WavetableSpec sine_wavetable(WavetableId id) {
  std::vector<float> frame(256);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] =
        static_cast<float>(std::sin(2.0 * 3.141592653589793 * static_cast<double>(i) / 256.0));
  }
  return WavetableSpec{id, {frame}};
}

// A reconstructed fm operator 1 and an oscillator 2 mixed in 3, feeding the
// output: the oscillator's connection is delayed by 56 frames.
inline Patch late_fm_patch() {
  Patch patch = minimal_patch(kNewestSchemaVersion);
  patch.name = "Late";
  patch.nodes.push_back(reconstructed_fm(1));
  patch.nodes.push_back(node_of(2, NodeKindTag::Oscillator));
  patch.nodes.push_back(node_of(3, NodeKindTag::Mixer));
  patch.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 0, 0)};
  return patch;
}

// The same patch with its nodes, cables, modulations, macros and routes in
// another document order.
inline Patch shuffled(Patch patch, unsigned seed) {
  std::mt19937 random(seed);
  std::shuffle(patch.nodes.begin(), patch.nodes.end(), random);
  std::shuffle(patch.cables.begin(), patch.cables.end(), random);
  std::shuffle(patch.modulations.begin(), patch.modulations.end(), random);
  std::shuffle(patch.macros.begin(), patch.macros.end(), random);
  for (MacroSpec& macro : patch.macros)
    std::shuffle(macro.routes.begin(), macro.routes.end(), random);
  return patch;
}

}  // namespace veltrane::synth::test

// Patches that hold the node kinds: one kind alone before the output (with
// the assets it reads), and one program holding every processor kind its
// signal domain allows.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/patch/patch.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth::test {

inline constexpr WavetableId kEveryKindWavetable = 3;
inline constexpr SpectrumId kEveryKindSpectrum = 4;
inline constexpr SampleId kEveryKindSample = 5;

// A two-frame wavetable, a two-frame spectrum and a stereo sample, under
// the ids above.
inline void add_every_kind_assets(Patch& patch) {
  std::vector<float> sine(256), saw(256);
  for (std::size_t i = 0; i < sine.size(); ++i) {
    const double x = static_cast<double>(i) / 256.0;
    sine[i] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * x));
    saw[i] = static_cast<float>(2.0 * x - 1.0);
  }
  patch.wavetables.push_back(WavetableSpec{kEveryKindWavetable, {sine, saw}});
  patch.spectra.push_back(SpectrumSpec{
      kEveryKindSpectrum,
      {{{1.0f, 0.5f, 0.0f}, {2.0f, 0.25f, 0.5f}}, {{1.0f, 0.4f, 0.1f}, {3.0f, 0.2f, 0.0f}}}});
  SampleSpec sample{kEveryKindSample, 44100, 440.0f, 2, {}, SampleEdge::Periodic, {}};
  for (std::size_t i = 0; i < 2 * 4410; ++i) {
    sample.pcm.push_back(0.5f * static_cast<float>(std::sin(0.0627 * static_cast<double>(i))));
  }
  patch.samples.push_back(std::move(sample));
}

// The kind with small counts, reading the assets above.
inline NodeSpec every_kind_node(NodeId id, NodeKindTag tag) {
  NodeSpec node = node_of(id, tag);
  using K = NodeKind;
  switch (tag) {
    case NodeKindTag::CombResonator:
      node.kind.payload = K::CombResonator{40, CombMode::Feedback};
      break;
    case NodeKindTag::Unison:
      node.kind.payload = K::Unison{Waveform::Saw, 3};
      break;
    case NodeKindTag::Additive:
      node.kind.payload = K::Additive{4};
      break;
    case NodeKindTag::Wavetable:
      node.kind.payload = K::Wavetable{kEveryKindWavetable};
      break;
    case NodeKindTag::ColoredNoise:
      node.kind.payload = K::ColoredNoise{3};
      break;
    case NodeKindTag::PhysicalNoise:
      node.kind.payload = K::PhysicalNoise{3};
      break;
    case NodeKindTag::SampleHoldBank:
      node.kind.payload = K::SampleHoldBank{2};
      break;
    case NodeKindTag::TriggerDelay:
      node.kind.payload = K::TriggerDelay{2};
      break;
    case NodeKindTag::SequentialSwitch:
      node.kind.payload = K::SequentialSwitch{3};
      break;
    case NodeKindTag::ControlSequencer:
      node.kind.payload = K::ControlSequencer{4};
      break;
    case NodeKindTag::FunctionGenerator:
      node.kind.payload = K::FunctionGenerator{3, FunctionGeneratorMode::Gated};
      break;
    case NodeKindTag::SpectralMorph:
      node.kind.payload = K::SpectralMorph{2, kEveryKindSpectrum, SpectralInterpolation::Polar};
      break;
    case NodeKindTag::SamplePlayer:
      node.kind.payload = K::SamplePlayer{kEveryKindSample};
      break;
    case NodeKindTag::Granular:
      node.kind.payload = K::Granular{kEveryKindSample, 4};
      break;
    default:
      break;
  }
  return node;
}

inline bool has_outputs(const NodeSpec& node) { return !node_output_ports(node.kind).empty(); }
inline bool has_inputs(const NodeSpec& node) { return !node_input_ports(node.kind).empty(); }

// Node 1 of kind `tag` (with its assets) feeding the output; the output
// kind is the output alone. Binary64 signals when `wide`.
inline Patch single_kind_patch(NodeKindTag tag, bool wide) {
  Patch patch = minimal_patch(kNewestSchemaVersion);
  patch.name = std::string(node_kind_tag_name(tag));
  add_every_kind_assets(patch);
  if (wide) make_fully_binary64(patch);
  if (tag == NodeKindTag::Output) return patch;
  patch.nodes.push_back(every_kind_node(1, tag));
  if (has_outputs(patch.nodes.back())) patch.cables = {cable(1, 0, 0, 0)};
  return patch;
}

// Every node kind once, and in binary64 signals also the binary64 numerics
// of the FM operator, both resonant filters, the function generator and
// the oscillator. Oscillator 1 feeds the first input of every node that has
// one; every node's first output reaches the output's left input, a
// hundredth of it. With `timed` the sync oscillator takes the cubic sync
// filter, whose frame of transport delays the other cables into the output.
inline Patch every_kind_program(bool wide, bool mono, bool timed) {
  Patch patch = minimal_patch(kNewestSchemaVersion);
  patch.name = "Every kind";
  add_every_kind_assets(patch);
  if (wide) make_fully_binary64(patch);
  if (mono) {
    MonoConfig config;
    config.glide.law = Glide::Linear{600.0f, 600.0f};
    patch.play_mode.mode = PlayMode::Monophonic{config};
  }
  NodeSpec oscillator = every_kind_node(1, NodeKindTag::Oscillator);
  oscillator.kind.payload = NodeKind::Oscillator{Waveform::Saw};
  patch.nodes.push_back(oscillator);
  NodeId next = 2;
  for (std::size_t k = 0; k < kNodeKindCount; ++k) {
    const auto tag = static_cast<NodeKindTag>(k);
    if (tag == NodeKindTag::Output || tag == NodeKindTag::Oscillator) continue;
    NodeSpec node = every_kind_node(next++, tag);
    if (tag == NodeKindTag::SyncOscillator && timed) node.sync_filter = SyncFilter::Cubic;
    patch.nodes.push_back(std::move(node));
  }
  if (wide) {
    NodeSpec fm = every_kind_node(next++, NodeKindTag::FmOperator);
    fm.fm_numerics = NodeNumerics::Binary64;
    NodeSpec svf = every_kind_node(next++, NodeKindTag::StateVariableFilter);
    svf.filter_numerics = NodeNumerics::Binary64;
    NodeSpec ladder = every_kind_node(next++, NodeKindTag::LadderFilter);
    ladder.filter_numerics = NodeNumerics::Binary64;
    NodeSpec function = every_kind_node(next++, NodeKindTag::FunctionGenerator);
    function.function_numerics = NodeNumerics::Binary64;
    NodeSpec native = every_kind_node(next++, NodeKindTag::Oscillator);
    native.kind.payload = NodeKind::Oscillator{Waveform::Pulse};
    native.oscillator_precision = NodeNumerics::Binary64;
    native.oscillator_phase_law = RecurrenceLaw::Accurate;
    native.oscillator_tuning_law = NumericPrecision::Binary64;
    for (NodeSpec* node : {&fm, &svf, &ladder, &function, &native})
      patch.nodes.push_back(std::move(*node));
  }
  for (const NodeSpec& node : patch.nodes) {
    if (node.id == 0) continue;
    if (node.id != 1 && has_inputs(node)) patch.cables.push_back(cable(1, 0, node.id, 0));
    if (has_outputs(node)) patch.cables.push_back(cable(node.id, 0, 0, 0, 0.01f));
  }
  return patch;
}

}  // namespace veltrane::synth::test

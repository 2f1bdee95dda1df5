// Patches and effect documents that differ from a base sound by a chosen
// amount, and a control graph over a real engine whose audio side the test
// renders block by block: the engine's own schedule channel, track
// replacement mailbox with its returns, effect hand-off and identity table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/fx/graph/effects_setup.hpp"
#include "core/sound/live/live_value_changes.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/output/output_builds.hpp"
#include "core/synth/engine/output/prepared_output.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/preset_edits.hpp"
#include "engine/session/control_graph.hpp"

namespace veltrane::engine::test {

using synth::presets::key;
using PK = synth::ParameterKind;

// The warm poly with an additive first oscillator: 128 partial values to
// change.
inline synth::Patch partial_patch() {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  synth::presets::replace_node(
      patch, synth::presets::preset_node(1, synth::NodeKind{synth::NodeKind::Additive{64}},
                                         {{key(PK::Level), 0.4f}}));
  return patch;
}

// `values` partial values moved from the base.
inline synth::Patch partial_patch_with_changes(std::size_t values) {
  synth::Patch patch = partial_patch();
  synth::NodeSpec& node = synth::presets::node_with_id(patch, 1);
  for (std::size_t i = 0; i < values; ++i) {
    const auto index = static_cast<std::uint8_t>(i % 64);
    const PK family = i < 64 ? PK::PartialLevel : PK::PartialRatio;
    synth::presets::set_values(node,
                               {{key(family, index), 0.25f + 0.001f * static_cast<float>(i)}});
  }
  return patch;
}

// The warm poly with its filter's cutoff set.
inline synth::Patch cutoff_patch(float cutoff) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  synth::presets::set_values(synth::presets::node_with_id(patch, 4), {{key(PK::Cutoff), cutoff}});
  return patch;
}

// The envelope's cable to the filter scaled differently: the running
// program is rebound.
inline synth::Patch rebound_patch() {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  for (synth::Cable& cable : patch.cables) {
    if (cable.from.node == 5) cable.scale = synth::MappingValue::binary32(45.0f);
  }
  return patch;
}

// A new LFO on the cutoff: a fresh program for new notes.
inline synth::Patch added_node_patch() {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  patch.nodes.push_back(synth::presets::preset_node(
      7, synth::NodeKind{synth::NodeKind::Lfo{synth::LfoShape::Sine}}, {{key(PK::Rate), 3.0f}}));
  patch.modulations.push_back(synth::presets::preset_modulation(7, 0, 4, key(PK::Cutoff), 900.0f));
  return patch;
}

inline synth::SharedProgram compile_or_throw(const synth::Patch& patch) {
  auto program = synth::compile_patch(patch);
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  return std::move(*program);
}

inline std::size_t value_update_count(const synth::SharedProgram& from,
                                      const synth::SharedProgram& to) {
  const sound::LivePatchChange change = sound::plan_live_patch_change(from, to);
  const auto* values = std::get_if<sound::LivePatchChange::ValueUpdates>(&change.change);
  return values == nullptr ? static_cast<std::size_t>(-1) : values->updates.size();
}

// A chain of `nodes` gain stages after the input; `shift` moves every level
// and pan.
inline fx::EffectDocument gain_chain(std::uint32_t nodes, double shift) {
  fx::EffectDocument doc;
  doc.schema_version = 18;
  doc.nodes.push_back({0, fx::effect_kind(fx::EffectKindId::Input), {}, {}});
  for (std::uint32_t n = 1; n <= nodes; ++n) {
    doc.nodes.push_back(
        {n,
         fx::effect_kind(fx::EffectKindId::Gain),
         {{fx::EffectParameterId::Level, 0.9 - shift}, {fx::EffectParameterId::Pan, shift}},
         {{n - 1, 1.0}}});
  }
  doc.output = nodes;
  return doc;
}

// A chain of `nodes` compressors, five of whose values move with `shift`.
inline fx::EffectDocument compressor_chain(std::uint32_t nodes, double shift) {
  using P = fx::EffectParameterId;
  fx::EffectDocument doc;
  doc.schema_version = 18;
  doc.nodes.push_back({0, fx::effect_kind(fx::EffectKindId::Input), {}, {}});
  for (std::uint32_t n = 1; n <= nodes; ++n) {
    doc.nodes.push_back({n,
                         fx::effect_kind(fx::EffectKindId::Compressor),
                         {{P::ThresholdDb, -20.0 - shift},
                          {P::Ratio, 4.0 + shift},
                          {P::AttackMs, 10.0 + shift},
                          {P::ReleaseMs, 120.0 + shift},
                          {P::KneeDb, 6.0 + shift}},
                         {{n - 1, 1.0}}});
  }
  doc.output = nodes;
  return doc;
}

// An engine playing `program` on `tracks` tracks with `effects` on its
// master, as a native session builds it, without a device.
struct LiveGraphRig {
  std::optional<synth::PreparedOutput> output;
  std::optional<ControlGraph> graph;
  std::vector<float> left = std::vector<float>(256);
  std::vector<float> right = std::vector<float>(256);

  // One block on the audio side.
  void render() { output->source->render(left, right); }
};

inline ControlGraphSound graph_sound(std::uint64_t design, synth::SharedProgram patch,
                                     fx::EffectDocument effects) {
  ControlGraphSound sound;
  sound.effects = std::move(effects);
  sound.patch = std::move(patch);
  sound.design = design;
  sound.generation = design * 10;
  return sound;
}

inline void open_live_graph(LiveGraphRig& rig, const synth::SharedProgram& program,
                            std::size_t tracks, const fx::EffectDocument& effects,
                            std::uint64_t tail_capacity = 0) {
  // A group takes one mailbox slot per member: one per track at least.
  if (tail_capacity == 0) tail_capacity = tracks;
  synth::EngineSpec spec;
  for (std::size_t t = 0; t < tracks; ++t) {
    synth::TrackSpec track;
    track.instrument.instrument =
        synth::InstrumentSpec{synth::ModularInstrumentSpec{program.clone()}, 0};
    spec.tracks.push_back(std::move(track));
  }
  synth::OutputConfiguration configuration;
  configuration.replacement = synth::ReplacementSetup{tail_capacity, 64.0f};
  configuration.effect_handoff = true;
  configuration.command_capacity = 1024;
  configuration.effects = fx::effects_setup_from_master_document(effects);
  auto engine = synth::build_output_engine(configuration, 48000.0f, std::move(spec));
  ASSERT_TRUE(engine.has_value()) << engine.error();
  auto output = synth::build_prepared_output(std::move(*engine), std::nullopt, 48000, configuration,
                                             false, 0);
  ASSERT_TRUE(output.has_value()) << output.error().text();
  rig.output.emplace(std::move(*output));
  synth::OutputControl& control = rig.output->control;
  ASSERT_NE(control.replacement, nullptr);
  ASSERT_TRUE(control.effect_handoff.has_value());
  std::vector<std::uint64_t> track_ids;
  for (std::size_t t = 0; t < tracks; ++t) track_ids.push_back(t);
  rig.graph.emplace(with_effect_channel(
      new_control_graph(control.schedule,
                        ControlGraphEngineHandles{*control.replacement, control.telemetry},
                        graph_sound(1, program.clone(), effects), std::move(track_ids), 48000.0f),
      *control.effect_handoff));
}

}  // namespace veltrane::engine::test

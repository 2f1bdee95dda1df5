// Small documents for the binding, registry and preview tests: the
// one-node patch of the codec tests with filter nodes and macros added, and
// an output effect document with one gain node.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/fx/graph/effect_document.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "state_texts.hpp"

namespace veltrane::synth_host::testing {

// If the text can't be read, the test is marked failed and an empty patch is returned, so later
// failures in the same test may only follow from that.
inline synth::Patch base_patch() {
  auto state = host_state_read_json(minimal_state_text());
  if (!state) ADD_FAILURE() << host_error_text(state.error());
  return state ? state->patch : synth::Patch{};
}

inline synth::NodeSpec filter_node(synth::NodeId id) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = synth::NodeKind{synth::NodeKind::Filter{}};
  return node;
}

// The patch is taken by value, so a caller's patch passed by name stays unchanged. Filters go to
// the end in the given order, and identities aren't checked for clashes.
inline synth::Patch with_filters(synth::Patch patch, std::initializer_list<synth::NodeId> ids) {
  for (const synth::NodeId id : ids) patch.nodes.push_back(filter_node(id));
  return patch;
}

inline synth::Patch with_macro(synth::Patch patch, synth::MacroId id, std::string name,
                               float value) {
  synth::MacroSpec macro;
  macro.id = id;
  macro.name = std::move(name);
  macro.value = synth::MappingValue::binary32(value);
  patch.macros.push_back(std::move(macro));
  return patch;
}

// Every node parameter stored and addressed in binary64.
inline synth::Patch binary64_targets(synth::Patch patch) {
  // The stored parameters are converted as well as the precision fields, since changing the fields
  // alone would leave values in their old domain. The tests use this to give the same targets
  // another normalization law.
  patch.control_precision = synth::ControlPrecision::Precise;
  patch.signal_precision = synth::NumericPrecision::Binary64;
  patch.parameter_precision = synth::NumericPrecision::Binary64;
  patch.target_precision = synth::NumericPrecision::Binary64;
  for (synth::NodeSpec& node : patch.nodes) {
    synth::parameter_values_convert_domain(node.parameters, synth::ParameterDomain::Binary64);
  }
  return patch;
}

inline Target parameter_target(synth::NodeId node, synth::ParameterKind kind,
                               std::uint8_t index = 0) {
  return Target{Target::Parameter{synth::ParameterKey{node, synth::ParameterId{kind, index}}}};
}
inline Target macro_target(std::uint32_t id) { return Target{Target::Macro{id}}; }
inline Target global_target(GlobalControlId id) { return Target{Target::Global{id}}; }
inline Target effect_target(std::uint32_t node, fx::EffectParameterId parameter) {
  return Target{Target::OutputEffect{fx::EffectParameterKey{node, parameter}}};
}

// Input 0 into a gain node 3, which is the output.
inline fx::EffectDocument gain_effects() {
  fx::EffectDocument document = fx::effect_document_passthrough();
  document.schema_version = 1;
  document.nodes.push_back(fx::effect_node_with_input(
      fx::EffectNodeSpec{3, fx::effect_kind(fx::EffectKindId::Gain), {}, {}}, 0, 1.0));
  // The output must move to node 3, or the document would keep the output of the passthrough it
  // was built from.
  document.output = 3;
  return document;
}

// Binds controls new to the document and leaves hidden ones hidden.
inline BindingSelection automatic() { return {BindingSelection::AutomaticNewTargets{}}; }
// Listed targets are added to what is already bound.
inline BindingSelection explicit_of(std::vector<Target> targets) {
  return {BindingSelection::Explicit{std::move(targets)}};
}
// Targets left out are unbound and kept as dormant, so an empty list hides every control.
inline BindingSelection replace_of(std::vector<Target> targets) {
  return {BindingSelection::Replace{std::move(targets)}};
}

}  // namespace veltrane::synth_host::testing

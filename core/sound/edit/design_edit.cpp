/*
 * Applies one design edit to a patch and resolves or connects node ports. apply_design_edit hands
 * the edit to DesignEditApplier, which picks the overload for its kind and changes the patch it
 * refers to. Incoming nodes, cables, modulations and macros are copied first, because the edit is
 * const and their numbers must be brought to the patch's precision before they are stored.
 * Patch-wide controls take another path: they are projected into one state, changed there and
 * stored back only if accepted. connect_ports changes nothing itself; it returns a cable that can
 * then be inserted with an AddCable edit.
 */
#include "core/sound/edit/design_edit.hpp"

#include <algorithm>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"

namespace veltrane::sound {
namespace {

using synth::Patch;

// Returns the first node with the id, or null. The pointer goes into patch.nodes, so adding or
// removing nodes invalidates it.
synth::NodeSpec* find_node(Patch& patch, synth::NodeId id) noexcept {
  for (synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

synth::MacroSpec* find_macro(Patch& patch, synth::MacroId id) noexcept {
  for (synth::MacroSpec& macro : patch.macros) {
    if (macro.id == id) return &macro;
  }
  return nullptr;
}

// The caller must have checked that `index` is below the size. Later elements move down by one, so
// their indices change.
template <class Element>
void erase_at(std::vector<Element>& list, std::uint64_t index) {
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

// Patch-wide controls are edited as one projected state and written back.
template <class Change>
EditResult edit_global_controls(Patch& patch, std::string_view refusal, Change&& change) {
  synth::GlobalControlState state = synth::project_global_controls(patch);
  // `change` works on the projected state and returns whether the result is acceptable. On false
  // the state is dropped before the store, so a half-made change does not get written back.
  if (!change(state)) return invalid_edit(refusal);
  synth::store_global_controls(state, patch);
  return {};
}

// An empty `value` removes the key from the node's own parameters instead of storing something
// under it. Whether the node's kind has such a parameter is not checked here.
EditResult set_parameter(Patch& patch, synth::NodeId id, synth::ParameterId key,
                         std::optional<synth::ParameterValue> value) {
  synth::NodeSpec* node = find_node(patch, id);
  if (node == nullptr) return invalid_edit("unknown parameter node");
  if (value) {
    synth::parameter_values_set(node->parameters, key, *value);
  } else {
    synth::parameter_values_remove(node->parameters, key);
  }
  return {};
}

// The domain for node parameters follows target_precision, which is separate from the
// mapping_precision used for cables.
synth::ParameterDomain target_domain(const Patch& patch) noexcept {
  return patch.target_precision == synth::NumericPrecision::Binary64
             ? synth::ParameterDomain::Binary64
             : synth::ParameterDomain::Binary32;
}

// Removes the node and whatever names it at either end: cables, modulations and macro routes.
// Without this, those entries would refer to a node that no longer exists.
void remove_node_everywhere(Patch& patch, synth::NodeId id) {
  std::erase_if(patch.nodes, [id](const synth::NodeSpec& node) { return node.id == id; });
  std::erase_if(patch.cables, [id](const synth::Cable& cable) {
    return cable.from.node == id || cable.to.node == id;
  });
  std::erase_if(patch.modulations, [id](const synth::ParameterModulation& modulation) {
    return modulation.from.node == id || modulation.target.node == id;
  });
  // Only the routes to the node go; a macro stays in the patch even if it loses its last route.
  for (synth::MacroSpec& macro : patch.macros) {
    std::erase_if(macro.routes,
                  [id](const synth::MacroRoute& route) { return route.target.node == id; });
  }
}

// Visitor with one overload or constrained template per kind of edit. The call operators are const
// yet can change the patch, since const does not extend through the reference member. The patch
// must outlive the visitor.
struct DesignEditApplier {
  Patch& patch;

  // Effect edits have to be routed elsewhere before apply_design_edit is called. Arriving here
  // counts as a programming error, not as a refused edit.
  EditResult operator()(const DesignEdit::Effect&) const {
    base::internal_error("effect edits act on the effect document, not the patch");
  }
  EditResult operator()(const DesignEdit::SourceAsset& asset) const {
    return apply_source_asset_edit(asset.edit, patch);
  }
  EditResult operator()(const DesignEdit::Tuning& tuning) const {
    // An edit without a tuning resets the patch to the default TuningSpec.
    patch.tuning = tuning.tuning.value_or(synth::TuningSpec{});
    return {};
  }
  EditResult operator()(const DesignEdit::MasterTuning& tuning) const {
    return edit_global_controls(patch, "invalid master tuning controls", [&](auto& state) {
      return synth::apply_tuning_controls(state, tuning.controls);
    });
  }
  EditResult operator()(const DesignEdit::GlobalControls& controls) const {
    synth::store_global_controls(controls.state, patch);
    return {};
  }
  EditResult operator()(const DesignEdit::GlobalControl& control) const {
    return edit_global_controls(patch, "invalid global control value", [&](auto& state) {
      // The index may match no control. The empty id then ends the expression before it is
      // dereferenced, and the edit is refused with the same message as a bad value.
      const auto id = synth::global_control_id_from_index(control.id);
      return id.has_value() && synth::accept_global_control_update(state, *id, control.value);
    });
  }
  EditResult operator()(const DesignEdit::Parameter32& parameter) const {
    // Stays empty when the edit carries no value, which makes set_parameter remove the key.
    std::optional<synth::ParameterValue> value;
    if (parameter.value) value = synth::ParameterValue::binary32(*parameter.value);
    return set_parameter(patch, parameter.node, parameter.key, value);
  }
  EditResult operator()(const DesignEdit::Parameter64& parameter) const {
    // This also holds for an edit without a value: removing a key through the 64-bit form is
    // refused on a patch with binary32 targets, while Parameter32 can still do it.
    if (patch.target_precision != synth::NumericPrecision::Binary64) {
      return invalid_edit("binary64 parameter input requires binary64 targets");
    }
    std::optional<synth::ParameterValue> value;
    if (parameter.value) value = synth::ParameterValue::binary64(*parameter.value);
    return set_parameter(patch, parameter.node, parameter.key, value);
  }
  EditResult operator()(const DesignEdit::MacroValue& edit) const {
    // The value is converted before the macro is looked up, so a value that cannot be converted is
    // reported even if the macro is unknown too.
    auto value = convert_mapping_value(patch, edit.value);
    if (!value) return tl::unexpected(std::move(value.error()));
    synth::MacroSpec* macro = find_macro(patch, edit.macro);
    if (macro == nullptr) return invalid_edit("unknown macro");
    macro->value = *value;
    return {};
  }
  EditResult operator()(const DesignEdit::Rename& rename) const {
    patch.name = rename.name;
    return {};
  }
  EditResult operator()(const DesignEdit::Voice& voice) const {
    return edit_global_controls(patch, "invalid voice controls", [&](auto& state) {
      // The voice settings are replaced as a whole and the complete state is then validated, so
      // they are judged together with the other global controls.
      state.voice = voice.voice;
      return synth::global_controls_are_valid(state);
    });
  }
  EditResult operator()(const DesignEdit::Quality& quality) const {
    patch.quality = quality.quality;
    return {};
  }
  EditResult operator()(const DesignEdit::PlayMode& mode) const {
    return edit_global_controls(patch, "invalid play-mode controls", [&](auto& state) {
      return synth::apply_play_mode(state, mode.play_mode);
    });
  }
  // Takes any kind of edit from which a PrecisionSelection can be constructed, so those kinds need
  // no overload of their own. A kind must not also satisfy the constraint of the next template:
  // neither is stricter, and the call would be ambiguous.
  template <class Selection>
  requires std::is_constructible_v<PrecisionSelection, Selection> EditResult
  operator()(const Selection& selection) const {
    apply_precision_selection(patch, selection);
    return {};
  }
  // The counterpart for numeric laws. Unlike a precision selection, this one can be refused, and
  // its result is passed on.
  template <class Selection>
  requires std::is_constructible_v<NumericLawSelection, Selection> EditResult
  operator()(const Selection& selection) const {
    return apply_numeric_law_selection(patch, selection);
  }
  EditResult operator()(const DesignEdit::AddNode& add) const {
    synth::NodeSpec node = add.node;
    // The null argument says that there is no earlier node to compare with; ReplaceNode passes the
    // old one instead.
    if (auto settled = settle_node_laws(patch, node, nullptr); !settled) return settled;
    // Brings the node's parameters to the domain of the patch's targets, whichever domain the edit
    // used.
    synth::parameter_values_convert_domain(node.parameters, target_domain(patch));
    patch.nodes.push_back(std::move(node));
    return {};
  }
  EditResult operator()(const DesignEdit::ReplaceNode& replace) const {
    synth::NodeSpec node = replace.node;
    // A copy: settling may not see the old node change under it.
    std::optional<synth::NodeSpec> old;
    if (const synth::NodeSpec* existing = find_node(patch, node.id)) old = *existing;
    if (auto settled = settle_node_laws(patch, node, old ? &*old : nullptr); !settled) {
      return settled;
    }
    synth::parameter_values_convert_domain(node.parameters, target_domain(patch));
    // The node is found by the replacement's id and overwritten in place. Cables, modulations and
    // macro routes refer to nodes by id, so they stay attached to the new node.
    synth::NodeSpec* target = find_node(patch, node.id);
    if (target == nullptr) return invalid_edit("unknown node");
    *target = std::move(node);
    return {};
  }
  EditResult operator()(const DesignEdit::RemoveNode& remove) const {
    // erase_if does not report a missing id, so without this test removing an unknown node would
    // look like a success.
    if (find_node(patch, remove.node) == nullptr) return invalid_edit("unknown node");
    remove_node_everywhere(patch, remove.node);
    return {};
  }
  EditResult operator()(const DesignEdit::AddCable& add) const {
    synth::Cable cable = add.cable;
    if (auto converted = convert_cable_mapping(patch, cable); !converted) return converted;
    patch.cables.push_back(cable);
    return {};
  }
  EditResult operator()(const DesignEdit::RemoveCable& remove) const {
    // Cables have no id and are addressed by position. After removing index 1 of 4, the former
    // cables 2 and 3 are at 1 and 2, so a caller must not reuse indices from before the edit.
    if (remove.index >= patch.cables.size()) return invalid_edit("unknown cable");
    erase_at(patch.cables, remove.index);
    return {};
  }
  EditResult operator()(const DesignEdit::ReplaceCable& replace) const {
    synth::Cable cable = replace.cable;
    // Conversion works on the copy, so the cable in the list is overwritten only after both the
    // mapping and the index have passed.
    if (auto converted = convert_cable_mapping(patch, cable); !converted) return converted;
    if (replace.index >= patch.cables.size()) return invalid_edit("unknown cable");
    patch.cables[replace.index] = cable;
    return {};
  }
  EditResult operator()(const DesignEdit::RewireCable& rewire) const {
    // Only the verdict is used here; the descriptor is dropped. The port must exist on its node in
    // the given direction.
    if (auto resolved = resolve_port_endpoint(patch, rewire.port); !resolved) {
      return tl::unexpected(std::move(resolved.error()));
    }
    if (rewire.index >= patch.cables.size()) return invalid_edit("unknown cable");
    const synth::Endpoint endpoint{rewire.port.node, rewire.port.port};
    // The direction of the port decides which end moves: an output replaces `from`, an input
    // replaces `to`. The other end and the cable's scale and offset stay.
    synth::Cable& cable = patch.cables[rewire.index];
    (rewire.port.direction == PortDirection::Output ? cable.from : cable.to) = endpoint;
    return {};
  }
  EditResult operator()(const DesignEdit::CableMapping& mapping) const {
    // Both numbers are converted and the index checked before either is stored, so a bad offset
    // cannot leave a cable with only its scale changed.
    auto scale = convert_mapping_value(patch, mapping.scale);
    if (!scale) return tl::unexpected(std::move(scale.error()));
    auto offset = convert_mapping_value(patch, mapping.offset);
    if (!offset) return tl::unexpected(std::move(offset.error()));
    if (mapping.index >= patch.cables.size()) return invalid_edit("unknown cable");
    patch.cables[mapping.index].scale = *scale;
    patch.cables[mapping.index].offset = *offset;
    return {};
  }
  EditResult operator()(const DesignEdit::AddModulation& add) const {
    synth::ParameterModulation modulation = add.modulation;
    if (auto converted = convert_modulation_mapping(patch, modulation); !converted) {
      return converted;
    }
    patch.modulations.push_back(modulation);
    return {};
  }
  EditResult operator()(const DesignEdit::RemoveModulation& remove) const {
    // The index must be tested before erase_at, which does no check. As with cables, the
    // modulations after the removed one move down by one.
    if (remove.index >= patch.modulations.size()) return invalid_edit("unknown modulation");
    erase_at(patch.modulations, remove.index);
    return {};
  }
  EditResult operator()(const DesignEdit::ReplaceModulation& replace) const {
    synth::ParameterModulation modulation = replace.modulation;
    if (auto converted = convert_modulation_mapping(patch, modulation); !converted) {
      return converted;
    }
    if (replace.index >= patch.modulations.size()) return invalid_edit("unknown modulation");
    patch.modulations[replace.index] = modulation;
    return {};
  }
  EditResult operator()(const DesignEdit::AddMacro& add) const {
    synth::MacroSpec macro = add.macro;
    if (auto converted = convert_macro_mapping(patch, macro); !converted) return converted;
    // Macro ids 0 to 7 skip this call; id 8 is the first to need the schema version for wide ids.
    if (macro.id >= 8) raise_schema_version(patch, kSchemaWideMacroIds);
    patch.macros.push_back(std::move(macro));
    return {};
  }
  EditResult operator()(const DesignEdit::RemoveMacro& remove) const {
    if (find_macro(patch, remove.macro) == nullptr) return invalid_edit("unknown macro");
    // Removes every macro with the id, whereas find_macro stops at the first.
    std::erase_if(patch.macros,
                  [&](const synth::MacroSpec& macro) { return macro.id == remove.macro; });
    return {};
  }
  EditResult operator()(const DesignEdit::ReplaceMacro& replace) const {
    synth::MacroSpec macro = replace.macro;
    if (auto converted = convert_macro_mapping(patch, macro); !converted) return converted;
    if (macro.id >= 8) raise_schema_version(patch, kSchemaWideMacroIds);
    // The replacement's own id selects the macro, so this edit cannot renumber one. The new value,
    // routes and other fields replace the old ones as a whole.
    synth::MacroSpec* target = find_macro(patch, macro.id);
    if (target == nullptr) return invalid_edit("unknown macro");
    *target = std::move(macro);
    return {};
  }
};

}  // namespace

EditResult apply_design_edit(synth::Patch& patch, const DesignEdit& edit) {
  return std::visit(DesignEditApplier{patch}, edit.kind);
}

// Finds the port a reference names and returns its descriptor by value. The lookup goes by node
// id, then by direction, then by index, so input 0 and output 0 of a node are different ports.
tl::expected<synth::PortDescriptor, AuthoringError> resolve_port_endpoint(const synth::Patch& patch,
                                                                          const PortRef& port) {
  const synth::NodeSpec* node = nullptr;
  for (const synth::NodeSpec& candidate : patch.nodes) {
    if (candidate.id == port.node) {
      node = &candidate;
      break;
    }
  }
  if (node == nullptr) return invalid_edit("unknown port node");
  const auto ports = port.direction == PortDirection::Output ? synth::node_output_ports(node->kind)
                                                             : synth::node_input_ports(node->kind);
  // The index is tested before the entry is read: with two ports, index 2 is refused. An entry
  // with an empty name counts as no port, so a gap in the list cannot be connected.
  if (port.port >= ports.size() || ports[port.port].name.empty()) {
    return invalid_edit("unknown port");
  }
  return ports[port.port];
}

// Accepts the two ports in either order. Both are resolved before the directions are compared, so
// an unknown port is reported ahead of a wrong pairing.
tl::expected<synth::Cable, AuthoringError> connect_ports(const synth::Patch& patch,
                                                         const PortRef& a, const PortRef& b) {
  if (auto resolved = resolve_port_endpoint(patch, a); !resolved) {
    return tl::unexpected(std::move(resolved.error()));
  }
  if (auto resolved = resolve_port_endpoint(patch, b); !resolved) {
    return tl::unexpected(std::move(resolved.error()));
  }
  if (a.direction == b.direction) return invalid_edit("connect an output to an input");
  // The directions differ at this point, so if `a` is not the output, `b` is.
  const PortRef& output = a.direction == PortDirection::Output ? a : b;
  const PortRef& input = a.direction == PortDirection::Output ? b : a;
  // The defaults must carry the patch's mapping precision, as the cable is built here without
  // going through convert_cable_mapping.
  const bool wide = patch.mapping_precision == synth::NumericPrecision::Binary64;
  synth::Cable cable;
  cable.from = synth::Endpoint{output.node, output.port};
  cable.to = synth::Endpoint{input.node, input.port};
  cable.scale = wide ? synth::MappingValue::binary64(1.0) : synth::MappingValue::binary32(1.0f);
  cable.offset = wide ? synth::MappingValue::binary64(0.0) : synth::MappingValue::binary32(0.0f);
  return cable;
}

}  // namespace veltrane::sound

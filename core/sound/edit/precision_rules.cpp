/*
 * Keeps a patch's precision flags, its nodes' numeric laws, its stored numbers and its schema
 * version in agreement when one of them is edited. The flags lean on each other: a node's binary64
 * law needs binary64 signal and parameters, and binary64 targets or mapping need Precise control
 * as well. Turning something on therefore turns on what it needs, and turning something off clears
 * what rests on it. The check_binary64 functions hold the per-node half of that rule, and both
 * apply_numeric_law_selection and settle_node_laws go through them. Patches are changed in place,
 * and edits that can be refused report it through EditResult.
 */
#include "core/sound/edit/precision_rules.hpp"

#include <algorithm>

#include "core/base/overloaded.hpp"
#include "core/synth/patch/mapping_precision.hpp"

namespace veltrane::sound {
namespace {

using synth::NodeKindTag;
using synth::NodeNumerics;
using synth::NumericPrecision;
using synth::RecurrenceLaw;

constexpr NumericPrecision precision_of(bool binary64) noexcept {
  return binary64 ? NumericPrecision::Binary64 : NumericPrecision::LegacyF32;
}

// The same test serves choosing, checking, settling and profiling a filter law, so a kind added
// here is admitted in all four places at once.
bool is_filter_with_numerics(NodeKindTag tag) noexcept {
  return tag == NodeKindTag::StateVariableFilter || tag == NodeKindTag::LadderFilter;
}

// Moves the nodes' stored parameter values into `domain`. Setting target_precision does not move
// them by itself, so code that changes that flag calls this too; otherwise the flag and the stored
// values would disagree.
void convert_node_values(synth::Patch& patch, synth::ParameterDomain domain) {
  for (synth::NodeSpec& node : patch.nodes) {
    synth::parameter_values_convert_domain(node.parameters, domain);
  }
}

// Sets the two flags that binary64 node laws, targets and mapping rest on. The schema version is
// left alone, so each caller raises it to the number of its own feature.
void make_signal_and_parameters_binary64(synth::Patch& patch) noexcept {
  patch.signal_precision = NumericPrecision::Binary64;
  patch.parameter_precision = NumericPrecision::Binary64;
}

// Clearing signal or parameter precision takes every binary64 node law and
// every binary64 number back to binary32.
void reset_binary64_node_state(synth::Patch& patch) {
  convert_node_values(patch, synth::ParameterDomain::Binary32);
  // oscillator_phase_law and oscillator_tuning_law are not reset: they do not need binary64 signal
  // or parameters, and settle_node_laws accepts them without those flags.
  for (synth::NodeSpec& node : patch.nodes) {
    node.filter_numerics = NodeNumerics::Original;
    node.function_numerics = NodeNumerics::Original;
    node.fm_numerics = NodeNumerics::Original;
    node.oscillator_precision = NodeNumerics::Original;
  }
  // Binary64 mapping needs binary64 parameters, so it cannot stay on once they are cleared.
  synth::set_mapping_precision(patch, false);
}

// LegacyPoint gives 1, which leaves a patch at version 1 or later as it is. The switch has no
// default, so a compiler can warn about a new law without a case; the last return covers values
// outside the enumerators.
std::uint32_t phase_source_minimum_schema(synth::PhaseSourceLaw law) noexcept {
  switch (law) {
    case synth::PhaseSourceLaw::LegacyPoint:
      return 1;
    case synth::PhaseSourceLaw::Reconstructed20:
      return kSchemaReconstructed20;
    case synth::PhaseSourceLaw::Moment20:
      return kSchemaMoment20;
  }
  return 1;
}

// With duplicate ids the first node in patch order wins. The pointer aims into patch.nodes, so use
// it only while no nodes are added or removed; null means that no node has the id.
synth::NodeSpec* find_first_node(synth::Patch& patch, synth::NodeId id) noexcept {
  for (synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

}  // namespace

// Taking the larger number makes the order of calls irrelevant: a patch at 30 asked for 39 becomes
// 39, and one at 44 asked for 39 stays at 44.
void raise_schema_version(synth::Patch& patch, std::uint32_t version) noexcept {
  patch.schema_version = std::max(patch.schema_version, version);
}

// Each alternative of the variant needs a handler here, or the visit does not compile. Switching a
// choice off does not lower the schema version: a patch raised to 41 by binary64 targets stays at
// 41 after they are cleared.
void apply_precision_selection(synth::Patch& patch, const PrecisionSelection& selection) {
  std::visit(base::Overloaded{
                 [&](const VoiceEnvelopeLawSelection& choice) {
                   patch.voice_envelope_law = choice.law;
                   if (choice.law == RecurrenceLaw::Accurate) {
                     raise_schema_version(patch, kSchemaAccurateEnvelope);
                   }
                 },
                 [&](const ControlPrecisionSelection& choice) {
                   patch.control_precision = choice.binary64 ? synth::ControlPrecision::Precise
                                                             : synth::ControlPrecision::LegacyF32;
                   // Binary64 targets and mapping both require Precise control, so leaving it
                   // drops both and narrows the stored values. Signal and parameter precision do
                   // not depend on control and keep their setting.
                   if (choice.binary64) return;
                   patch.target_precision = NumericPrecision::LegacyF32;
                   convert_node_values(patch, synth::ParameterDomain::Binary32);
                   synth::set_mapping_precision(patch, false);
                 },
                 [&](const SignalPrecisionSelection& choice) {
                   patch.signal_precision = precision_of(choice.binary64);
                   // A binary64 signal can stand alone: parameters need the signal, not the other
                   // way round, so parameter_precision is not touched.
                   if (choice.binary64) {
                     raise_schema_version(patch, kSchemaBinary64Signal);
                     return;
                   }
                   // Parameters, targets, node laws and mapping all rest on a binary64 signal, so
                   // they are cleared with it. Control precision is left as it is.
                   patch.parameter_precision = NumericPrecision::LegacyF32;
                   patch.target_precision = NumericPrecision::LegacyF32;
                   reset_binary64_node_state(patch);
                 },
                 [&](const ParameterPrecisionSelection& choice) {
                   patch.parameter_precision = precision_of(choice.binary64);
                   if (choice.binary64) {
                     // Binary64 parameters need a binary64 signal, so it is switched on too. One
                     // raise to 40 is enough for both, since the signal alone needs 39.
                     patch.signal_precision = NumericPrecision::Binary64;
                     raise_schema_version(patch, kSchemaBinary64Parameters);
                     return;
                   }
                   // The signal may remain binary64 here, but the node laws still go back to
                   // Original because they need both flags.
                   patch.target_precision = NumericPrecision::LegacyF32;
                   reset_binary64_node_state(patch);
                 },
                 [&](const TargetPrecisionSelection& choice) {
                   patch.target_precision = precision_of(choice.binary64);
                   // Turning targets on pulls in control, signal and parameters. Turning them off
                   // changes just this flag and the domain of the stored values, so mapping and
                   // the other flags stay.
                   if (choice.binary64) {
                     patch.control_precision = synth::ControlPrecision::Precise;
                     make_signal_and_parameters_binary64(patch);
                     raise_schema_version(patch, kSchemaBinary64Targets);
                   }
                   convert_node_values(patch, choice.binary64 ? synth::ParameterDomain::Binary64
                                                              : synth::ParameterDomain::Binary32);
                 },
                 [&](const MappingPrecisionSelection& choice) {
                   synth::set_mapping_precision(patch, choice.binary64);
                   // Off ends here, with the other flags kept. On brings in the flags that mapping
                   // needs; target_precision is not among them, so this handler does not set it.
                   if (!choice.binary64) return;
                   patch.control_precision = synth::ControlPrecision::Precise;
                   make_signal_and_parameters_binary64(patch);
                   raise_schema_version(patch, kSchemaBinary64Mapping);
                 },
             },
             selection);
}

// The kind is tested before anything is written, so a refused node leaves both patch and node
// unchanged. This is the one check that writes to the node, which is why callers must keep the
// node they passed in and not just its precision field.
EditResult check_binary64_oscillator_precision(synth::Patch& patch, synth::NodeSpec& node) {
  if (node.oscillator_precision != NodeNumerics::Binary64) return {};
  if (node.kind.tag() != NodeKindTag::Oscillator) {
    return invalid_edit("binary64 oscillator precision belongs only to an ordinary Oscillator");
  }
  make_signal_and_parameters_binary64(patch);
  raise_schema_version(patch, kSchemaBinary64Oscillator);
  node.oscillator_phase_law = RecurrenceLaw::Accurate;
  node.oscillator_tuning_law = NumericPrecision::Binary64;
  return {};
}

// An Original law succeeds at once and lowers nothing, so flags raised earlier remain. A binary64
// law on a filter needs version 42: a patch at 39 goes to 42, one at 44 stays there.
EditResult check_binary64_filter_numerics(synth::Patch& patch, const synth::NodeSpec& node) {
  if (node.filter_numerics != NodeNumerics::Binary64) return {};
  if (!is_filter_with_numerics(node.kind.tag())) {
    return invalid_edit(
        "binary64 filter numerics belongs only to Ladder or physical-Q StateVariable filters");
  }
  make_signal_and_parameters_binary64(patch);
  raise_schema_version(patch, kSchemaBinary64Filter);
  return {};
}

// A law on the wrong kind is reported, not cleared. Clearing after a change of kind is the work of
// settle_node_laws, which does it before calling this.
EditResult check_binary64_function_numerics(synth::Patch& patch, const synth::NodeSpec& node) {
  if (node.function_numerics != NodeNumerics::Binary64) return {};
  if (node.kind.tag() != NodeKindTag::FunctionGenerator) {
    return invalid_edit("binary64 function numerics belongs only to FunctionGenerator");
  }
  make_signal_and_parameters_binary64(patch);
  raise_schema_version(patch, kSchemaBinary64Function);
  return {};
}

// Needs version 46, so a patch with a single binary64 FmOperator ends at 46 or above even if its
// other features need less.
EditResult check_binary64_fm_numerics(synth::Patch& patch, const synth::NodeSpec& node) {
  if (node.fm_numerics != NodeNumerics::Binary64) return {};
  if (node.kind.tag() != NodeKindTag::FmOperator) {
    return invalid_edit("binary64 FM numerics belongs only to FmOperator");
  }
  make_signal_and_parameters_binary64(patch);
  raise_schema_version(patch, kSchemaBinary64Fm);
  return {};
}

// Sets one law on one existing node; each handler finds the node, tests its kind, tries the law on
// a copy and then stores it. The kind test here is not redundant: the check functions return early
// for Original and would let that law through on a wrong kind.
EditResult apply_numeric_law_selection(synth::Patch& patch, const NumericLawSelection& selection) {
  return std::visit(
      base::Overloaded{
          [&](const FilterNumericsSelection& choice) -> EditResult {
            synth::NodeSpec* node = find_first_node(patch, choice.node);
            if (node == nullptr) return invalid_edit("unknown filter node");
            if (!is_filter_with_numerics(node->kind.tag())) {
              return invalid_edit(
                  "filter numerics belongs only to Ladder or physical-Q StateVariable filters");
            }
            // The check sees the node as it would become while the stored one keeps its old law,
            // so a refusal leaves the node unchanged. The check may change the patch's flags and
            // version but not its node list, so `node` stays valid.
            synth::NodeSpec copy = *node;
            copy.filter_numerics = choice.law;
            if (auto checked = check_binary64_filter_numerics(patch, copy); !checked) {
              return checked;
            }
            node->filter_numerics = choice.law;
            return {};
          },
          [&](const FunctionNumericsSelection& choice) -> EditResult {
            synth::NodeSpec* node = find_first_node(patch, choice.node);
            if (node == nullptr) return invalid_edit("unknown function node");
            if (node->kind.tag() != NodeKindTag::FunctionGenerator) {
              return invalid_edit("function numerics belongs only to FunctionGenerator");
            }
            synth::NodeSpec copy = *node;
            copy.function_numerics = choice.law;
            if (auto checked = check_binary64_function_numerics(patch, copy); !checked) {
              return checked;
            }
            // Reached for both laws. With Original the check did nothing, so the patch keeps
            // whatever precision and version it had.
            node->function_numerics = choice.law;
            return {};
          },
          [&](const OscillatorPrecisionSelection& choice) -> EditResult {
            synth::NodeSpec* node = find_first_node(patch, choice.node);
            if (node == nullptr) return invalid_edit("unknown oscillator node");
            if (node->kind.tag() != NodeKindTag::Oscillator) {
              return invalid_edit("oscillator precision belongs only to an ordinary Oscillator");
            }
            // Going from Binary64 back to Original changes the precision field alone: the
            // oscillator keeps Accurate phase and Binary64 tuning from the earlier choice.
            synth::NodeSpec copy = *node;
            copy.oscillator_precision = choice.law;
            if (auto checked = check_binary64_oscillator_precision(patch, copy); !checked) {
              return checked;
            }
            // The whole node, so the accurate phase and binary64 tuning the rule
            // set stay with it.
            *node = std::move(copy);
            return {};
          },
          [&](const FmNumericsSelection& choice) -> EditResult {
            synth::NodeSpec* node = find_first_node(patch, choice.node);
            if (node == nullptr) return invalid_edit("unknown FM node");
            if (node->kind.tag() != NodeKindTag::FmOperator) {
              return invalid_edit("FM numerics belongs only to FmOperator");
            }
            synth::NodeSpec copy = *node;
            copy.fm_numerics = choice.law;
            if (auto checked = check_binary64_fm_numerics(patch, copy); !checked) return checked;
            node->fm_numerics = choice.law;
            return {};
          },
      },
      selection);
}

// For a replacement, laws that belonged to the old kind are reset first, so that the checks judge
// the node by its new kind. For a new node nothing is reset, and a binary64 numeric law on the
// wrong kind is refused. The second half then settles the laws that have no check function of
// their own.
EditResult settle_node_laws(synth::Patch& patch, synth::NodeSpec& node,
                            const synth::NodeSpec* replaced) {
  const NodeKindTag tag = node.kind.tag();
  if (replaced != nullptr) {
    const NodeKindTag old_tag = replaced->kind.tag();
    // Example: a binary64 FmOperator becomes a LadderFilter and still carries fm_numerics. Without
    // this reset the FM check below would refuse the edit.
    if (old_tag == NodeKindTag::FmOperator && tag != NodeKindTag::FmOperator) {
      node.fm_numerics = NodeNumerics::Original;
    }
    if (old_tag == NodeKindTag::FunctionGenerator && tag != NodeKindTag::FunctionGenerator) {
      node.function_numerics = NodeNumerics::Original;
    }
    // Both filter kinds take this law, so a change from LadderFilter to StateVariableFilter keeps
    // it.
    if (is_filter_with_numerics(old_tag) && !is_filter_with_numerics(tag)) {
      node.filter_numerics = NodeNumerics::Original;
    }
    if (auto checked = check_binary64_filter_numerics(patch, node); !checked) return checked;
    if (auto checked = check_binary64_function_numerics(patch, node); !checked) return checked;
    if (auto checked = check_binary64_fm_numerics(patch, node); !checked) return checked;
    // The three oscillator laws go together: Accurate phase or binary64 tuning left on another
    // kind would be refused further down.
    if (old_tag == NodeKindTag::Oscillator && tag != NodeKindTag::Oscillator) {
      node.oscillator_phase_law = RecurrenceLaw::LegacyF32;
      node.oscillator_tuning_law = NumericPrecision::LegacyF32;
      node.oscillator_precision = NodeNumerics::Original;
    }
    // Lowering the phase or tuning of a binary64 oscillator also gives up its binary64 precision.
    // This must come before the check, which would otherwise write Accurate and Binary64 back.
    // Example: the old node is Binary64 and the new one has LegacyF32 phase and tuning; precision
    // becomes Original and both lower laws survive.
    if (replaced->oscillator_precision == NodeNumerics::Binary64 &&
        (node.oscillator_phase_law != RecurrenceLaw::Accurate ||
         node.oscillator_tuning_law != NumericPrecision::Binary64)) {
      node.oscillator_precision = NodeNumerics::Original;
    }
    if (auto checked = check_binary64_oscillator_precision(patch, node); !checked) return checked;
  } else {
    // If a new node carries several misplaced laws, the first failing check decides the message.
    // Here the oscillator is tested first, while a replacement tests it last.
    if (auto checked = check_binary64_oscillator_precision(patch, node); !checked) return checked;
    if (auto checked = check_binary64_filter_numerics(patch, node); !checked) return checked;
    if (auto checked = check_binary64_function_numerics(patch, node); !checked) return checked;
    if (auto checked = check_binary64_fm_numerics(patch, node); !checked) return checked;
  }

  const bool oscillator = tag == NodeKindTag::Oscillator;
  const bool accurate_phase = node.oscillator_phase_law == RecurrenceLaw::Accurate;
  // Binary64 tuning is accepted only on top of Accurate phase. An oscillator with both asks for 38
  // here and 37 below, and ends at 38 or above.
  if (node.oscillator_tuning_law == NumericPrecision::Binary64) {
    if (!oscillator || !accurate_phase) {
      return invalid_edit(
          "binary64 oscillator tuning requires an ordinary oscillator with Accurate phase");
    }
    raise_schema_version(patch, kSchemaBinary64Tuning);
  } else if (!oscillator && accurate_phase) {
    return invalid_edit("oscillator phase law belongs only to an ordinary oscillator");
  }
  if (oscillator && accurate_phase) raise_schema_version(patch, kSchemaAccurateOscillatorPhase);

  // This reset must precede the version test below, or a law the node has just lost would still
  // raise the patch to 35.
  if (replaced != nullptr && replaced->kind.tag() == NodeKindTag::Lfo && tag != NodeKindTag::Lfo) {
    node.lfo_phase_law = RecurrenceLaw::LegacyF32;
  }
  // The else keeps a node that stops being an Envelope from raising the version to 36 for the law
  // it loses here.
  if (replaced != nullptr && replaced->kind.tag() == NodeKindTag::Envelope &&
      tag != NodeKindTag::Envelope) {
    node.envelope_law = RecurrenceLaw::LegacyF32;
  } else if (node.envelope_law == RecurrenceLaw::Accurate) {
    raise_schema_version(patch, kSchemaAccurateEnvelope);
  }
  raise_schema_version(patch, phase_source_minimum_schema(node.phase_source_law));
  if (node.lfo_phase_law == RecurrenceLaw::Accurate) {
    raise_schema_version(patch, kSchemaAccurateLfoPhase);
  }
  if (node.sync_filter.has_value()) raise_schema_version(patch, kSchemaSyncFilter);
  return {};
}

// A binary64 patch widens what it is given, and a binary32 patch passes a binary32 value through.
// A binary64 value in a binary32 patch is refused instead of being rounded unnoticed, so mapping
// precision has to be chosen first.
tl::expected<synth::MappingValue, AuthoringError> convert_mapping_value(
    const synth::Patch& patch, const synth::MappingValue& value) {
  const bool wide = patch.mapping_precision == NumericPrecision::Binary64;
  if (value.is_binary64() && !wide) {
    return invalid_edit("binary64 mapping input requires an explicit mapping precision choice");
  }
  if (wide) return synth::MappingValue::binary64(value.widened());
  return value;
}

// Both numbers are converted before either is stored; writing the scale at once would leave a
// half-converted cable when the offset is refused.
EditResult convert_cable_mapping(const synth::Patch& patch, synth::Cable& cable) {
  auto scale = convert_mapping_value(patch, cable.scale);
  if (!scale) return tl::unexpected(std::move(scale.error()));
  auto offset = convert_mapping_value(patch, cable.offset);
  if (!offset) return tl::unexpected(std::move(offset.error()));
  cable.scale = *scale;
  cable.offset = *offset;
  return {};
}

// Holds back its writes in the same way as convert_cable_mapping. The patch is read for its
// mapping precision, so set that before the call.
EditResult convert_modulation_mapping(const synth::Patch& patch,
                                      synth::ParameterModulation& modulation) {
  auto scale = convert_mapping_value(patch, modulation.scale);
  if (!scale) return tl::unexpected(std::move(scale.error()));
  auto offset = convert_mapping_value(patch, modulation.offset);
  if (!offset) return tl::unexpected(std::move(offset.error()));
  modulation.scale = *scale;
  modulation.offset = *offset;
  return {};
}

EditResult convert_macro_mapping(const synth::Patch& patch, synth::MacroSpec& macro) {
  auto value = convert_mapping_value(patch, macro.value);
  if (!value) return tl::unexpected(std::move(value.error()));
  // The depths wait here until all have been converted. If the second of three routes is refused,
  // the value and the first depth are already converted but the macro has not been written to.
  std::vector<synth::MappingValue> depths;
  depths.reserve(macro.routes.size());
  for (const synth::MacroRoute& route : macro.routes) {
    auto depth = convert_mapping_value(patch, route.depth);
    if (!depth) return tl::unexpected(std::move(depth.error()));
    depths.push_back(*depth);
  }
  macro.value = *value;
  // `depths` holds one entry per route in route order, so the shared index pairs them.
  for (std::size_t i = 0; i < depths.size(); ++i) macro.routes[i].depth = depths[i];
  return {};
}

// Sets the same state as a TargetPrecisionSelection with binary64 true. Mapping keeps its
// precision, so a caller that wants both also calls promote_patch_to_binary64_mapping.
void promote_patch_to_binary64_targets(synth::Patch& patch) {
  patch.control_precision = synth::ControlPrecision::Precise;
  make_signal_and_parameters_binary64(patch);
  patch.target_precision = NumericPrecision::Binary64;
  raise_schema_version(patch, kSchemaBinary64Targets);
  convert_node_values(patch, synth::ParameterDomain::Binary64);
}

// Does not set target_precision or convert node values. Mapping needs 44 and targets need 41, so
// after both promotions, in either order, the version is at least 44.
void promote_patch_to_binary64_mapping(synth::Patch& patch) {
  patch.control_precision = synth::ControlPrecision::Precise;
  synth::set_mapping_precision(patch, true);
  make_signal_and_parameters_binary64(patch);
  raise_schema_version(patch, kSchemaBinary64Mapping);
}

// Works without a patch, so no flag or version is raised here; settle_node_laws with a null
// `replaced` does that for the finished node. Laws that the kind does not take keep the defaults
// of NodeSpec.
synth::NodeSpec node_from_law_profile(synth::NodeId id, const synth::NodeKind& kind,
                                      const NodeLawProfile& profile) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = kind;
  node.parameters = synth::ParameterValues(profile.parameter_domain);
  const NodeKindTag tag = kind.tag();
  if (tag == NodeKindTag::SyncOscillator || tag == NodeKindTag::MultiWaveOscillator) {
    node.sync_filter = profile.sync_filter;
  }
  if (tag == NodeKindTag::Oscillator) {
    // The levels add up: level 2 sets Accurate phase and Binary64 tuning but leaves the precision
    // alone, and a level above 3 acts like 3.
    if (profile.oscillator_level >= 1) node.oscillator_phase_law = RecurrenceLaw::Accurate;
    if (profile.oscillator_level >= 2) node.oscillator_tuning_law = NumericPrecision::Binary64;
    if (profile.oscillator_level >= 3) node.oscillator_precision = NodeNumerics::Binary64;
  }
  if (tag == NodeKindTag::Lfo) node.lfo_phase_law = profile.lfo_phase_law;
  if (tag == NodeKindTag::Envelope) node.envelope_law = profile.envelope_law;
  if (is_filter_with_numerics(tag)) node.filter_numerics = profile.filter_numerics;
  if (tag == NodeKindTag::FunctionGenerator) node.function_numerics = profile.function_numerics;
  if (tag == NodeKindTag::FmOperator) node.fm_numerics = profile.fm_numerics;
  return node;
}

}  // namespace veltrane::sound

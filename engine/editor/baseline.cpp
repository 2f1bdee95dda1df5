/*
 * Writes explicit physical values into two documents: the session's authoring sound, through
 * design edits, and a working copy of the host's sound, through direct writes. The selection is
 * checked for size, shared targets and validity, then normalized, and both paths take the same
 * normalized list. If neither path reports a change, the request only reserves allocations;
 * otherwise the working patch is recompiled, sealed and admitted as the candidate. Request and
 * history step leave together through pending_edit_begin. Validation has to precede deriving and
 * applying, because those steps dereference looked-up nodes without a test.
 */
#include "engine/editor/baseline.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/voicing.hpp"
#include "core/synth_host/host_state/allocation_tracker.hpp"
#include "engine/editor/prepare.hpp"

namespace veltrane::editor {
namespace {

using Control = PhysicalControl;

// Compares bits rather than values, so writing -0.0 over 0.0 counts as a change although == calls
// them equal, and a NaN matches an identical NaN.
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Returns the first node with the id, or null. The pointer leads into the patch passed in, so it
// must not outlive that patch.
const synth::NodeSpec* find_node(const synth::Patch& patch, synth::NodeId id) {
  for (const auto& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}
synth::NodeSpec* find_node(synth::Patch& patch, synth::NodeId id) {
  for (auto& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}
const synth::MacroSpec* find_macro(const synth::Patch& patch, std::uint32_t id) {
  for (const auto& macro : patch.macros) {
    if (macro.id == id) return &macro;
  }
  return nullptr;
}
const fx::EffectNodeSpec* find_effect(const fx::EffectDocument& effects, std::uint32_t id) {
  for (const auto& node : effects.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

// Drops the value and the precision: Parameter and Parameter64 with one key give the same Target,
// as do Macro and Macro64 with one id. Collision checks and current-value lookups rely on this to
// treat both precisions as one control.
Target target_of(const Control& control) {
  return std::visit(
      [](const auto& c) -> Target {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Control::Parameter> ||
                      std::is_same_v<T, Control::Parameter64>) {
          return Target{Target::Parameter{c.key}};
        } else if constexpr (std::is_same_v<T, Control::Macro> ||
                             std::is_same_v<T, Control::Macro64>) {
          return Target{Target::Macro{c.id}};
        } else if constexpr (std::is_same_v<T, Control::OutputEffect>) {
          return Target{Target::OutputEffect{c.key}};
        } else {
          return Target{Target::Global{c.id}};
        }
      },
      control.kind);
}

double value_of(const Control& control) {
  return std::visit([](const auto& c) -> double { return c.value; }, control.kind);
}

// Bounds are inclusive, and the finite test is needed because a NaN would slip past both range
// comparisons. For an Integer scale the value must also be whole: within range 3.0 is accepted,
// while 3.5 truncates to 3.0 and is refused.
bool parameter_value_fits(const synth::ParameterDescriptor& descriptor, double value) {
  if (!std::isfinite(value) || value < static_cast<double>(descriptor.minimum) ||
      value > static_cast<double>(descriptor.maximum)) {
    return false;
  }
  return descriptor.scale != synth::ParameterScale::Integer || std::trunc(value) == value;
}

sound::DesignEdit effect_edit(const fx::EffectParameterKey& key, std::optional<double> value) {
  return sound::DesignEdit{sound::DesignEdit::Effect{
      sound::EffectEdit{sound::EffectEdit::SetParameter{key.node, key.parameter, value}}}};
}

// The edit that writes the control into the authoring document, or keeps
// the present entry when the value is already there.
sound::DesignEdit derive_edit(const synth::Patch& patch, const fx::EffectDocument& effects,
                              const Control& control) {
  const Target target = target_of(control);
  const std::optional<double> current = current_physical_value(patch, effects, target);
  const bool equal = current && same_bits(*current, value_of(control));
  if (const auto* p = std::get_if<Control::Parameter>(&control.kind)) {
    if (!equal) return {sound::DesignEdit::Parameter32{p->key.node, p->key.parameter, p->value}};
  }
  if (const auto* p = std::get_if<Control::Parameter64>(&control.kind)) {
    if (!equal) return {sound::DesignEdit::Parameter64{p->key.node, p->key.parameter, p->value}};
  }
  // Reached only when the value already matches, so current was present and the node exists. The
  // stored entry is written back in its own precision: a binary32 control of 0.5 over a Binary64
  // entry of 0.5 yields a Parameter64 edit, so the entry does not change domain.
  if (std::holds_alternative<Control::Parameter>(control.kind) ||
      std::holds_alternative<Control::Parameter64>(control.kind)) {
    const synth::ParameterKey key = std::get<Target::Parameter>(target.kind).key;
    const synth::NodeSpec* node = find_node(patch, key.node);
    const auto authored = synth::parameter_values_get(node->parameters, key.parameter);
    if (authored && authored->domain() == synth::ParameterDomain::Binary64) {
      return {sound::DesignEdit::Parameter64{key.node, key.parameter, authored->widened()}};
    }
    // Stays empty when the node has no entry and the match was with the descriptor's default. With
    // a default of 0.5 and a control of 0.5, the edit carries no value instead of an explicit 0.5.
    std::optional<float> kept;
    if (authored) kept = static_cast<float>(authored->widened());
    return {sound::DesignEdit::Parameter32{key.node, key.parameter, kept}};
  }
  if (const auto* e = std::get_if<Control::OutputEffect>(&control.kind)) {
    if (!equal) return effect_edit(e->key, e->value);
    const fx::EffectNodeSpec* node = find_effect(effects, e->key.node);
    std::optional<double> stored;
    if (auto it = node->parameters.find(e->key.parameter); it != node->parameters.end()) {
      stored = it->second;
    }
    return effect_edit(e->key, stored);
  }
  if (const auto* m = std::get_if<Control::Macro>(&control.kind)) {
    // Macro edits are emitted even when the value matches. The patch's mapping precision, not the
    // control's, decides how a binary32 macro value is stored.
    const synth::MappingValue value =
        patch.mapping_precision == synth::NumericPrecision::Binary64
            ? synth::MappingValue::binary64(static_cast<double>(m->value))
            : synth::MappingValue::binary32(m->value);
    return {sound::DesignEdit::MacroValue{m->id, value}};
  }
  // No precision branch is needed, since validation admits Macro64 only for a patch with Binary64
  // mappings.
  if (const auto* m = std::get_if<Control::Macro64>(&control.kind)) {
    return {sound::DesignEdit::MacroValue{m->id, synth::MappingValue::binary64(m->value)}};
  }
  const auto& g = std::get<Control::Global>(control.kind);
  return {sound::DesignEdit::GlobalControl{static_cast<std::uint8_t>(g.id), g.value}};
}

}  // namespace

bool physical_controls_collide(const PhysicalControl& a, const PhysicalControl& b) noexcept {
  const Target x = target_of(a);
  const Target y = target_of(b);
  // Target equality compares the index byte only for indexed key kinds.
  return x == y;
}

// A missing node, an unknown parameter and a value out of range all give the same error text. The
// verdict holds only for the documents passed in, which is why physical_baseline_build checks
// against the authoring patch and physical_controls_apply checks again against the host's.
SessionResult<void> physical_control_validate(const synth::Patch& patch,
                                              const fx::EffectDocument& effects,
                                              const PhysicalControl& control) {
  const auto parameter_ok = [&](const synth::ParameterKey& key, double value) {
    const synth::NodeSpec* node = find_node(patch, key.node);
    if (node == nullptr) return false;
    const synth::ParameterDescriptor* descriptor =
        synth::parameter_descriptor_for(node->kind, key.parameter);
    return descriptor != nullptr && parameter_value_fits(*descriptor, value);
  };
  const auto macro_ok = [&](std::uint32_t id, double value) {
    return std::isfinite(value) && value >= 0.0 && value <= 1.0 && find_macro(patch, id) != nullptr;
  };
  bool ok = false;
  if (const auto* p = std::get_if<Control::Parameter>(&control.kind)) {
    ok = parameter_ok(p->key, p->value);
  } else if (const auto* p = std::get_if<Control::Parameter64>(&control.kind)) {
    // The 64-bit form needs a patch whose targets are Binary64, while the 32-bit form above is
    // accepted for either precision.
    ok = patch.target_precision == synth::NumericPrecision::Binary64 &&
         parameter_ok(p->key, p->value);
  } else if (const auto* m = std::get_if<Control::Macro>(&control.kind)) {
    ok = macro_ok(m->id, m->value);
  } else if (const auto* m = std::get_if<Control::Macro64>(&control.kind)) {
    ok = patch.mapping_precision == synth::NumericPrecision::Binary64 && macro_ok(m->id, m->value);
  } else if (const auto* e = std::get_if<Control::OutputEffect>(&control.kind)) {
    const fx::EffectNodeSpec* node = find_effect(effects, e->key.node);
    if (node != nullptr) {
      const auto descriptor = fx::effect_kind_parameter_descriptor(node->kind, e->key.parameter);
      ok = descriptor && std::isfinite(e->value) && e->value >= descriptor->minimum &&
           e->value <= descriptor->maximum &&
           (!descriptor->integer || std::trunc(e->value) == e->value);
    }
  } else {
    const auto& g = std::get<Control::Global>(control.kind);
    ok = synth::control_descriptor_accepts(synth::control_descriptor(g.id), g.value);
  }
  if (!ok) return refuse(kInvalidControlText);
  return {};
}

PhysicalControl physical_control_normalize(const PhysicalControl& control) {
  PhysicalControl normalized = control;
  if (auto* g = std::get_if<Control::Global>(&normalized.kind)) {
    if (!synth::control_descriptor(g->id).binary64) {
      // Rounding through float gives the value the bits that a binary32 control can hold: 0.1
      // becomes about 0.100000001. Without it, same_bits could see a difference between 0.1 and
      // its own stored binary32 form.
      g->value = static_cast<double>(static_cast<float>(g->value));
    }
  }
  return normalized;
}

// An empty result means that the target cannot be resolved: no node, macro or descriptor. A
// parameter that exists without an authored entry gives the descriptor's default, so the caller
// cannot tell a default from an authored value.
std::optional<double> current_physical_value(const synth::Patch& patch,
                                             const fx::EffectDocument& effects,
                                             const Target& target) {
  if (const auto* p = std::get_if<Target::Parameter>(&target.kind)) {
    const synth::NodeSpec* node = find_node(patch, p->key.node);
    if (node == nullptr) return std::nullopt;
    const synth::ParameterDescriptor* descriptor =
        synth::parameter_descriptor_for(node->kind, p->key.parameter);
    if (descriptor == nullptr) return std::nullopt;
    if (auto authored = synth::parameter_values_get(node->parameters, p->key.parameter)) {
      return authored->widened();
    }
    return static_cast<double>(descriptor->default_value);
  }
  if (const auto* m = std::get_if<Target::Macro>(&target.kind)) {
    const synth::MacroSpec* macro = find_macro(patch, m->id);
    if (macro == nullptr) return std::nullopt;
    return macro->value.widened();
  }
  if (const auto* e = std::get_if<Target::OutputEffect>(&target.kind)) {
    const fx::EffectNodeSpec* node = find_effect(effects, e->key.node);
    if (node == nullptr) return std::nullopt;
    const auto descriptor = fx::effect_kind_parameter_descriptor(node->kind, e->key.parameter);
    if (!descriptor) return std::nullopt;
    if (auto it = node->parameters.find(e->key.parameter); it != node->parameters.end()) {
      return it->second;
    }
    return descriptor->default_value;
  }
  const auto& g = std::get<Target::Global>(target.kind);
  return synth::global_control_value(synth::project_global_controls(patch), g.id);
}

// Applies the controls in order and returns whether the bits of at least one value changed. On
// refusal the earlier writes stay in patch, effects and globals, so a caller has to pass copies it
// can drop, as physical_baseline_build does.
SessionResult<bool> physical_controls_apply(synth::Patch& patch, fx::EffectDocument& effects,
                                            synth::GlobalControlState& globals,
                                            std::span<const PhysicalControl> selection) {
  bool changed = false;
  for (const PhysicalControl& control : selection) {
    // Each control is checked against the documents as the earlier ones left them. The check has
    // to come before the writes below, which dereference the node without a test.
    if (auto valid = physical_control_validate(patch, effects, control); !valid) {
      return refuse(std::move(valid.error()));
    }
    const Target target = target_of(control);
    std::optional<double> current;
    if (const auto* g = std::get_if<Control::Global>(&control.kind)) {
      // Globals are read from the accumulating state, because this method does not write them to
      // the patch.
      current = synth::global_control_value(globals, g->id);
    } else {
      current = current_physical_value(patch, effects, target);
    }
    // Compared before the write, since afterwards the old value would be gone. An absent current
    // value counts as a change.
    if (!current || !same_bits(*current, value_of(control))) changed = true;
    if (const auto* p = std::get_if<Control::Parameter>(&control.kind)) {
      synth::parameter_values_set(find_node(patch, p->key.node)->parameters, p->key.parameter,
                                  synth::ParameterValue::binary32(p->value));
    } else if (const auto* p = std::get_if<Control::Parameter64>(&control.kind)) {
      synth::parameter_values_set(find_node(patch, p->key.node)->parameters, p->key.parameter,
                                  synth::ParameterValue::binary64(p->value));
    } else if (const auto* m = std::get_if<Control::Macro>(&control.kind)) {
      for (auto& macro : patch.macros) {
        if (macro.id != m->id) continue;
        macro.value = patch.mapping_precision == synth::NumericPrecision::Binary64
                          ? synth::MappingValue::binary64(static_cast<double>(m->value))
                          : synth::MappingValue::binary32(m->value);
      }
    } else if (const auto* m = std::get_if<Control::Macro64>(&control.kind)) {
      for (auto& macro : patch.macros) {
        if (macro.id == m->id) macro.value = synth::MappingValue::binary64(m->value);
      }
    } else if (const auto* e = std::get_if<Control::OutputEffect>(&control.kind)) {
      for (std::size_t position = 0; position < effects.nodes.size(); ++position) {
        if (effects.nodes[position].id == e->key.node) {
          fx::effect_document_set_parameter(effects, position, e->key.parameter, e->value);
        }
      }
    } else {
      const auto& g = std::get<Control::Global>(control.kind);
      if (!synth::accept_global_control_update(globals, g.id, g.value)) {
        return refuse(kInvalidGlobalValueText);
      }
    }
  }
  return changed;
}

SessionResult<PreparedTicket> physical_baseline_build(EditorSession& session,
                                                      const HostSnapshot& snapshot,
                                                      std::string_view label,
                                                      std::span<const PhysicalControl> selection,
                                                      BindingsRequest bindings) {
  if (session.pending) return refuse({EditorSessionError::Kind::AdmissionPending, {}});
  if (selection.empty() || selection.size() > kMaximumPhysicalControls) {
    return refuse(kInvalidSelectionText);
  }
  // Compares each pair once, which at the limit of 256 controls makes 256 * 255 / 2 = 32640
  // comparisons. Two controls on one target are refused, because the later value would overwrite
  // the earlier.
  for (std::size_t i = 0; i < selection.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (physical_controls_collide(selection[i], selection[j]))
        return refuse(kInvalidSelectionText);
    }
  }
  const sound::SealedSoundDocument& authoring = session.sound.current;
  const synth::Patch authoring_patch = sound::program_patch(*authoring.patch());
  const fx::EffectDocument& authoring_effects = *authoring.effects();
  // The full selection is checked before any edit is derived, because derive_edit dereferences the
  // nodes found for these controls.
  for (const PhysicalControl& control : selection) {
    if (auto valid = physical_control_validate(authoring_patch, authoring_effects, control);
        !valid) {
      return refuse(std::move(valid.error()));
    }
  }
  std::vector<PhysicalControl> normalized;
  normalized.reserve(selection.size());
  for (const PhysicalControl& control : selection) {
    normalized.push_back(physical_control_normalize(control));
  }
  std::vector<sound::DesignEdit> edits;
  edits.reserve(normalized.size());
  for (const PhysicalControl& control : normalized) {
    edits.push_back(derive_edit(authoring_patch, authoring_effects, control));
  }
  auto applied =
      sound::apply_sound_edits(sound::begin_sound_edit_transaction(session.sound, label), edits);
  if (!applied) return refuse(EditorSessionError::sound(applied.error()));
  auto document_changes = sound::sound_edit_commit_preflight(session.sound, *applied);
  if (!document_changes) return refuse(EditorSessionError::sound(document_changes.error()));

  auto image = host_snapshot_check_current(session, snapshot);
  if (!image) return refuse(std::move(image.error()));
  const sound::SealedSoundDocument host_sound = image->sound;
  synth::Patch working_patch = sound::program_patch(*host_sound.patch());
  fx::EffectDocument working_effects = *host_sound.effects();
  // Kept unmodified as the reference for the comparison below, since working_globals takes the
  // writes.
  const synth::GlobalControlState projected = synth::project_global_controls(working_patch);
  synth::GlobalControlState working_globals = projected;
  auto wrote = physical_controls_apply(working_patch, working_effects, working_globals, normalized);
  if (!wrote) return refuse(std::move(wrote.error()));
  bool globals_differ = false;
  const bool any_global = std::any_of(normalized.begin(), normalized.end(), [](const auto& c) {
    return std::holds_alternative<Control::Global>(c.kind);
  });
  // Without a global in the selection, the globals stored in the patch are left alone instead of
  // being rewritten from their projection.
  if (any_global) {
    globals_differ = !synth::global_controls_equal(working_globals, projected);
    synth::store_global_controls(working_globals, working_patch);
  }
  // Read here because applied is moved into the history step further down.
  const AllocationHistory allocations = result_allocations(*applied);
  // One difference is enough for an admission. If the authoring document already holds a value
  // that the host's sound lacks, *wrote alone leads to a candidate.
  const bool changed = *document_changes || *wrote || globals_differ;

  EditorRequest request;
  if (!changed) {
    // The reservation carries no bindings, so a request that edits them is refused instead of
    // losing the edit silently.
    if (!bindings_request_is_unchanged(bindings)) {
      return refuse(kBindingEditsNeedSoundText);
    }
    request.kind = EditorRequest::Reserve{session.host.authoring, allocations};
  } else {
    // Sealed with the working effect document, so that output-effect values
    // written above reach the host with the patch.
    auto program =
        sound::recompile_sound_patch(working_patch, host_sound.patch(), session.resources);
    if (!program) return refuse(EditorSessionError::sound(program.error()));
    auto candidate = sound::seal_sound_document(std::move(*program), std::move(working_effects));
    if (!candidate) return refuse(EditorSessionError::sound(candidate.error()));
    // Has to read bindings and candidate here, before both are moved into the request.
    if (auto checked = candidate_replacement_preflight(session, *image, *candidate, bindings);
        !checked) {
      return refuse(std::move(checked.error()));
    }
    request.kind = EditorRequest::Admit{std::move(bindings), host_sound, std::move(*candidate),
                                        session.host.authoring, allocations};
  }
  PreparedHistoryStep step{PreparedHistoryStep::Edit{std::move(*applied), *document_changes}};
  return pending_edit_begin(session, std::move(*image), snapshot.status, snapshot.fence,
                            std::move(request), std::move(step));
}

}  // namespace veltrane::editor

// Comparing two sound halves for a values-only difference. Numbers that can
// change the bits a voice computes with are compared by bits, not by value.
#include "core/sound/live/live_value_changes.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

#include "core/base/numeric.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"

namespace veltrane::sound {
namespace {

using base::bits_of;
using synth::MappingValue;
using synth::ParameterDomain;
using synth::ParameterValue;
using synth::Program;

// Decides how a running sound gets from its old state to a new one: by a list of changed values,
// by a program update, or by full replacement. plan_live_patch_change tests precisions, then
// amounts, then structure, and the order matters, because value_updates walks both programs by
// index and relies on structure_equal having matched them. Effects follow the same idea in
// plan_live_effect_change, which first proves the structure equal and then collects values.
// Numbers are equal only if both their format and their bits agree, so 0 and -0 differ.
bool same_mapping_bits(const MappingValue& a, const MappingValue& b) noexcept {
  if (a.is_binary64() != b.is_binary64()) return false;
  if (a.is_binary64()) return bits_of(a.widened()) == bits_of(b.widened());
  return bits_of(static_cast<float>(a.widened())) == bits_of(static_cast<float>(b.widened()));
}

// The domain comes first: 0.5 held as binary32 and 0.5 held as binary64 are different, although
// the numbers are equal.
bool same_parameter_bits(const ParameterValue& a, const ParameterValue& b) noexcept {
  if (a.domain() != b.domain()) return false;
  if (a.domain() == ParameterDomain::Binary64) return bits_of(a.widened()) == bits_of(b.widened());
  return bits_of(static_cast<float>(a.widened())) == bits_of(static_cast<float>(b.widened()));
}

// Looks only at positions that both sides have, so extra items on one side do not count as a
// difference and two lists of unequal length can pass. Length is left to structure_equal.
template <class Item, class Same>
bool pairwise_same(std::span<const Item> a, std::span<const Item> b, Same same) {
  const std::size_t count = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

// control_precision is not part of this test. structure_equal compares it separately, so a change
// there can still be tried as a program update, while a change in these four leads straight to
// replacement.
bool precisions_equal(const Program& a, const Program& b) noexcept {
  return a.signal_precision == b.signal_precision &&
         a.parameter_precision == b.parameter_precision &&
         a.target_precision == b.target_precision && a.mapping_precision == b.mapping_precision;
}

// Scales, offsets and route depths over the pairs present in both patches.
bool amounts_equal(const Program& a, const Program& b) {
  const auto& x = a.document;
  const auto& y = b.document;
  const bool cables =
      pairwise_same(x.cables.span(), y.cables.span(), [](const auto& p, const auto& q) {
        return same_mapping_bits(p.scale, q.scale) && same_mapping_bits(p.offset, q.offset);
      });
  const bool modulations =
      pairwise_same(x.modulations.span(), y.modulations.span(), [](const auto& p, const auto& q) {
        return same_mapping_bits(p.scale, q.scale) && same_mapping_bits(p.offset, q.offset);
      });
  const bool depths =
      pairwise_same(x.macros.span(), y.macros.span(), [](const auto& p, const auto& q) {
        return pairwise_same(p.routes.span(), q.routes.span(), [](const auto& r, const auto& s) {
          return same_mapping_bits(r.depth, s.depth);
        });
      });
  return cables && modulations && depths;
}

// Everything but the kind's parameter values.
bool node_structure_equal(const synth::NodeSpec& a, const synth::NodeSpec& b) {
  return a.id == b.id && a.kind == b.kind &&
         synth::node_random_origin(a) == synth::node_random_origin(b) &&
         a.sync_filter == b.sync_filter && a.phase_source_law == b.phase_source_law &&
         a.lfo_phase_law == b.lfo_phase_law && a.oscillator_phase_law == b.oscillator_phase_law &&
         a.oscillator_tuning_law == b.oscillator_tuning_law &&
         a.oscillator_precision == b.oscillator_precision && a.envelope_law == b.envelope_law &&
         a.filter_numerics == b.filter_numerics && a.function_numerics == b.function_numerics &&
         a.fm_numerics == b.fm_numerics;
}

// Passing both end iterators makes lists of unequal length compare as different, in contrast to
// pairwise_same.
template <class Item>
bool spans_equal(std::span<const Item> a, std::span<const Item> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Order counts: the same nodes in another order are a different structure. Of the play mode only
// monophonic or not is compared. Macros are compared by id and routes, without their value.
bool structure_equal(const Program& a, const Program& b) {
  const auto& x = a.document;
  const auto& y = b.document;
  const bool nodes = std::equal(x.nodes.span().begin(), x.nodes.span().end(),
                                y.nodes.span().begin(), y.nodes.span().end(), node_structure_equal);
  const bool macros = std::equal(
      x.macros.span().begin(), x.macros.span().end(), y.macros.span().begin(),
      y.macros.span().end(), [](const synth::DocumentMacro& p, const synth::DocumentMacro& q) {
        return p.id == q.id && spans_equal(p.routes.span(), q.routes.span());
      });
  return nodes && spans_equal(x.cables.span(), y.cables.span()) &&
         spans_equal(x.modulations.span(), y.modulations.span()) && a.output == b.output &&
         a.quality == b.quality && a.voice_envelope_law == b.voice_envelope_law &&
         a.control_precision == b.control_precision && precisions_equal(a, b) &&
         synth::program_assets_equal(a, b) && synth::program_tunings_equal(a, b) &&
         a.play_mode.is_monophonic() == b.play_mode.is_monophonic() && macros;
}

// The node's value for `descriptor`: authored, else the default in the
// node's domain.
ParameterValue effective_value(const synth::NodeSpec& node,
                               const synth::ParameterDescriptor& descriptor) {
  if (auto authored = synth::parameter_values_get(node.parameters, descriptor.key)) {
    return *authored;
  }
  if (node.parameters.domain() == ParameterDomain::Binary64) {
    return ParameterValue::binary64(descriptor.default_value);
  }
  return ParameterValue::binary32(descriptor.default_value);
}

// The update keeps the width of the value, so a binary32 value is sent as a float and a binary64
// value without loss.
LiveValueUpdate parameter_update(synth::NodeId node, synth::ParameterId parameter,
                                 const ParameterValue& value) {
  if (value.domain() == ParameterDomain::Binary64) {
    return {LiveValueUpdate::Parameter64{node, parameter, value.widened()}};
  }
  return {LiveValueUpdate::Parameter32{node, parameter, static_cast<float>(value.widened())}};
}

LiveValueUpdate macro_update(synth::MacroId macro, const MappingValue& value) {
  if (value.is_binary64()) return {LiveValueUpdate::Macro64{macro, value.widened()}};
  return {LiveValueUpdate::Macro32{macro, static_cast<float>(value.widened())}};
}

// Requires programs that structure_equal has accepted: old nodes and macros are read at the new
// program's indices without a bounds check, and the new node's kind supplies the catalogue for
// both sides. Updates come in the order parameters, macros, global controls. Programs without a
// difference in these give an empty list.
std::vector<LiveValueUpdate> value_updates(const Program& a, const Program& b) {
  std::vector<LiveValueUpdate> updates;
  const auto old_nodes = a.document.nodes.span();
  const auto new_nodes = b.document.nodes.span();
  for (std::size_t n = 0; n < new_nodes.size(); ++n) {
    for (const synth::ParameterDescriptor& descriptor :
         synth::parameter_catalog_for_node(new_nodes[n].kind)) {
      const ParameterValue before = effective_value(old_nodes[n], descriptor);
      const ParameterValue after = effective_value(new_nodes[n], descriptor);
      if (!same_parameter_bits(before, after)) {
        updates.push_back(parameter_update(new_nodes[n].id, descriptor.key, after));
      }
    }
  }
  const auto old_macros = a.document.macros.span();
  const auto new_macros = b.document.macros.span();
  for (std::size_t m = 0; m < new_macros.size(); ++m) {
    if (!same_mapping_bits(old_macros[m].value, new_macros[m].value)) {
      updates.push_back(macro_update(new_macros[m].id, new_macros[m].value));
    }
  }
  synth::GlobalControlState before = synth::project_program_global_controls(a);
  synth::GlobalControlState after = synth::project_program_global_controls(b);
  if (!synth::global_controls_equal(before, after)) {
    // Global controls travel as one complete state, however few of them changed. `after` is moved
    // from here, so the comparison has to come first.
    updates.push_back({LiveValueUpdate::GlobalControls{std::move(after)}});
  }
  return updates;
}

}  // namespace

// Changing one filter cutoff passes all three tests and yields a single value update. An added
// cable passes the test of amounts, which looks only at shared positions, then fails on structure
// and is tried as a program update. Both pointers are dereferenced at once, so neither may be
// null.
LivePatchChange plan_live_patch_change(const synth::SharedProgram& old_program,
                                       const synth::SharedProgram& new_program) {
  const Program& a = *old_program;
  const Program& b = *new_program;
  const auto replacement = [&] {
    return LivePatchChange{LivePatchChange::Replacement{new_program.clone()}};
  };
  if (!precisions_equal(a, b)) return replacement();

  // Remembers that a rebind was already tried and failed, so that it is not derived a second time
  // below.
  bool compared = false;
  // Must come before the structure test, because value_updates does not report scales, offsets or
  // route depths.
  if (!amounts_equal(a, b)) {
    auto plan = synth::derive_program_rebind(old_program, new_program);
    if (plan) return LivePatchChange{LivePatchChange::ProgramUpdate{std::move(*plan)}};
    compared = true;
  }
  if (structure_equal(a, b)) {
    return LivePatchChange{LivePatchChange::ValueUpdates{value_updates(a, b)}};
  }
  if (!compared) {
    auto plan = synth::derive_program_rebind(old_program, new_program);
    if (plan) return LivePatchChange{LivePatchChange::ProgramUpdate{std::move(*plan)}};
  }
  return replacement();
}

namespace {

// Inputs are compared in order. A changed gain counts as structure, so it rules out a value update
// for the effects.
bool effect_inputs_equal(const std::vector<fx::EffectConnection>& a,
                         const std::vector<fx::EffectConnection>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const fx::EffectConnection& p, const fx::EffectConnection& q) {
                      return p.source == q.source && bits_of(p.gain) == bits_of(q.gain);
                    });
}

double set_or_default(const fx::EffectNodeSpec& node,
                      const fx::EffectParameterDescriptor& descriptor) {
  const auto found = node.parameters.find(descriptor.key);
  return found != node.parameters.end() ? found->second : descriptor.default_value;
}

}  // namespace

// An empty list and no result mean different things: the first says that no values changed, the
// second that the documents differ in more than values. The first loop covers every node before
// anything is collected, so a late mismatch never leaves a partial list.
std::optional<std::vector<EffectValueUpdate>> plan_live_effect_change(
    const fx::EffectDocument& old_document, const fx::EffectDocument& new_document) {
  // Equal node counts have to be established first, since both loops read the old and new nodes at
  // the same index.
  if (old_document.schema_version != new_document.schema_version ||
      old_document.output != new_document.output ||
      old_document.nodes.size() != new_document.nodes.size()) {
    return std::nullopt;
  }
  for (std::size_t n = 0; n < new_document.nodes.size(); ++n) {
    const fx::EffectNodeSpec& before = old_document.nodes[n];
    const fx::EffectNodeSpec& after = new_document.nodes[n];
    // Kind settings compare by value: an echo capacity that is not a number
    // equals nothing.
    if (before.id != after.id || !(before.kind == after.kind) ||
        !effect_inputs_equal(before.inputs, after.inputs)) {
      return std::nullopt;
    }
  }
  std::vector<EffectValueUpdate> updates;
  for (std::size_t n = 0; n < new_document.nodes.size(); ++n) {
    const fx::EffectNodeSpec& before = old_document.nodes[n];
    const fx::EffectNodeSpec& after = new_document.nodes[n];
    // Goes by the kind's descriptors, not by the stored parameters, so an entry the kind does not
    // list produces no update. A parameter set to its default and one left unset compare equal,
    // provided the bits agree.
    for (const fx::EffectParameterDescriptor& descriptor :
         fx::effect_kind_parameter_descriptors(after.kind)) {
      const double value = set_or_default(after, descriptor);
      if (bits_of(set_or_default(before, descriptor)) != bits_of(value)) {
        updates.push_back(EffectValueUpdate{after.id, descriptor.key, value});
      }
    }
  }
  return updates;
}

}  // namespace veltrane::sound

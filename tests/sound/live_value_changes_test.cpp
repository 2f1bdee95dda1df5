/*
 * Checks how a difference between two patches or two effect documents is sorted into value updates
 * a running sound can take and changes that need more. The patch tests compile a preset and an
 * edited copy, plan the change between the two programs and look at which alternative comes back.
 * The effect tests compare documents directly: a list, possibly empty, means values alone differ,
 * while no list means the difference goes beyond parameters.
 */
#include "core/sound/live/live_value_changes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound {
namespace {

using synth::Patch;
using synth::SharedProgram;

// Throws instead of using a fatal assertion, since those need a function that returns void.
SharedProgram live_compiled(const Patch& patch) {
  auto program = synth::compile_patch(patch);
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  return std::move(*program);
}

// A value inside the descriptor's range that differs from `current`.
float live_other_value(const synth::ParameterDescriptor& descriptor, float current) {
  const float middle = descriptor.minimum + (descriptor.maximum - descriptor.minimum) / 2.0f;
  // Halves the distance to the minimum when the middle is taken. For a range of 0 to 8 the answer
  // is 4, or 2 if the current value is already 4. The range must have some width for the two to
  // differ.
  return middle != current ? middle : descriptor.minimum + (middle - descriptor.minimum) / 2.0f;
}

// A parameter without an authored value counts as standing at its default, so an edit is measured
// against what the node really uses.
float live_current(const synth::NodeSpec& node, const synth::ParameterDescriptor& descriptor) {
  auto authored = synth::parameter_values_get(node.parameters, descriptor.key);
  return authored ? static_cast<float>(authored->widened()) : descriptor.default_value;
}

struct ExpectedParameter {
  synth::NodeId node;
  synth::ParameterId key;
  float value;
};

// The reference points into the change, so the change must outlive it. A temporary passed here
// lasts until the end of the full expression, which is enough for a check made on the spot.
const std::vector<LiveValueUpdate>& value_updates_of(const LivePatchChange& change) {
  const auto* values = std::get_if<LivePatchChange::ValueUpdates>(&change.change);
  if (values == nullptr) throw std::runtime_error("not a values-only change");
  return values->updates;
}

TEST(LivePatchChange, CandidateGivesOneParameterUpdatePerChangeInNodeAndCatalogueOrder) {
  const Patch base = synth::build_preset_modular_warm_poly();
  Patch candidate = base;
  // Two parameters of the last node with at least two, set in reverse
  // catalogue order, and the first parameter of the first node with any.
  std::vector<ExpectedParameter> expected;
  // The node count stands for "not found" in both indices, and the assertions after the loop rely
  // on it.
  std::size_t first = candidate.nodes.size();
  std::size_t last = candidate.nodes.size();
  for (std::size_t n = 0; n < candidate.nodes.size(); ++n) {
    const auto catalogue = synth::parameter_catalog_for_node(candidate.nodes[n].kind);
    // Keeps the first hit, whereas the next line overwrites its index on each match and so ends at
    // the last one.
    if (!catalogue.empty() && first == candidate.nodes.size()) first = n;
    if (catalogue.size() >= 2) last = n;
  }
  // Two distinct nodes are needed: otherwise the edits could touch the same parameter and the
  // order of nodes would go untested.
  ASSERT_LT(first, last);
  ASSERT_LT(last, candidate.nodes.size());
  // Changes the candidate in place and returns what the plan should report for it. The current
  // value has to be read before the new one is written.
  const auto edit = [&](std::size_t n, std::size_t slot) {
    synth::NodeSpec& node = candidate.nodes[n];
    const synth::ParameterDescriptor& descriptor =
        synth::parameter_catalog_for_node(node.kind)[slot];
    const float value = live_other_value(descriptor, live_current(node, descriptor));
    synth::parameter_values_set(node.parameters, descriptor.key,
                                synth::ParameterValue::binary32(value));
    return ExpectedParameter{node.id, descriptor.key, value};
  };
  const ExpectedParameter late_second = edit(last, 1);
  const ExpectedParameter late_first = edit(last, 0);
  const ExpectedParameter early = edit(first, 0);
  // The edits were made back to front, so a plan that merely followed the order of editing would
  // fail against this list.
  expected = {early, late_first, late_second};

  const LivePatchChange change =
      plan_live_patch_change(live_compiled(base), live_compiled(candidate));
  const auto& updates = value_updates_of(change);
  ASSERT_EQ(updates.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto* update = std::get_if<LiveValueUpdate::Parameter32>(&updates[i].update);
    ASSERT_NE(update, nullptr) << i;
    EXPECT_EQ(update->node, expected[i].node) << i;
    EXPECT_TRUE(update->parameter == expected[i].key) << i;
    // Comparing bits allows no rounding and tells 0.0 from -0.0.
    EXPECT_EQ(base::bits_of(update->value), base::bits_of(expected[i].value)) << i;
  }
}

TEST(LivePatchChange, ValueAndStructureCases) {
  const Patch base = synth::build_preset_modular_warm_poly();
  const SharedProgram base_program = live_compiled(base);

  // A default value written where none was authored changes nothing.
  Patch defaulted = base;
  bool wrote_default = false;
  for (synth::NodeSpec& node : defaulted.nodes) {
    for (const synth::ParameterDescriptor& descriptor :
         synth::parameter_catalog_for_node(node.kind)) {
      // The flag makes the loops write a single parameter, the first one that has no authored
      // value.
      if (wrote_default || synth::parameter_values_get(node.parameters, descriptor.key)) continue;
      synth::parameter_values_set(node.parameters, descriptor.key,
                                  synth::ParameterValue::binary32(descriptor.default_value));
      wrote_default = true;
    }
  }
  // Without this check, a preset with all its parameters authored would compare equal to itself
  // and prove nothing.
  ASSERT_TRUE(wrote_default);
  EXPECT_TRUE(
      value_updates_of(plan_live_patch_change(base_program, live_compiled(defaulted))).empty());

  // The voice gain is a global control: one update with the new state.
  Patch louder = base;
  louder.voice.gain = base.voice.gain * 0.5f;
  const LivePatchChange gain_change = plan_live_patch_change(base_program, live_compiled(louder));
  const auto& gain_updates = value_updates_of(gain_change);
  ASSERT_EQ(gain_updates.size(), 1u);
  const auto* controls = std::get_if<LiveValueUpdate::GlobalControls>(&gain_updates[0].update);
  ASSERT_NE(controls, nullptr);
  EXPECT_TRUE(synth::global_controls_equal(
      controls->state, synth::project_program_global_controls(*live_compiled(louder))));

  // A macro value: one macro update in the macro's domain.
  ASSERT_FALSE(base.macros.empty());
  {
    Patch turned = base;
    // Takes 0.75 if the macro already stands at 0.25, so the value changes whatever it was.
    turned.macros[0].value = synth::MappingValue::binary32(
        static_cast<float>(base.macros[0].value.widened()) == 0.25f ? 0.75f : 0.25f);
    const LivePatchChange macro_change =
        plan_live_patch_change(base_program, live_compiled(turned));
    const auto& macro_updates = value_updates_of(macro_change);
    ASSERT_EQ(macro_updates.size(), 1u);
    const auto* macro = std::get_if<LiveValueUpdate::Macro32>(&macro_updates[0].update);
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(macro->macro, base.macros[0].id);
  }

  // Another signal precision: always a replacement.
  Patch wide = base;
  // Raises the version to 46 if it is lower and leaves a higher one alone.
  wide.schema_version = std::max<std::uint32_t>(wide.schema_version, 46);
  wide.signal_precision = synth::NumericPrecision::Binary64;
  wide.control_precision = synth::ControlPrecision::Precise;
  wide.parameter_precision = synth::NumericPrecision::Binary64;
  const LivePatchChange widened = plan_live_patch_change(base_program, live_compiled(wide));
  EXPECT_TRUE(std::holds_alternative<LivePatchChange::Replacement>(widened.change));

  // A new node: never a values-only answer.
  Patch grown = base;
  synth::NodeSpec extra;
  extra.id = 1000;
  extra.kind = synth::default_node_kind(synth::NodeKindTag::Noise);
  grown.nodes.push_back(extra);
  const LivePatchChange added = plan_live_patch_change(base_program, live_compiled(grown));
  // Any other alternative is accepted here. If it is a replacement, its program must be built from
  // the candidate, which the node count shows.
  EXPECT_FALSE(std::holds_alternative<LivePatchChange::ValueUpdates>(added.change));
  if (const auto* replaced = std::get_if<LivePatchChange::Replacement>(&added.change)) {
    EXPECT_EQ(replaced->program->document.nodes.size(), grown.nodes.size());
  }

  // Only a cable's scale: the comparison's plan or a replacement.
  ASSERT_FALSE(base.cables.empty());
  {
    Patch scaled = base;
    // A scale of 1.0 becomes 0.625. The added 0.125 makes a scale of 0 change as well, which
    // halving alone would not.
    scaled.cables[0].scale = synth::MappingValue::binary32(
        static_cast<float>(base.cables[0].scale.widened()) * 0.5f + 0.125f);
    const LivePatchChange change = plan_live_patch_change(base_program, live_compiled(scaled));
    EXPECT_FALSE(std::holds_alternative<LivePatchChange::ValueUpdates>(change.change));
  }
}

fx::EffectNodeSpec live_effect_node(std::uint32_t id, fx::EffectKind kind, std::uint32_t source) {
  fx::EffectNodeSpec node;
  node.id = id;
  node.kind = std::move(kind);
  // Node 0 is the input and gets no connection, so its source argument is ignored.
  if (id != 0) node.inputs.push_back(fx::EffectConnection{source, 1.0});
  return node;
}

// Input 0, reverb 1, phaser 2 (4 stages), echo 3 (250 ms).
fx::EffectDocument live_effect_chain() {
  // Nodes are added in order of id, so a node's index equals its id. The tests index the list on
  // that basis.
  fx::EffectDocument document;
  document.schema_version = 1;
  document.nodes.push_back(live_effect_node(0, fx::effect_kind(fx::EffectKindId::Input), 0));
  document.nodes.push_back(live_effect_node(1, fx::effect_kind(fx::EffectKindId::Reverb), 0));
  document.nodes.push_back(live_effect_node(2, fx::EffectKind{fx::PhaserKind{4}}, 1));
  document.nodes.push_back(live_effect_node(3, fx::EffectKind{fx::EchoKind{250.0f}}, 2));
  document.output = 3;
  return document;
}

TEST(LiveEffectChange, ValuesOnlyOrNone) {
  const fx::EffectDocument base = live_effect_chain();
  const auto reverb_table = fx::effect_kind_descriptor_table(fx::EffectKindId::Reverb);
  ASSERT_FALSE(reverb_table.empty());
  const fx::EffectParameterDescriptor& reverb_first = reverb_table[0];

  fx::EffectDocument reverb = base;
  // The expected update repeats this sum, so the comparison needs no tolerance.
  reverb.nodes[1].parameters[reverb_first.key] = reverb_first.default_value + 0.125;
  const auto one = plan_live_effect_change(base, reverb);
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0],
            (EffectValueUpdate{1, reverb_first.key, reverb_first.default_value + 0.125}));

  // Writing out the default leaves the effective value as it was. The answer is then an empty
  // list, which is not the same as no list.
  fx::EffectDocument defaulted = base;
  defaulted.nodes[1].parameters[reverb_first.key] = reverb_first.default_value;
  const auto none_changed = plan_live_effect_change(base, defaulted);
  ASSERT_TRUE(none_changed.has_value());
  EXPECT_TRUE(none_changed->empty());

  // The stage count belongs to the node's kind and not to its parameters, so going from 4 to 6 has
  // no values-only plan.
  fx::EffectDocument stages = base;
  stages.nodes[2].kind = fx::EffectKind{fx::PhaserKind{6}};
  EXPECT_FALSE(plan_live_effect_change(base, stages).has_value());

  // A NaN is not equal to itself, so there is no plan even though both arguments are the same
  // document.
  fx::EffectDocument unknown_capacity = base;
  unknown_capacity.nodes[3].kind =
      fx::EffectKind{fx::EchoKind{std::numeric_limits<float>::quiet_NaN()}};
  EXPECT_FALSE(plan_live_effect_change(unknown_capacity, unknown_capacity).has_value());

  // The two gains are equal under ==, so the refusal shows that the sign of zero counts as a
  // difference. Neither document is compared with the base.
  fx::EffectDocument negative_gain = base;
  negative_gain.nodes[1].inputs[0].gain = -0.0;
  fx::EffectDocument positive_gain = base;
  positive_gain.nodes[1].inputs[0].gain = 0.0;
  EXPECT_FALSE(plan_live_effect_change(positive_gain, negative_gain).has_value());

  fx::EffectDocument shorter = base;
  shorter.nodes.pop_back();
  // Node 3 is gone, so the output has to name the node before it.
  shorter.output = 2;
  EXPECT_FALSE(plan_live_effect_change(base, shorter).has_value());
}

}  // namespace
}  // namespace veltrane::sound

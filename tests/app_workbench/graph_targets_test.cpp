// Parameter targets of a module: which parameter the jack shows, where the
// jack sits and how many other parameters are modulated.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/graph/parameter_targets.hpp"
#include "app/workbench/text/list_rules.hpp"

namespace veltrane::workbench {
namespace {

using K = synth::NodeKind;

// A filter (three eligible parameters, 3 inputs, 1 output) and an oscillator
// (one integer-scaled parameter among eligible ones).
struct TargetsFixture {
  synth::Patch patch;
  GraphCanvasState state;
  synth::ParameterId filter_first;
  synth::ParameterId filter_second;
  synth::ParameterId filter_third;
  synth::ParameterId oscillator_integer;

  // Relies on the filter's catalogue having at least three entries and the oscillator's an
  // integer-scaled one. The oscillator's catalogue is held in a local so that begin and end belong
  // to the same object.
  TargetsFixture() {
    synth::NodeSpec filter;
    filter.id = 1;
    filter.kind = synth::NodeKind{K::Filter{}};
    synth::NodeSpec oscillator;
    oscillator.id = 2;
    oscillator.kind = synth::NodeKind{K::Oscillator{}};
    patch.nodes = {filter, oscillator};
    state.module_positions = {{1, {0, 0}}, {2, {400, 0}}};
    const synth::ParameterCatalogue filter_catalogue =
        synth::parameter_catalog_for_node(filter.kind);
    filter_first = filter_catalogue[0].key;
    filter_second = filter_catalogue[1].key;
    filter_third = filter_catalogue[2].key;
    const synth::ParameterCatalogue osc = synth::parameter_catalog_for_node(oscillator.kind);
    oscillator_integer = std::find_if(osc.begin(), osc.end(), [](const auto& d) {
                           return d.scale == synth::ParameterScale::Integer;
                         })->key;
  }
  // Appends without checking that the parameter belongs to the node, which lets a test give the
  // oscillator a filter's parameter. The order of calls matters, as the jack shows the first
  // modulation of its module.
  void modulate(synth::NodeId node, synth::ParameterId parameter, synth::NodeId from = 2) {
    synth::ParameterModulation m;
    m.from = {from, 0};
    m.target = {node, parameter};
    patch.modulations.push_back(m);
  }
};

// Three sources are tried in turn: the focused target, the first modulation of this module, the
// first catalogue entry. A focused target that names another module or an ineligible parameter is
// passed over, so with the oscillator's integer parameter focused on module 1 the jack returns to
// the modulation of filter_third and not to the catalogue.
TEST(JackTarget, CanvasTargetThenFirstModulationThenCatalogue) {
  TargetsFixture f;
  ASSERT_TRUE(parameter_is_target_eligible(
      *synth::parameter_descriptor_for(f.patch.nodes[0].kind, f.filter_third)));
  const auto jack = [&] { return jack_target_of_module(f.patch, f.patch.nodes[0], f.state); };
  EXPECT_EQ(jack(), (synth::ParameterKey{1, f.filter_first})) << "catalogue order";

  f.modulate(2, f.filter_second);  // another node: not this module's
  f.modulate(1, f.filter_third);
  f.modulate(1, f.filter_second);
  EXPECT_EQ(jack(), (synth::ParameterKey{1, f.filter_third})) << "first modulation";

  f.state.focused_target = synth::ParameterKey{2, f.filter_second};
  EXPECT_EQ(jack(), (synth::ParameterKey{1, f.filter_third})) << "canvas target of another node";
  f.state.focused_target = synth::ParameterKey{1, f.filter_second};
  EXPECT_EQ(jack(), (synth::ParameterKey{1, f.filter_second})) << "canvas target";
  f.state.focused_target = synth::ParameterKey{1, f.oscillator_integer};
  EXPECT_EQ(jack(), (synth::ParameterKey{1, f.filter_third})) << "ineligible canvas target";

  // An ineligible first modulation falls through to the catalogue.
  TargetsFixture g;
  g.modulate(2, g.oscillator_integer);
  const auto& oscillator = g.patch.nodes[1];
  const std::optional<synth::ParameterKey> shown =
      jack_target_of_module(g.patch, oscillator, g.state);
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->parameter, g.oscillator_integer);
  EXPECT_EQ(shown->parameter, synth::parameter_catalog_for_node(oscillator.kind)[0].key);
}

// A null pointer stands for each kind of refusal, so a caller cannot tell a missing node from an
// ineligible parameter.
TEST(JackTarget, EligibleDescriptor) {
  TargetsFixture f;
  struct Case {
    const char* name;
    synth::ParameterKey key;
    bool eligible;
  };
  const Case cases[] = {
      {"filter parameter", {1, f.filter_first}, true},
      {"missing node", {7, f.filter_first}, false},
      {"integer scaled", {2, f.oscillator_integer}, false},
      {"no parameter", {1, kNoParameter}, false},
      {"not in the kind's catalogue", {1, f.oscillator_integer}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eligible_target_descriptor(f.patch, c.key) != nullptr, c.eligible) << c.name;
  }
}

// Nothing is focused or modulated, so the filter's first parameter is the one shown. Its anchor is
// 200 + 7 + 2 × (111 + 34.5) = 498 down, and another parameter sits one row of 23 lower, at 544.
// The x of 105 is the module's left edge, 100 + 5 + 2 × 0. port_anchor must agree for a jack
// reference, empty results included.
TEST(JackAnchor, OffsetBelowThePortBlock) {
  TargetsFixture f;
  f.state.zoom = 2.0f;
  f.state.pan = {5, 7};
  const Vec2 origin{100, 200};
  struct Case {
    const char* name;
    synth::ParameterKey key;
    std::optional<Vec2> anchor;
  };
  // Port block 42 + 3 × 23 = 111; the shown jack at 34.5 below it, any other
  // parameter at 57.5.
  const Case cases[] = {
      {"the shown jack", {1, f.filter_first}, Vec2{105, 207 + 2 * 145.5f}},
      {"another parameter", {1, f.filter_second}, Vec2{105, 207 + 2 * 168.5f}},
      {"ineligible", {2, f.oscillator_integer}, std::nullopt},
      {"missing node", {9, f.filter_first}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parameter_jack_anchor(f.patch, f.state, origin, c.key), c.anchor) << c.name;
    EXPECT_EQ(port_anchor(f.patch, f.state, origin, PortRef::jack(c.key)), c.anchor) << c.name;
  }
}

// A parameter counts once however many modulations it has: filter_second has two sources and adds
// one. With filter_first as the jack's key, filter_second and filter_third make 2; with
// filter_second as the key, filter_first and filter_third make 2 again. Modulations of module 2 do
// not count.
TEST(OtherModulatedCount, NeverCountsTheJacksKey) {
  TargetsFixture f;
  const synth::ParameterKey jack{1, f.filter_first};
  EXPECT_EQ(other_modulated_parameter_count(f.patch, 1, jack), 0u);
  for (int i = 0; i < 3; ++i) f.modulate(1, f.filter_first);
  EXPECT_EQ(other_modulated_parameter_count(f.patch, 1, jack), 0u);
  f.modulate(1, f.filter_second);
  f.modulate(1, f.filter_second, 1);
  f.modulate(1, f.filter_third);
  f.modulate(2, f.filter_third);  // another node
  EXPECT_EQ(other_modulated_parameter_count(f.patch, 1, jack), 2u);
  EXPECT_EQ(other_modulated_parameter_count(f.patch, 1, {1, f.filter_second}), 2u);
}

}  // namespace
}  // namespace veltrane::workbench

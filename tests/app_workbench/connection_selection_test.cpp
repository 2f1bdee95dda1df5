// The connection inspector below the canvas through the headless driver: the
// draft prompts, the selected cable's and modulation's headings, fields and
// buttons, and the guarded edits they push.
#include "app/workbench/panels/connection_selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "app/workbench/text/list_rules.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/app_workbench/connections_fixture.hpp"

namespace veltrane::workbench {
namespace {

using D = ConnectionDraft;

// The preset with six modulations from the first module with outputs to
// eligible parameters of the others.
synth::Patch routed_patch() {
  // Takes the first module that has an output port as the only source, then walks the other
  // modules and routes that module's port 0 to their eligible parameters until six routes exist.
  // The preset must contain a module with outputs, because source is dereferenced without a check.
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  const synth::NodeSpec* source = nullptr;
  for (const synth::NodeSpec& node : patch.nodes) {
    if (!synth::node_output_ports(node.kind).empty()) {
      source = &node;
      break;
    }
  }
  const synth::NodeId from = source->id;
  // Drops the preset's own routes, so that indices 0 to 5 are exactly the ones added below.
  patch.modulations.clear();
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == from) continue;
    for (const synth::ParameterDescriptor& d : synth::parameter_catalog_for_node(node.kind)) {
      // Leaves only the inner loop. The outer one still visits the remaining modules, but each
      // stops at its first parameter, so the count never passes six.
      if (patch.modulations.size() == 6) break;
      if (!parameter_is_target_eligible(d)) continue;
      // Depth 0.5 and offset 0 are relied on later: the typed-depth test enters 0.5 and expects no
      // edit.
      patch.modulations.push_back({{from, 0},
                                   {node.id, d.key},
                                   synth::MappingValue::binary32(0.5f),
                                   synth::MappingValue::binary32(0.0f)});
    }
  }
  return patch;
}

struct SelectionTest : ::testing::Test {
  testing::ConnectionsFixture fixture{routed_patch()};
  void SetUp() override {
    // Plugs the inspector under test into the window; the fixture passes its hooks along in each
    // frame it draws.
    fixture.hooks.connection_inspector = handle_canvas_selection;
    // The tests index cables up to 3 and modulations up to 5, so a changed preset stops here and
    // not at an index out of range.
    ASSERT_GE(fixture.document_patch.cables.size(), 4u);
    ASSERT_EQ(fixture.document_patch.modulations.size(), 6u);
  }
  // A selection holds the index and a copy of the cable. The copy is what lets the inspector
  // notice that another cable has moved into that index.
  void select_cable(std::uint64_t index) {
    fixture.state.selected_cable = SelectedCable{index, fixture.document_patch.cables[index]};
  }
  void select_route(std::uint64_t index) {
    fixture.state.selected_modulation =
        SelectedModulation{index, fixture.document_patch.modulations[index]};
  }
};

// Compares only the start of each prompt, so the wording after it may change. An input and a jack
// both ask for an output, while an output asks for an input or a parameter.
TEST(SelectionPrompt, EachDraftKindHasItsInstruction) {
  const struct {
    D draft;
    std::string_view starts;
  } cases[] = {
      {D{D::FromEndpoint{PortRef::input(1, 0)}}, "Choose an output port."},
      {D{D::FromEndpoint{PortRef::jack({1, {}})}}, "Choose an output port."},
      {D{D::FromEndpoint{PortRef::output(1, 0)}}, "Choose an input port or parameter target."},
      {D{D::RewireCable{0, PortSide::Input}},
       "Choose a new input. Right-click or Esc cancels; the existing cable"},
      {D{D::RewireCable{0, PortSide::Output}},
       "Choose a new output. Right-click or Esc cancels; the existing cable"},
      {D{D::RewireModulation{0, D::ModulationEnd::Source}},
       "Choose a new output. Right-click or Esc cancels; the existing modulation"},
      {D{D::RewireModulation{0, D::ModulationEnd::Target}}, "Choose a new parameter."},
  };
  for (const auto& c : cases) {
    const auto prompt = canvas_selection_prompt(c.draft);
    ASSERT_TRUE(prompt.has_value()) << c.starts;
    EXPECT_EQ(prompt->substr(0, c.starts.size()), c.starts);
  }
  // An empty draft has nothing to instruct, so it must give no prompt at all.
  EXPECT_FALSE(canvas_selection_prompt(D{}).has_value());
}

// Indices count from 0 and headings from 1, so route 4 reads "Modulation 5". Module ids are
// printed as they are, without that shift.
TEST_F(SelectionTest, HeadingsNumberFromOneAndNamePortsWithoutUnderscores) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  const synth::Patch& patch = fixture.document_patch;
  for (std::uint64_t i = 0; i < patch.cables.size(); ++i) {
    const auto heading = cable_selection_heading(english, patch, {i, patch.cables[i]});
    ASSERT_TRUE(heading.has_value());
    const std::string start = "Connection " + std::to_string(i + 1) + ": #" +
                              std::to_string(patch.cables[i].from.node) + " ";
    EXPECT_EQ(heading->substr(0, start.size()), start) << *heading;
    EXPECT_NE(heading->find(" \u2192 #" + std::to_string(patch.cables[i].to.node) + " "),
              std::string::npos);
    // Searches the whole heading, so an underscore in either port's name fails the test.
    EXPECT_EQ(heading->find('_'), std::string::npos) << *heading;
  }
  const auto route = modulation_selection_heading(english, patch, {4, patch.modulations[4]});
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->rfind("Modulation 5: #", 0), 0u) << *route;
}

// The edit carries scale and offset together, so a change of the offset alone must hand the
// cable's old scale back untouched. The guard's revision must be the session's own, since the edit
// names its cable by index. 0.5 is exact in binary32, so the widened value compares equal.
TEST_F(SelectionTest, AnOffsetOnlyChangeIsOneGuardedMappingEdit) {
  select_cable(0);
  fixture.settle();
  ASSERT_TRUE(
      ui::acceptance_click_type_and_enter(fixture.headless, "graph-offset", "0.5").has_value());
  ASSERT_EQ(fixture.labelled.size(), 1u);
  const auto& edit = fixture.labelled[0];
  EXPECT_EQ(edit.label, "Connection mapping");
  ASSERT_TRUE(edit.guard.has_value());
  EXPECT_EQ(edit.guard->base_revision, fixture.session.revision);
  const auto& mapping = std::get<sound::DesignEdit::CableMapping>(edit.edits.at(0).kind);
  EXPECT_EQ(mapping.index, 0u);
  EXPECT_EQ(mapping.scale, fixture.document_patch.cables[0].scale);
  EXPECT_EQ(mapping.offset.widened(), 0.5);
}

// Erasing cable 1 moves the former cable 2 into index 1, so the index stays valid while the copy
// in the selection no longer matches. The inspector must then show no cable fields and not those
// of the neighbour.
TEST_F(SelectionTest, AStaleCableShowsNothingAndAModulationHidesTheCable) {
  select_cable(1);
  synth::Patch undone = fixture.document_patch;
  undone.cables.erase(undone.cables.begin() + 1);
  // A set preview is drawn in place of the document's patch, which makes the selection stale
  // without touching the session.
  fixture.preview = std::make_unique<synth::Patch>(undone);
  fixture.settle();
  EXPECT_FALSE(fixture.has_widget("graph-scale"));
  fixture.preview.reset();
  // Selects again, so this half does not depend on whether the stale selection was kept or
  // dropped.
  select_cable(1);
  fixture.settle();
  EXPECT_TRUE(fixture.has_widget("graph-scale"));

  // The cable selection is not cleared here, so the modulation has to win over it.
  select_route(2);
  fixture.settle();
  EXPECT_FALSE(fixture.has_widget("graph-scale"));
  EXPECT_TRUE(fixture.has_widget("graph-modulation-scale"));
}

// Moving an end only arms a draft, and the edit waits for the choice of a new port; disconnecting
// pushes its edit at once.
TEST_F(SelectionTest, MoveInputArmsTheRewireAndDisconnectPushesOneGuardedEdit) {
  select_cable(3);
  fixture.settle();
  ASSERT_TRUE(fixture.click("graph-move-input").has_value());
  EXPECT_TRUE(fixture.labelled.empty());
  EXPECT_EQ(fixture.state.draft, (D{D::RewireCable{3, PortSide::Input}}));

  // Clears the armed rewire and the cable by hand, so the second half starts with a route as its
  // only selection and the final check on the draft means something.
  fixture.state.draft = {};
  fixture.state.selected_cable.reset();
  select_route(5);
  fixture.settle();
  ASSERT_TRUE(fixture.click("graph-modulation-disconnect").has_value());
  ASSERT_EQ(fixture.labelled.size(), 1u);
  const auto& edit = fixture.labelled[0];
  EXPECT_EQ(edit.label, "Disconnect parameter modulation");
  ASSERT_EQ(edit.edits.size(), 1u);
  EXPECT_EQ(std::get<sound::DesignEdit::RemoveModulation>(edit.edits[0].kind).index, 5u);
  EXPECT_TRUE(edit.guard.has_value()) << "addressed by index";
  EXPECT_TRUE(fixture.state.draft.is_none());
}

// Starts from the depth of 0.5 that routed_patch gives each route. 0.625 is exact in binary32, so
// the expected value has the same bits as the typed one. The edit replaces the whole modulation,
// which is why the target is checked too.
TEST_F(SelectionTest, ATypedDepthIsOneMappingEditAndTheSameBitsNone) {
  select_route(0);
  fixture.settle();
  // The same value typed again commits the same bits: nothing.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(fixture.headless, "graph-modulation-scale", "0.5")
                  .has_value());
  EXPECT_TRUE(fixture.labelled.empty());
  ASSERT_TRUE(
      ui::acceptance_click_type_and_enter(fixture.headless, "graph-modulation-scale", "0.625")
          .has_value());
  ASSERT_EQ(fixture.labelled.size(), 1u);
  EXPECT_EQ(fixture.labelled[0].label, "Parameter modulation mapping");
  const auto& replaced =
      std::get<sound::DesignEdit::ReplaceModulation>(fixture.labelled[0].edits.at(0).kind);
  EXPECT_EQ(replaced.index, 0u);
  EXPECT_EQ(replaced.modulation.scale, synth::MappingValue::binary32(0.625f));
  EXPECT_EQ(replaced.modulation.target, fixture.document_patch.modulations[0].target);
}

// The depth and offset labels carry the target's unit in brackets, and none
// when the parameter has no unit.
TEST_F(SelectionTest, RouteLabelsNameTheUnitOnlyWhenThereIsOne) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  const synth::Patch& patch = fixture.document_patch;
  // Record which of the two label forms has been checked, so at most two of the six routes are
  // drawn.
  bool with_unit = false;
  bool without_unit = false;
  for (std::uint64_t i = 0; i < patch.modulations.size(); ++i) {
    const synth::ParameterKey& target = patch.modulations[i].target;
    const synth::NodeSpec* node = nullptr;
    for (const synth::NodeSpec& n : patch.nodes) {
      if (n.id == target.node) node = &n;
    }
    ASSERT_NE(node, nullptr);
    const auto* descriptor = synth::parameter_descriptor_for(node->kind, target.parameter);
    ASSERT_NE(descriptor, nullptr);
    const std::string unit(parameter_unit_label(english, *descriptor));
    // Picks the flag that belongs to this route's form, skips the route when that form has been
    // seen, and otherwise sets the same flag on the next line.
    if (unit.empty() ? without_unit : with_unit) continue;
    (unit.empty() ? without_unit : with_unit) = true;
    fixture.state.selected_cable.reset();
    select_route(i);
    fixture.settle();
    // Labels are not named widgets, so their wording is read from the text shapes of the last
    // frame.
    std::vector<std::string> texts;
    for (const auto& shape : fixture.shapes()) {
      if (const auto* text = std::get_if<ui::TextShape>(&shape.shape)) {
        texts.push_back(text->galley->text);
      }
    }
    // Matches whole texts only. The check below that the bare "Modulation depth" is absent relies
    // on it, as a search for a part would also find the label with a unit.
    const auto shows = [&](const std::string& wanted) {
      return std::find(texts.begin(), texts.end(), wanted) != texts.end();
    };
    if (unit.empty()) {
      EXPECT_TRUE(shows("Modulation depth")) << "route " << i;
      EXPECT_TRUE(shows("Offset")) << "route " << i;
    } else {
      EXPECT_TRUE(shows("Modulation depth (" + unit + ")")) << "route " << i;
      EXPECT_TRUE(shows("Offset (" + unit + ")")) << "route " << i;
      EXPECT_FALSE(shows("Modulation depth")) << "route " << i;
    }
  }
  // Only the form without a unit has to occur; the other is checked when one of the six routes has
  // a unit.
  EXPECT_TRUE(without_unit) << "the preset routes to no unit-less parameter";
}

}  // namespace
}  // namespace veltrane::workbench

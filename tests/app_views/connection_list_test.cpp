// The Connections window's cable list through the headless driver: the
// endpoint labels, the endpoint pickers' fallbacks, the list's share of the
// window, and the edits its rows and the new-cable editor queue.
#include "app/views/workspace/connection_list.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::app {
namespace {

using ListLabelled = workbench::WorkbenchIntent::LabelledEdit;
using sound::PortDirection;

// Sets only the id and the kind. The ports follow from the kind, so the tag decides which ports
// the node offers.
synth::NodeSpec list_node_of(synth::NodeId id, synth::NodeKindTag tag) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = synth::default_node_kind(tag);
  return node;
}

// Hosts the list with its session, picker state and canvas, and gathers the edits it queues
// without applying them. The patch and the session's revision therefore stay as they were, and
// tests can compare edits with the patch afterwards.
struct ListScreen {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  // Reads the patch declared above, so the two members must keep this order. A failure throws,
  // because a member's initialiser cannot use the test macros that end a test.
  sound::SoundEditSession session = [this] {
    auto admitted = sound::admit_patch_with_default_reservations(patch, 0, 0);
    if (!admitted) throw std::runtime_error(sound::fmt_authoring_error(admitted.error()));
    return std::move(*admitted);
  }();
  // Shown instead of the session's patch when set.
  std::optional<synth::Patch> shown;
  // Stands for a design edit that is still being prepared.
  bool busy = false;
  ConnectionListState state;
  workbench::ConnectionsWindowRecord record;
  workbench::GraphCanvasState canvas;
  std::vector<ListLabelled> labelled;

  // The state, record and canvas persist between frames, while the edits are new in each frame and
  // have to be carried over before it ends.
  void operator()(ui::Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  {{0.0f, 0.0f}, {900.0f, 700.0f}});
      workbench::WorkbenchFrameEdits edits;
      connection_list_show(root, 600.0f, {session, shown ? *shown : patch, busy}, state, record,
                           canvas, edits);
      for (const ui::NamedWidgetRecord& named : edits.named_widgets) {
        context.record_named_widget(named.name, named.id, named.rect, named.interact_rect);
      }
      // Only labelled edits are kept; other intents are dropped. An empty list therefore says that
      // no labelled edit was queued, not that the frame had no intents at all.
      for (workbench::WorkbenchIntent& intent : edits.intents) {
        if (auto* edit = std::get_if<ListLabelled>(&intent.kind))
          labelled.push_back(std::move(*edit));
      }
    });
  }
};

struct ConnectionListTest : ::testing::Test {
  ListScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });

  // The tests address cables 0 to 3 by index, so the preset must have at least four.
  void SetUp() override { ASSERT_GE(screen.patch.cables.size(), 4u); }
  bool has(std::string_view name) { return ui::acceptance_find_named_entry(ui, name).has_value(); }
  // Fails the test if the driver cannot click the widget, so a later check that nothing was queued
  // cannot pass merely because the button was missing. The assertion leaves only this helper; the
  // test body goes on.
  void click(std::string_view name) {
    const auto clicked = ui::acceptance_click_widget_center(ui, name);
    ASSERT_TRUE(clicked.has_value()) << name << ": " << clicked.error();
  }
};

TEST(EndpointLabel, NodeNumberPointAndCatalogueName) {
  const kit::Catalogue english = workbench::workbench_catalogue_for(0);
  const std::vector<synth::NodeSpec> nodes{list_node_of(0, synth::NodeKindTag::Output),
                                           list_node_of(3, synth::NodeKindTag::Constant)};
  // Whatever cannot be resolved gives a question mark instead of a failure: a port past the end, a
  // direction the node lacks, or a node that is not in the list. The node's number is kept in each
  // case.
  const struct {
    sound::PortRef endpoint;
    std::string label;
  } cases[] = {
      {{3, 0, PortDirection::Output}, "#3.value"},
      {{3, 9, PortDirection::Output}, "#3.?"},  // no such output
      {{3, 0, PortDirection::Input}, "#3.?"},   // a constant reads nothing
      {{99, 0, PortDirection::Output}, "#99.?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_endpoint_label(english, nodes, c.endpoint), c.label) << c.label;
  }
  // Catalogue names are shown with blanks for underscores.
  for (const synth::NodeSpec& node : synth::build_preset_modular_warm_poly().nodes) {
    const auto inputs = synth::node_input_ports(node.kind);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::string label =
          format_endpoint_label(english, std::vector<synth::NodeSpec>{node},
                                {node.id, static_cast<std::uint8_t>(i), PortDirection::Input});
      // Searching backwards from position 0 can only match at the start, so this checks the
      // prefix, for example "#3." for node 3.
      EXPECT_EQ(label.rfind("#" + std::to_string(node.id) + ".", 0), 0u) << label;
      EXPECT_EQ(label.find('_'), std::string::npos) << label;
    }
  }
}

TEST(ConnectionListHeight, WhatItNeedsAtMostFortyPercent) {
  // 40 percent of 1000 is 400, which cuts the wanted 500; the 150 of the next case is below that
  // limit and is granted whole. A window without height gives 0.
  EXPECT_EQ(connection_list_height(1000.0f, 500.0f), 400.0f);
  EXPECT_EQ(connection_list_height(1000.0f, 150.0f), 150.0f);
  EXPECT_EQ(connection_list_height(0.0f, 150.0f), 0.0f);
  // The editor for a new cable takes its height even when there are no cables. Each row then adds
  // its own height and one spacing, the last row included.
  EXPECT_EQ(connection_list_content_height(0, 4.0f), kConnectionEditorHeight);
  EXPECT_EQ(connection_list_content_height(3, 4.0f),
            3.0f * (kConnectionRowHeight + 4.0f) + kConnectionEditorHeight);
}

TEST_F(ConnectionListTest, PickersFallBackToNodesWithPortsAndPortZero) {
  const synth::Patch& patch = screen.patch;
  // The first node with outputs and the first with inputs, in list order.
  synth::NodeId first_output = 0;
  synth::NodeId first_input = 0;
  bool outputs = false;
  bool inputs = false;
  // Works out the expected nodes from the patch itself, so the test does not depend on the
  // preset's node ids.
  for (const synth::NodeSpec& node : patch.nodes) {
    if (!outputs && !synth::node_output_ports(node.kind).empty()) {
      first_output = node.id;
      outputs = true;
    }
    if (!inputs && !synth::node_input_ports(node.kind).empty()) {
      first_input = node.id;
      inputs = true;
    }
  }
  ASSERT_TRUE(outputs && inputs);
  // Neither the nodes nor, with them, port 7 can be kept, so the pickers have to replace all four
  // fields.
  screen.state = {999999, 7, 999999, 7};  // gone
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(screen.state.output_node, first_output);
  EXPECT_EQ(screen.state.output_port, 0);
  EXPECT_EQ(screen.state.input_node, first_input);
  EXPECT_EQ(screen.state.input_port, 0);

  // A port index equal to the node's count becomes 0 and stays there.
  const synth::NodeSpec* wide = nullptr;
  // Any node with two or more outputs will do; the last one found is used. The pointer stays valid
  // because the screen's patch is not changed.
  for (const synth::NodeSpec& node : patch.nodes) {
    if (synth::node_output_ports(node.kind).size() > 1) wide = &node;
  }
  ASSERT_NE(wide, nullptr);
  // With two outputs the valid indices are 0 and 1, so 2 is the smallest invalid one. This is the
  // value an off-by-one check would let through.
  const auto count = static_cast<std::uint8_t>(synth::node_output_ports(wide->kind).size());
  screen.state.output_node = wide->id;
  screen.state.output_port = count;
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(screen.state.output_node, wide->id);
  EXPECT_EQ(screen.state.output_port, 0);
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(screen.state.output_port, 0);

  // With no node of that direction the node is left as it was; its port
  // index is past its (no) ports and becomes 0.
  synth::Patch lone;
  // A constant has an output but no inputs, so one picker finds a node and the other finds none.
  lone.nodes.push_back(list_node_of(5, synth::NodeKindTag::Constant));
  screen.shown = lone;
  screen.state.input_node = 42;
  screen.state.input_port = 3;
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(screen.state.input_node, 42u);
  EXPECT_EQ(screen.state.input_port, 0);
  // The output side still falls back as before, to the only node there is.
  EXPECT_EQ(screen.state.output_node, 5u);
}

TEST_F(ConnectionListTest, RowsEditByGuardedEditsAndShowTheirCableOnTheGraph) {
  const synth::Patch& patch = screen.patch;
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(has("connection-list"));
  for (std::size_t i = 0; i < patch.cables.size(); ++i) {
    EXPECT_TRUE(has("connection-scale:" + std::to_string(i))) << i;
  }

  // The edit carries scale and offset together, so changing one field has to send the other along
  // unchanged.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "connection-offset:1", "0.5").has_value());
  ASSERT_EQ(screen.labelled.size(), 1u);
  EXPECT_EQ(screen.labelled[0].label, "Cable mapping");
  ASSERT_TRUE(screen.labelled[0].guard.has_value()) << "addressed by index";
  // The edit names its cable by index, which may mean another cable once the design has changed.
  // The guard ties it to the revision the index was read from.
  EXPECT_EQ(screen.labelled[0].guard->base_revision, screen.session.revision);
  const auto& mapping =
      std::get<sound::DesignEdit::CableMapping>(screen.labelled[0].edits.at(0).kind);
  EXPECT_EQ(mapping.index, 1u);
  EXPECT_EQ(mapping.scale, patch.cables[1].scale) << "the scale unchanged";
  // 0.5 is exact in binary32 and binary64, so the comparison holds whichever precision the patch
  // uses.
  EXPECT_EQ(mapping.offset.widened(), 0.5);

  // Edits pile up over the frames, so the list is emptied before each step that counts them.
  screen.labelled.clear();
  click("connection-remove:2");
  ASSERT_EQ(screen.labelled.size(), 1u);
  EXPECT_EQ(screen.labelled[0].label, "Remove cable");
  EXPECT_TRUE(screen.labelled[0].guard.has_value());
  EXPECT_EQ(std::get<sound::DesignEdit::RemoveCable>(screen.labelled[0].edits.at(0).kind).index,
            2u);

  screen.labelled.clear();
  screen.canvas.selected_module = patch.nodes.front().id;
  // Showing a cable changes only the canvas selection and queues no design edit.
  click("connection-graph:3");
  EXPECT_TRUE(screen.labelled.empty());
  ASSERT_TRUE(screen.canvas.selected_cable.has_value());
  // The selection holds the index together with the cable itself, and both have to match.
  EXPECT_EQ(*screen.canvas.selected_cable, (workbench::SelectedCable{3, patch.cables[3]}));
  EXPECT_FALSE(screen.canvas.selected_modulation.has_value());

  // While a design edit is prepared the list queues nothing.
  screen.busy = true;
  // The busy state must have been drawn before the click, or the click would meet the button as it
  // was.
  ui::acceptance_settle_frames(ui);
  // The driver is called directly because the click itself may fail here, which the helper would
  // report as an error.
  ui::acceptance_click_widget_center(ui, "connection-remove:0");
  EXPECT_TRUE(screen.labelled.empty());
}

TEST_F(ConnectionListTest, ANewCableTakesTheFieldsAndARefusedPairQueuesNothing) {
  const synth::Patch& patch = screen.patch;
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "connection-new-scale", "0.5").has_value());
  EXPECT_TRUE(screen.labelled.empty()) << "the fields only change the defaults";
  click("connection-add");
  ASSERT_EQ(screen.labelled.size(), 1u);
  EXPECT_EQ(screen.labelled[0].label, "Connect modules");
  EXPECT_FALSE(screen.labelled[0].guard.has_value()) << "names no cable by position";
  const auto& added = std::get<sound::DesignEdit::AddCable>(screen.labelled[0].edits.at(0).kind);
  // The pickers were never touched, so both ends use port 0 of the nodes they fell back to.
  EXPECT_EQ(added.cable.from, (synth::Endpoint{screen.state.output_node, 0}));
  EXPECT_EQ(added.cable.to, (synth::Endpoint{screen.state.input_node, 0}));
  // The patch's precision decides how the number is stored. The value is 0.5 either way, but the
  // two forms are distinct mapping values.
  const bool wide = patch.mapping_precision != synth::NumericPrecision::LegacyF32;
  EXPECT_EQ(added.cable.scale,
            wide ? synth::MappingValue::binary64(0.5) : synth::MappingValue::binary32(0.5f));

  // No module reads anything: the pair does not resolve.
  synth::Patch lone;
  lone.nodes.push_back(list_node_of(5, synth::NodeKindTag::Constant));
  screen.shown = lone;
  screen.labelled.clear();
  // Lets the pickers see the new patch before the click. The output resolves to node 5, while the
  // input has no node to fall back to.
  ui::acceptance_settle_frames(ui);
  // The click has to succeed, so it is the adding itself that refuses the pair.
  click("connection-add");
  EXPECT_TRUE(screen.labelled.empty());
}

}  // namespace
}  // namespace veltrane::app

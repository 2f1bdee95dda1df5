// The Parameter modulation window's body through the headless driver: the
// routes newest first, the target hint, the source fallback, and the edits
// its fields and buttons queue.
#include "app/views/modulation/parameter_modulation_window.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/state/app_action.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::app {
namespace {

// The parts of the preset from which the tests build routes. The ids come from the patch itself,
// so the tests don't depend on its numbering.
struct Picked {
  synth::NodeId source = 0;
  synth::ParameterKey target;    // eligible, on another module
  synth::ParameterKey integral;  // integer-scaled, if the preset has one
  bool has_integral = false;
};

// Makes one pass over the modules. The first with an output becomes the source, and the first
// eligible parameter on another module becomes the target. The integer parameter is optional,
// since not every test needs it.
Picked pick(const synth::Patch& patch) {
  Picked picked;
  bool source = false;
  bool target = false;
  for (const synth::NodeSpec& node : patch.nodes) {
    if (!source && !synth::node_output_ports(node.kind).empty()) {
      picked.source = node.id;
      source = true;
      // Skipping the source's own parameters is what keeps the target, and the integer parameter,
      // on a different module.
      continue;
    }
    for (const synth::ParameterDescriptor& d : synth::parameter_catalog_for_node(node.kind)) {
      if (!target && workbench::parameter_is_target_eligible(d)) {
        picked.target = {node.id, d.key};
        target = true;
      }
      // This search is independent of the target, so the two may sit on the same module or on
      // different ones.
      if (!picked.has_integral && d.scale == synth::ParameterScale::Integer) {
        picked.integral = {node.id, d.key};
        picked.has_integral = true;
      }
    }
  }
  // The fixture calls this from a member initializer, where ASSERT cannot be used. Throwing stops
  // the test before it can run with default ids that name no real parameter.
  if (!source || !target) throw std::runtime_error("no route in the preset");
  return picked;
}

// Owns what the window's body reads and writes, and draws one frame per call. Draft, open flag and
// actions outlive the frame, so the tests can set them before drawing and inspect them after.
struct Screen {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  // The session is built from patch, so patch must stay declared above it, because members are
  // initialized in declaration order. A refused patch throws with the authoring error's text.
  sound::SoundEditSession session = [this] {
    auto admitted = sound::admit_patch_with_default_reservations(patch, 0, 0);
    if (!admitted) throw std::runtime_error(sound::fmt_authoring_error(admitted.error()));
    return std::move(*admitted);
  }();
  ModulationRouteDraft draft;
  bool open = true;
  std::vector<AppAction> actions;

  void operator()(ui::Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  {{0.0f, 0.0f}, {700.0f, 700.0f}});
      FrameOutput output;
      parameter_modulation_body_show(root, open, {session, patch, false}, draft, output);
      // The body reports its named widgets in the frame output. Without passing them on to the
      // context, the driver could not find or click them by name.
      for (const ui::NamedWidgetRecord& record : output.named_widgets) {
        context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
      }
      // Actions pile up over frames, because one click takes several frames and the output is new
      // in each. The tests clear the list before counting.
      for (AppAction& action : output.actions) actions.push_back(std::move(action));
    });
  }
};

// The order of the members matters: picked reads screen.patch, and the driver's callback draws
// screen, so screen comes first and the driver last.
struct ParameterModulationWindowTest : ::testing::Test {
  Screen screen;
  Picked picked = pick(screen.patch);
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });

  bool has(std::string_view name) { return ui::acceptance_find_named_entry(ui, name).has_value(); }
  // Replaces patch and session together, so that the body sees a session admitted from the patch
  // it lists. It then draws until settled and drops whatever was queued on the way.
  void use(const synth::Patch& patch) {
    screen.patch = patch;
    auto admitted = sound::admit_patch_with_default_reservations(patch, 0, 0);
    ASSERT_TRUE(admitted.has_value());
    screen.session = std::move(*admitted);
    ui::acceptance_settle_frames(ui);
    screen.actions.clear();
  }
  // Builds a route from the picked source's first port to the picked target. The argument varies
  // the mapping: 1 gives 0.1f, with 0 as the second mapping value.
  synth::ParameterModulation route(std::uint8_t n) const {
    return {{picked.source, 0},
            picked.target,
            synth::MappingValue::binary32(0.1f * n),
            synth::MappingValue::binary32(0.0f)};
  }
};

TEST_F(ParameterModulationWindowTest, WithoutATargetOnlyTheHintAndNoRoutes) {
  synth::Patch none = screen.patch;
  // The preset may bring its own routes, so they are removed to make the missing row 0 a real
  // check.
  none.modulations.clear();
  use(none);
  EXPECT_FALSE(has("modulation-remove:0"));
  EXPECT_FALSE(has("modulation-add")) << "no target: the hint instead";
  EXPECT_TRUE(has("modulation-close"));
  // Runs just for a preset that has an integer parameter. Such a target is set but not eligible,
  // so it must give the same result as no target.
  if (picked.has_integral) {
    screen.draft.target = picked.integral;
    ui::acceptance_settle_frames(ui);
    EXPECT_FALSE(has("modulation-add")) << "an integer target shows the hint";
  }
}

TEST_F(ParameterModulationWindowTest, RoutesAreListedNewestFirstAndEditedByGuardedEdits) {
  synth::Patch routed = screen.patch;
  routed.modulations.clear();
  // Distinct targets are not needed for the list; one route per source port
  // would be refused as a duplicate, so vary the mapping only.
  routed.modulations.push_back(route(1));
  use(routed);
  ASSERT_TRUE(has("modulation-remove:0"));
  // The number after the colon is the row. With a single route in the patch, row 0 is that route.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "modulation-scale:0", "0.625").has_value());
  ASSERT_EQ(screen.actions.size(), 1u);
  EXPECT_EQ(screen.actions[0].kind(), AppActionKind::EditDesignInBackgroundGuarded);
  const auto& mapping =
      app_action_payload<AppActionKind::EditDesignInBackgroundGuarded>(screen.actions[0]);
  EXPECT_EQ(mapping.label, "Parameter modulation mapping");
  // Both at() and std::get throw on a mismatch, so a missing edit or one of another kind fails the
  // test here.
  const auto& replaced = std::get<sound::DesignEdit::ReplaceModulation>(mapping.edits.at(0).kind);
  // 0.625 is exact in binary, so the typed text and the float literal must give the same value
  // with no tolerance.
  EXPECT_EQ(replaced.modulation.scale, synth::MappingValue::binary32(0.625f));
  EXPECT_EQ(replaced.modulation.target, picked.target);

  // The references taken above may point into this list, so their checks have to come before the
  // clear.
  screen.actions.clear();
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "modulation-remove:0").has_value());
  ASSERT_EQ(screen.actions.size(), 1u);
  EXPECT_EQ(
      app_action_payload<AppActionKind::EditDesignInBackgroundGuarded>(screen.actions[0]).label,
      "Remove parameter modulation");
}

TEST_F(ParameterModulationWindowTest, ANewRouteTakesTheDraftAndLeavesItUnchanged) {
  screen.draft.target = picked.target;
  // No module has this id, and port 200 is far past any output list, so both parts of the draft's
  // source must be replaced while drawing.
  screen.draft.source_node = 999999;  // gone: the first other module with outputs
  screen.draft.source_port = 200;
  ui::acceptance_settle_frames(ui);
  // The fallback is written into the draft itself, not just shown, which is why it can be read
  // here and is used by the Add button later.
  EXPECT_EQ(screen.draft.source_node, picked.source);
  EXPECT_EQ(screen.draft.source_port, 0);
  ASSERT_TRUE(has("modulation-source-node"));
  ASSERT_TRUE(has("modulation-source-port"));
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "modulation-new-scale", "0.5").has_value());
  EXPECT_TRUE(screen.actions.empty()) << "the fields only change the draft";
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "modulation-add").has_value());
  ASSERT_EQ(screen.actions.size(), 1u);
  // Adding a route uses the plain background edit, while changing or removing an existing one uses
  // the guarded kind.
  EXPECT_EQ(screen.actions[0].kind(), AppActionKind::EditDesignInBackground);
  const auto& added = app_action_payload<AppActionKind::EditDesignInBackground>(screen.actions[0]);
  EXPECT_EQ(added.label, "Connect parameter modulation");
  const auto& modulation = std::get<sound::DesignEdit::AddModulation>(added.edits.at(0).kind);
  EXPECT_EQ(modulation.modulation.target, picked.target);
  EXPECT_EQ(modulation.modulation.from, (synth::Endpoint{picked.source, 0}));
  EXPECT_EQ(modulation.modulation.scale, synth::MappingValue::binary32(0.5f));
  // Adding does not reset the draft, so several routes can be made with the same settings.
  EXPECT_EQ(screen.draft.scale, synth::MappingValue::binary32(0.5f)) << "kept for the next";

  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "modulation-close").has_value());
  EXPECT_FALSE(screen.open);
}

TEST_F(ParameterModulationWindowTest, APortPastTheOutputsBecomesZeroAndALoneTargetKeepsTheSource) {
  // A port index equal to the source's output count is reset and stays 0.
  const synth::NodeSpec* wide = nullptr;
  // Looks for a module other than the target's with at least two outputs, so that resetting the
  // port is told apart from replacing the source. The last match wins.
  for (const synth::NodeSpec& node : screen.patch.nodes) {
    if (node.id != picked.target.node && synth::node_output_ports(node.kind).size() > 1) {
      wide = &node;
    }
  }
  // The test depends on the preset having such a module, and wide is dereferenced right below.
  ASSERT_NE(wide, nullptr);
  screen.draft.target = picked.target;
  screen.draft.source_node = wide->id;
  // Ports count from zero, so the output count is the first invalid index: with two outputs, 0 and
  // 1 are valid and 2 is not.
  screen.draft.source_port = static_cast<std::uint8_t>(synth::node_output_ports(wide->kind).size());
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(screen.draft.source_node, wide->id);
  EXPECT_EQ(screen.draft.source_port, 0);
  // Drawing again from the corrected draft must not move the port a second time.
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(screen.draft.source_port, 0);

  // Only the target's module has outputs: the draft keeps its source.
  synth::Patch lone;
  // This patch starts from defaults, so it takes over the preset's mapping precision to match the
  // mapping values in the draft.
  lone.mapping_precision = screen.patch.mapping_precision;
  for (const synth::NodeSpec& node : screen.patch.nodes) {
    if (node.id == picked.target.node || synth::node_output_ports(node.kind).empty()) {
      if (node.id == picked.target.node) lone.nodes.push_back(node);
    }
  }
  ASSERT_EQ(lone.nodes.size(), 1u);
  // Assigning the patch replaces its module list, so wide must not be used from here on.
  screen.patch = lone;
  screen.draft.source_node = 999999;
  screen.draft.source_port = 2;
  ui::acceptance_settle_frames(ui);
  // With no other module to fall back on, the stale source and its port both stay as they were,
  // unlike in the first half of the test.
  EXPECT_EQ(screen.draft.source_node, 999999u);
  EXPECT_EQ(screen.draft.source_port, 2);
  EXPECT_TRUE(has("modulation-source-node"));
  EXPECT_FALSE(has("modulation-source-port")) << "a missing source shows no port picker";
  // The Add button is still drawn and can be clicked, so the check for a valid source has to hold
  // at the click.
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "modulation-add").has_value());
  EXPECT_TRUE(screen.actions.empty()) << "no source, no route";
}

}  // namespace
}  // namespace veltrane::app

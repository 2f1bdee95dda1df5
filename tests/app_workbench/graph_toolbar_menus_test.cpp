/*
 * Checks the canvas toolbar, the palette that adds modules, the parameter target picker and the
 * module context menu, first through plain functions and then through simulated clicks. The plain
 * tests pass a canvas state or a patch to a function and compare the result. The window tests draw
 * frame by frame and find widgets by name, so a widget must have been drawn before it can be
 * clicked. Changes to the patch come out as labelled edits, which the tests collect, while zoom,
 * focused target and picker request live in the canvas state.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/workbench/graph/add_module.hpp"
#include "app/workbench/graph/context_menus.hpp"
#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/graph/target_picker.hpp"
#include "app/workbench/graph/toolbar.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/app_workbench/connections_fixture.hpp"

namespace veltrane::workbench {
namespace {

const kit::Catalogue kToolbarEnglish = workbench_catalogue_for(0);

// The graph point under the canvas centre.
Vec2 toolbar_centre_graph_point(const GraphCanvasState& state) {
  // Inverts screen = graph × zoom + pan, measured from the canvas corner, so the zoom must not be
  // zero.
  return {(state.viewport_size.x * 0.5f - state.pan.x) / state.zoom,
          (state.viewport_size.y * 0.5f - state.pan.y) / state.zoom};
}

// To keep the centre still, a new zoom needs a new pan. From 1 to 1.18 with pan 40 the centre is
// at graph x (400 − 40) / 1 = 360, so the pan becomes 400 − 360 × 1.18 = −24.8. A pending fit is
// dropped, since it would replace the zoom just chosen.
TEST(GraphToolbarZoom, KeepsTheCentreAndDropsAPendingFit) {
  struct Case {
    float from;
    float to;
    Vec2 pan;
  };
  const Case cases[] = {{1.0f, 1.18f, {40.0f, -25.0f}},
                        {0.4f, 2.0f, {-300.0f, 120.0f}},
                        {1.7f, 0.15f, {10.0f, 10.0f}}};
  for (const Case& c : cases) {
    GraphCanvasState state;
    state.viewport_size = {800.0f, 500.0f};
    state.zoom = c.from;
    state.pan = c.pan;
    state.fit_pending = true;
    const Vec2 before = toolbar_centre_graph_point(state);
    apply_toolbar_zoom(state, c.to);
    const Vec2 after = toolbar_centre_graph_point(state);
    EXPECT_FLOAT_EQ(state.zoom, c.to) << c.from;
    EXPECT_NEAR(after.x, before.x, 1e-3f) << c.from;
    EXPECT_NEAR(after.y, before.y, 1e-3f) << c.from;
    EXPECT_FALSE(state.fit_pending) << c.from;
  }
}

// A change of 0.000005 counts as none: the zoom is not written and the pending fit survives.
// EXPECT_FLOAT_EQ tolerates only about 0.0000005 here, so it would notice the write.
TEST(GraphToolbarZoom, TinyChangesAndBrokenOldZoomsLeaveThePan) {
  GraphCanvasState state;
  state.viewport_size = {800.0f, 500.0f};
  state.pan = {5.0f, 6.0f};
  state.fit_pending = true;
  apply_toolbar_zoom(state, 1.000005f);
  EXPECT_FLOAT_EQ(state.zoom, 1.0f);
  EXPECT_TRUE(state.fit_pending);

  // The centre cannot be worked out by dividing by a zoom that is almost zero, infinite or not a
  // number. The new zoom is still taken, and the pan stays as it was.
  for (float old_zoom :
       {0.0005f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    GraphCanvasState broken;
    broken.viewport_size = {800.0f, 500.0f};
    broken.pan = {5.0f, 6.0f};
    broken.zoom = old_zoom;
    apply_toolbar_zoom(broken, 1.0f);
    EXPECT_FLOAT_EQ(broken.zoom, 1.0f) << old_zoom;
    EXPECT_EQ(broken.pan, (Vec2{5.0f, 6.0f})) << old_zoom;
  }
}

// The lower limit is 0.15 but gives way to a smaller target zoom, so a view heading for 0.05 is
// not forced up. A step from 1 gives 1.18, and five such factors already pass 2 (about 2.29), so
// twenty steps end at the cap. Direction 0 resets to 1 within the limits: with a maximum of 0.7 it
// gives 0.7.
TEST(GraphToolbarZoom, ButtonsStopAtTheLimits) {
  GraphCanvasState state;
  state.target_zoom = 0.05f;
  const GraphZoomLimits wide = toolbar_zoom_limits(state);
  EXPECT_FLOAT_EQ(wide.minimum, 0.05f);
  EXPECT_FLOAT_EQ(wide.maximum, 2.0f);
  state.target_zoom = 0.8f;
  const GraphZoomLimits narrow = toolbar_zoom_limits(state);
  EXPECT_FLOAT_EQ(narrow.minimum, 0.15f);

  float zoom = 1.0f;
  for (int i = 0; i < 20; ++i) zoom = graph_zoom_step(zoom, 1, narrow);
  EXPECT_FLOAT_EQ(zoom, 2.0f);
  for (int i = 0; i < 40; ++i) zoom = graph_zoom_step(zoom, -1, narrow);
  EXPECT_FLOAT_EQ(zoom, 0.15f);
  EXPECT_FLOAT_EQ(graph_zoom_step(0.3f, 0, narrow), 1.0f);
  EXPECT_FLOAT_EQ(graph_zoom_step(1.0f, 1, narrow), 1.18f);
  EXPECT_FLOAT_EQ(graph_zoom_step(0.5f, 0, {0.2f, 0.7f}), 0.7f);

  EXPECT_EQ(graph_zoom_percent_text(1.0f), "100%");
  EXPECT_EQ(graph_zoom_percent_text(0.847f), "85%");
  EXPECT_EQ(graph_zoom_percent_text(1.18f), "118%");
}

// The step right is 370, from 100 to 470, the same column pitch as in the automatic placement, and
// the row is kept. Without a selection or a stored position there is nothing to stand beside, and
// the answer is empty.
TEST(GraphToolbarPlacement, NewModulesGoRightOfTheSelectedOne) {
  GraphCanvasState state;
  state.module_positions[4] = {100.0f, 60.0f};
  EXPECT_EQ(toolbar_new_module_position(state, 4), (Vec2{470.0f, 60.0f}));
  EXPECT_EQ(toolbar_new_module_position(state, 5), std::nullopt);
  EXPECT_EQ(toolbar_new_module_position(state, std::nullopt), std::nullopt);
}

// For kind 38 the label decides, and a label without a style of its own looks like kind 0. By
// label, Stereo output shares the speaker icon of kind 32 but not its colour, so the two cannot be
// merged.
TEST(AddModuleRowStyle, KindsAndUnavailableLabels) {
  struct Case {
    std::uint8_t kind;
    const char* label;
    kit::KitIcon icon;
    std::uint32_t rgb;
  };
  const Case cases[] = {
      {0, "", kit::KitIcon::Cable, 0x94A3B8},
      {1, "", kit::KitIcon::Waveform, 0x38BDF8},
      {5, "", kit::KitIcon::Spectrum, 0x34D399},
      {7, "", kit::KitIcon::Cpu, 0xA78BFA},
      {10, "", kit::KitIcon::Activity, 0xF59E0B},
      {22, "", kit::KitIcon::Shuffle, 0xFB923C},
      {24, "", kit::KitIcon::Metronome, 0xF472B6},
      {32, "", kit::KitIcon::Speaker, 0xEF6C42},
      {35, "", kit::KitIcon::Waveform, 0x38BDF8},
      {37, "", kit::KitIcon::Cpu, 0xA78BFA},
      {28, "", kit::KitIcon::Shuffle, 0xFB923C},
      {29, "", kit::KitIcon::Metronome, 0xF472B6},
      {38, "Granular", kit::KitIcon::Cpu, 0xA78BFA},
      {38, "Sample player", kit::KitIcon::Cpu, 0xA78BFA},
      {38, "Wavetable", kit::KitIcon::Waveform, 0x38BDF8},
      {38, "Spectral morph", kit::KitIcon::Waveform, 0x38BDF8},
      {38, "Stereo output", kit::KitIcon::Speaker, 0xFB923C},
      {38, "Something else", kit::KitIcon::Cable, 0x94A3B8},
  };
  for (const Case& c : cases) {
    const ModuleRowStyle style = module_row_style(c.kind, c.label);
    EXPECT_EQ(style.icon, c.icon) << int(c.kind) << c.label;
    // The cast keeps the low byte after each shift, so 0x38BDF8 gives 0x38, 0xBD and 0xF8. The
    // kind is printed through int because a std::uint8_t would normally stream as a character.
    const ui::Color32 expected{static_cast<std::uint8_t>(c.rgb >> 16),
                               static_cast<std::uint8_t>(c.rgb >> 8),
                               static_cast<std::uint8_t>(c.rgb), 255};
    EXPECT_EQ(style.color, expected) << int(c.kind) << c.label;
  }
}

// Matches the whole text and returns the first hit, or null. The pointer refers into the caller's
// vector, which must outlive it and not grow meanwhile.
const AddModulePaletteRow* palette_row_with_text(const std::vector<AddModulePaletteRow>& rows,
                                                 std::string_view text) {
  for (const AddModulePaletteRow& row : rows) {
    if (row.text == text) return &row;
  }
  return nullptr;
}

// Two wavetable banks give two enabled rows with different texts but one shared widget name, so
// rows are looked up by text. Clearing the samples disables the sample kinds, and the preset
// already has a stereo output. A disabled row gives the reason both in its text and in its hover
// text, and its name holds the plain label after "unavailable:".
TEST(AddModulePalette, UnavailableRowsSayWhy) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  patch.samples.clear();
  patch.wavetables.clear();
  patch.wavetables.push_back({1, {std::vector<float>(8, 0.0f)}});
  patch.wavetables.push_back({2, {std::vector<float>(8, 0.0f)}});
  const auto rows =
      add_module_palette_rows(sound::module_templates(patch), kToolbarEnglish, "graph-add");
  struct Case {
    const char* text;
    bool enabled;
    const char* hover;
    const char* name;
  };
  const Case cases[] = {
      {"Sample player \u00b7 import a sample first", false, "import a sample first",
       "graph-add:unavailable:Sample player"},
      {"Granular \u00b7 import a sample first", false, "import a sample first",
       "graph-add:unavailable:Granular"},
      {"Stereo output \u00b7 already in patch", false, "already in patch",
       "graph-add:unavailable:Stereo output"},
      {"Wavetable", true, nullptr, "graph-add:wavetable"},
      {"Wavetable \u00b7 bank #2", true, nullptr, "graph-add:wavetable"},
      {"FM operator", true, nullptr, "graph-add:fm operator"},
  };
  for (const Case& c : cases) {
    const AddModulePaletteRow* row = palette_row_with_text(rows, c.text);
    ASSERT_NE(row, nullptr) << c.text;
    EXPECT_EQ(row->enabled, c.enabled) << c.text;
    EXPECT_EQ(row->hover_text, c.hover ? std::optional<std::string>(c.hover) : std::nullopt)
        << c.text;
    EXPECT_EQ(row->name, c.name) << c.text;
  }
  EXPECT_EQ(palette_row_with_text(rows, "Wavetable \u00b7 import a wavetable first"), nullptr);
}

// The parts before and after the dot are translated, while the widget names keep the English
// label. A widget can therefore be found under the same name ending in either language.
TEST(AddModulePalette, ChineseRowsTranslateByParts) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  patch.samples.clear();
  patch.wavetables.clear();
  patch.wavetables.push_back({1, {std::vector<float>(8, 0.0f)}});
  patch.wavetables.push_back({2, {std::vector<float>(8, 0.0f)}});
  const auto rows = add_module_palette_rows(sound::module_templates(patch),
                                            workbench_catalogue_for(1), "graph-context-add");
  struct Case {
    const char* text;
    bool enabled;
    const char* name;
  };
  const Case cases[] = {
      {"\u91c7\u6837\u64ad\u653e\u5668 \u00b7 \u8bf7\u5148\u5bfc\u5165\u91c7\u6837", false,
       "graph-context-add:unavailable:Sample player"},
      {"\u7acb\u4f53\u58f0\u8f93\u51fa \u00b7 \u97f3\u8272\u4e2d\u5df2\u6709", false,
       "graph-context-add:unavailable:Stereo output"},
      {"\u6ce2\u8868", true, "graph-context-add:wavetable"},
      {"\u6ce2\u8868 \u00b7 \u5e93 #2", true, "graph-context-add:wavetable"},
  };
  for (const Case& c : cases) {
    const AddModulePaletteRow* row = palette_row_with_text(rows, c.text);
    ASSERT_NE(row, nullptr) << c.text;
    EXPECT_EQ(row->enabled, c.enabled) << c.text;
    EXPECT_EQ(row->name, c.name) << c.text;
  }
}

const sound::ModuleTemplateEntry& template_named(const std::vector<sound::ModuleTemplateEntry>& all,
                                                 std::string_view label) {
  for (const auto& entry : all) {
    if (entry.label == label) return entry;
  }
  throw std::runtime_error("no template");
}

// One pick gives one intent holding one AddNode, numbered one above the highest identity. The
// patch itself is const and stays as it was; the identity and place of the coming module are kept
// in pending_module_focus.
TEST(AddModulePick, PushesOneAddAndAsksForFocus) {
  const synth::Patch patch = synth::build_preset_modular_warm_poly();
  const auto templates = sound::module_templates(patch);
  GraphCanvasState state;
  state.viewport_size = {900.0f, 600.0f};
  for (const synth::NodeSpec& node : patch.nodes) {
    state.module_positions[node.id] = {static_cast<float>(node.id) * 400.0f, 0.0f};
  }
  WorkbenchFrameEdits edits;
  // The point lies far below the row of modules at y 0 and outside the view, so the place chosen
  // for it differs from the one chosen without a request. The last two checks need that difference
  // to show that the request was passed on.
  const Vec2 requested{200.0f, 2000.0f};
  ASSERT_TRUE(
      pick_graph_module(patch, state, template_named(templates, "FM operator"), requested, edits));
  ASSERT_EQ(edits.intents.size(), 1u);
  const auto* labelled = std::get_if<WorkbenchIntent::LabelledEdit>(&edits.intents[0].kind);
  ASSERT_NE(labelled, nullptr);
  EXPECT_EQ(labelled->label, "Add graph module");
  EXPECT_FALSE(labelled->guard.has_value());
  ASSERT_EQ(labelled->edits.size(), 1u);
  const auto* add = std::get_if<sound::DesignEdit::AddNode>(&labelled->edits[0].kind);
  ASSERT_NE(add, nullptr);
  const synth::NodeId highest =
      std::max_element(patch.nodes.begin(), patch.nodes.end(), [](const auto& a, const auto& b) {
        return a.id < b.id;
      })->id;
  EXPECT_EQ(add->node.id, highest + 1);
  ASSERT_TRUE(state.pending_module_focus.has_value());
  EXPECT_EQ(state.pending_module_focus->node, highest + 1);
  EXPECT_EQ(state.pending_module_focus->position,
            choose_new_module_position(patch, state, add->node.kind, requested));
  EXPECT_NE(state.pending_module_focus->position,
            choose_new_module_position(patch, state, add->node.kind, std::nullopt));
}

// Two causes of refusal are tried. Stereo output is already in the patch; and once the highest
// identity is the type's maximum, adding one would overflow, so no identity is left. Neither may
// leave an intent or a pending focus behind.
TEST(AddModulePick, NothingForUnavailableRowsOrExhaustedIdentities) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  const auto templates = sound::module_templates(patch);
  GraphCanvasState state;
  WorkbenchFrameEdits edits;
  EXPECT_FALSE(
      pick_graph_module(patch, state, template_named(templates, "Stereo output"), {}, edits));
  patch.nodes.back().id = std::numeric_limits<synth::NodeId>::max();
  EXPECT_EQ(next_graph_node_identity(patch), std::nullopt);
  EXPECT_FALSE(pick_graph_module(patch, state, template_named(templates, "LFO"), {}, edits));
  EXPECT_TRUE(edits.intents.empty());
  EXPECT_FALSE(state.pending_module_focus.has_value());
}

// The popup is 320 × 320 and keeps 4 from the canvas edge. Below the button it starts at 120 + 4 =
// 124. Near the bottom it moves up until it ends at 600 − 4 = 596, hence 276, and near the right
// edge it moves to 800 − 4 − 320 = 476. A canvas of 200 × 100 leaves 192 × 92, and one only 26
// wide gives no popup.
TEST(ParameterTargetPopup, StaysInsideTheCanvas) {
  const Rect clip{{0.0f, 0.0f}, {800.0f, 600.0f}};
  struct Case {
    const char* what;
    Rect button;
    Rect clip;
    std::optional<Rect> expected;
  };
  const Case cases[] = {
      {"below the button",
       {{100.0f, 100.0f}, {400.0f, 120.0f}},
       clip,
       Rect{{100.0f, 124.0f}, {420.0f, 444.0f}}},
      {"near the bottom opens above",
       {{100.0f, 560.0f}, {400.0f, 580.0f}},
       clip,
       Rect{{100.0f, 276.0f}, {420.0f, 596.0f}}},
      {"near the right edge moves left",
       {{700.0f, 100.0f}, {790.0f, 120.0f}},
       clip,
       Rect{{476.0f, 124.0f}, {796.0f, 444.0f}}},
      {"small canvas shrinks the popup",
       {{10.0f, 10.0f}, {100.0f, 30.0f}},
       Rect{{0.0f, 0.0f}, {200.0f, 100.0f}},
       Rect{{4.0f, 4.0f}, {196.0f, 96.0f}}},
      {"too small for any popup",
       {{0.0f, 0.0f}, {10.0f, 10.0f}},
       Rect{{0.0f, 0.0f}, {26.0f, 300.0f}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto placed = parameter_target_popup_rect(c.button, c.clip);
    ASSERT_EQ(placed.has_value(), c.expected.has_value()) << c.what;
    if (!placed) continue;
    EXPECT_EQ(placed->min, c.expected->min) << c.what;
    EXPECT_EQ(placed->max, c.expected->max) << c.what;
  }
}

// Each word of the query has to match: the first parameter's own name narrows the list, and the
// same name with a nonsense word added empties it. The full list must hold at least two entries,
// or the narrowing could not be seen.
TEST(ParameterTargetChoices, QueryWordsNarrowTheEligibleList) {
  const synth::Patch patch = synth::build_preset_modular_warm_poly();
  const synth::NodeSpec* filter = nullptr;
  for (const auto& node : patch.nodes) {
    if (node.kind.tag() == synth::NodeKindTag::Filter) filter = &node;
  }
  ASSERT_NE(filter, nullptr);
  const auto all = parameter_target_choices(filter->kind, "", kToolbarEnglish);
  ASSERT_GE(all.size(), 2u);
  for (const auto& choice : all) {
    const auto* descriptor = synth::parameter_descriptor_for(filter->kind, choice.key);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_TRUE(parameter_is_target_eligible(*descriptor)) << choice.label;
  }
  const std::string first_name = synth::parameter_name(all.front().key);
  const auto one = parameter_target_choices(filter->kind, first_name, kToolbarEnglish);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one.front().key, all.front().key);
  EXPECT_LT(one.size(), all.size());
  EXPECT_TRUE(
      parameter_target_choices(filter->kind, first_name + " zzzqqq", kToolbarEnglish).empty());
  EXPECT_EQ(parameter_target_row_text(kToolbarEnglish, all.front()),
            all.front().label + " \u00b7 " + first_name);
}

// Node and parameter are compared together: the same parameter on node 8 is not selected, and
// without a current target no row is.
TEST(ParameterTargetChoices, RowSelectionNeedsTheSameNodeAndKey) {
  const synth::ParameterId cutoff = synth::ParameterId{synth::ParameterKind{1}, 0};
  const synth::ParameterId other = synth::ParameterId{synth::ParameterKind{2}, 0};
  const std::optional<synth::ParameterKey> current = synth::ParameterKey{7, cutoff};
  EXPECT_TRUE(parameter_target_row_selected(current, 7, cutoff));
  EXPECT_FALSE(parameter_target_row_selected(current, 8, cutoff));
  EXPECT_FALSE(parameter_target_row_selected(current, 7, other));
  EXPECT_FALSE(parameter_target_row_selected(std::nullopt, 7, cutoff));
}

// The output module cannot be deleted, and in view-only mode no module can. The rfind at position
// 0 tests for a prefix, and the space after the number keeps #1 from matching #12.
TEST(ModuleContextMenu, OutputAndViewOnlyCannotDelete) {
  const synth::Patch patch = synth::build_preset_modular_warm_poly();
  for (const synth::NodeSpec& node : patch.nodes) {
    const auto entries = module_context_menu_entries(kToolbarEnglish, patch, node, false);
    EXPECT_EQ(entries.delete_enabled, node.id != patch.output) << node.id;
    EXPECT_EQ(entries.has_targets, kind_has_eligible_target(node.kind)) << node.id;
    EXPECT_EQ(entries.title.rfind("#" + std::to_string(node.id) + " ", 0), 0u) << entries.title;
    EXPECT_FALSE(module_context_menu_entries(kToolbarEnglish, patch, node, true).delete_enabled);
  }
}

// ---- through the window ---------------------------------------------------

struct ToolbarMenusFixture : testing::ConnectionsFixture {
  // The hook asks for the patch each time it needs it and gets the preview while there is one. The
  // lambda holds this, so the fixture must stay where it was built.
  ToolbarMenusFixture() : testing::ConnectionsFixture(synth::build_preset_modular_warm_poly()) {
    hooks = graph_canvas_menu_hooks(
        [this]() -> const synth::Patch& { return preview ? *preview : document_patch; });
    settle();
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& edit : labelled) out.push_back(edit.label);
    return out;
  }
};

TEST(GraphToolbarWindow, ZoomResetKeepsTheCentreAndFitRearms) {
  ToolbarMenusFixture f;
  ASSERT_TRUE(f.has_widget("graph-zoom"));
  ASSERT_TRUE(f.has_widget("graph-fit"));
  ASSERT_TRUE(f.has_widget("graph-arrange"));
  f.state.zoom = 0.5f;
  f.state.fit_pending = true;
  // The centre is read after this frame, so whatever the pending fit does to the view in it does
  // not count against the click.
  f.frame();
  const Vec2 centre = toolbar_centre_graph_point(f.state);
  ASSERT_TRUE(f.click("graph-zoom").has_value());
  EXPECT_FLOAT_EQ(f.state.zoom, 1.0f);
  EXPECT_FALSE(f.state.fit_pending);
  const Vec2 after = toolbar_centre_graph_point(f.state);
  EXPECT_NEAR(after.x, centre.x, 0.01f);
  EXPECT_NEAR(after.y, centre.y, 0.01f);
  ASSERT_TRUE(f.click("graph-fit").has_value());
  // Either state will do: the fit may still be waiting or may already have been carried out.
  EXPECT_TRUE(f.state.fit_pending || f.state.fit.fitted);
}

// A click on a disabled row must push no edit. Whether the palette closes on it is left open, so
// it is opened again if needed. A successful pick does close it.
TEST(GraphToolbarWindow, PalettePickPushesOneAddGraphModule) {
  ToolbarMenusFixture f;
  ASSERT_TRUE(f.click("graph-palette").has_value());
  ASSERT_TRUE(f.has_widget("graph-add:lfo"));
  ASSERT_TRUE(f.has_widget("graph-add:unavailable:Wavetable"));
  ASSERT_TRUE(f.click("graph-add:unavailable:Wavetable").has_value());
  EXPECT_TRUE(f.labelled.empty());
  if (!f.has_widget("graph-add:lfo")) {
    ASSERT_TRUE(f.click("graph-palette").has_value());
  }
  ASSERT_TRUE(f.click("graph-add:lfo").has_value());
  EXPECT_EQ(f.labels(), std::vector<std::string>{"Add graph module"});
  EXPECT_FALSE(f.has_widget("graph-add:lfo"));
}

TEST(GraphToolbarWindow, ViewOnlyPaletteButtonDoesNotOpen) {
  ToolbarMenusFixture f;
  f.view_only = true;
  f.frame();
  ASSERT_TRUE(f.has_widget("graph-palette"));
  ASSERT_TRUE(f.click("graph-palette").has_value());
  EXPECT_FALSE(f.has_widget("graph-add:lfo"));
}

// The click changes canvas state only: focused_target is set and no labelled edit appears, so
// choosing a target is not a change to the patch.
TEST(ParameterTargetPickerWindow, ARailClickSetsTheTargetAndCloses) {
  ToolbarMenusFixture f;
  f.state.zoom = 1.0f;
  f.state.pan = {0.0f, 0.0f};
  f.settle();
  synth::NodeId node = 0;
  for (const auto& spec : f.document_patch.nodes) {
    if (spec.kind.tag() == synth::NodeKindTag::Filter) node = spec.id;
  }
  const std::string button = fmt::format("graph-target-picker:{}", node);
  ASSERT_TRUE(f.has_widget(button));
  ASSERT_TRUE(f.click(button).has_value());
  const std::string count = fmt::format("graph-target-count:{}", node);
  ASSERT_TRUE(f.has_widget(count));
  const synth::NodeSpec* spec = nullptr;
  for (const auto& candidate : f.document_patch.nodes) {
    if (candidate.id == node) spec = &candidate;
  }
  const auto choices = parameter_target_choices(spec->kind, "", kToolbarEnglish);
  ASSERT_GE(choices.size(), 2u);
  const ParameterTargetChoice& second = choices[1];
  const std::string row =
      fmt::format("graph-target-choice:{}:{}", node, synth::parameter_name(second.key));
  ASSERT_TRUE(f.has_widget(row));
  ASSERT_TRUE(f.click(row).has_value());
  ASSERT_TRUE(f.state.focused_target.has_value());
  EXPECT_EQ(f.state.focused_target->node, node);
  EXPECT_EQ(f.state.focused_target->parameter, second.key);
  EXPECT_FALSE(f.has_widget(row));
  EXPECT_TRUE(f.labelled.empty());
}

std::vector<std::string> toolbar_texts(const testing::ConnectionsFixture& f) {
  std::vector<std::string> texts;
  for (const auto& shape : f.shapes()) {
    if (const auto* text = std::get_if<ui::TextShape>(&shape.shape)) {
      texts.push_back(text->galley->text);
    }
  }
  return texts;
}

// The lambda reads the shapes anew on each call, so it sees the latest frame, and it wants the
// exact text. The narrowed and the full count are asserted to differ, without which the last two
// checks would contradict each other.
TEST(ParameterTargetPickerWindow, EligibleCountFollowsTheQuery) {
  ToolbarMenusFixture f;
  f.state.zoom = 1.0f;
  f.state.pan = {0.0f, 0.0f};
  f.settle();
  const synth::NodeSpec* filter = nullptr;
  for (const auto& spec : f.document_patch.nodes) {
    if (spec.kind.tag() == synth::NodeKindTag::Filter) filter = &spec;
  }
  ASSERT_NE(filter, nullptr);
  ASSERT_TRUE(f.click(fmt::format("graph-target-picker:{}", filter->id)).has_value());
  const auto count_shown = [&](std::size_t count) {
    const std::vector<std::string> texts = toolbar_texts(f);
    // One reads in the singular.
    const std::string shown = fmt::format("{} eligible parameter{}", count, count == 1 ? "" : "s");
    return std::find(texts.begin(), texts.end(), shown) != texts.end();
  };
  const auto all = parameter_target_choices(filter->kind, "", kToolbarEnglish);
  EXPECT_TRUE(count_shown(all.size()));
  // What the search field holds, as if typed.
  const std::string query = synth::parameter_name(all.front().key);
  const auto narrowed = parameter_target_choices(filter->kind, query, kToolbarEnglish);
  ASSERT_LT(narrowed.size(), all.size());
  // The query is stored under the id of this module's search field. If that id stopped matching
  // the picker's, the list would not narrow and the count below would fail.
  f.headless.context->memory().insert_temp(
      ui::Id::make(fmt::format("graph-target-search:{}", filter->id)), query);
  f.frame();
  f.frame();
  EXPECT_TRUE(count_shown(narrowed.size()));
  EXPECT_FALSE(count_shown(all.size()));
}

TEST(ParameterTargetPickerWindow, ViewOnlyButtonDoesNotOpen) {
  ToolbarMenusFixture f;
  f.view_only = true;
  f.state.zoom = 1.0f;
  f.state.pan = {0.0f, 0.0f};
  f.settle();
  synth::NodeId node = 0;
  for (const auto& spec : f.document_patch.nodes) {
    if (spec.kind.tag() == synth::NodeKindTag::Filter) node = spec.id;
  }
  const std::string button = fmt::format("graph-target-picker:{}", node);
  ASSERT_TRUE(f.has_widget(button));
  ASSERT_TRUE(f.click(button).has_value());
  EXPECT_FALSE(f.has_widget(fmt::format("graph-target-count:{}", node)));
}

// A module stand-in: one clickable box per module, each with the module's
// context menu hook, so the menu is tested apart from the canvas.
struct ModuleMenuProbe {
  // Members are initialised in declaration order, and that order matters: window is built from
  // patch, and headless comes last because its callback uses window, hooks, edits and labels. The
  // callbacks hold this, so the probe must not be moved.
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  testing::ConnectionsFixture window{patch};
  GraphCanvasHooks hooks =
      graph_canvas_menu_hooks([this]() -> const synth::Patch& { return window.document_patch; });
  WorkbenchFrameEdits edits;
  std::vector<std::string> labels;
  ui::HeadlessUi headless = ui::acceptance_headless_context_new([this](ui::Context& context) {
    // Edits are cleared on each frame so that no intent is counted twice, while labels grow over
    // the whole test. Intents are noted by label and not applied, so the patch keeps its modules
    // after a delete.
    edits = {};
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = ui::Vec2{800.0f, 600.0f};
    ui::area(context, "module-menu-probe", options, [&](ui::Ui& ui) {
      float y = 10.0f;
      for (const synth::NodeSpec& node : window.document_patch.nodes) {
        const Rect box{{10.0f, y}, {110.0f, y + 20.0f}};
        y += 30.0f;
        const ui::Response response = context.interact(
            box, ui::Id::make("probe-node").with(node.id), ui::Sense{true, true, true});
        record_named_widget_owned(edits, fmt::format("probe-node:{}", node.id), response);
        hooks.module_context_menu(ui, response, window.window_context(), window.state, node.id,
                                  edits);
      }
    });
    // Names are passed on after the area is drawn, because the menu hook adds its own widgets to
    // edits meanwhile. Without this step press() and has() could not find them.
    for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
      context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    for (const WorkbenchIntent& intent : edits.intents) {
      if (const auto* labelled = std::get_if<WorkbenchIntent::LabelledEdit>(&intent.kind)) {
        labels.push_back(labelled->label);
      }
    }
  });

  void frame(std::vector<ui::InputEvent> events = {}) {
    ui::acceptance_run_frame(headless, std::move(events), {});
  }
  // The name is looked up among the widgets already drawn, so frame() must have run before the
  // first press. Movement, press and release go in separate frames, and one more frame lets the
  // result show. A failed ASSERT_TRUE leaves only this helper; the test goes on.
  void press(std::string_view name, ui::PointerButton button) {
    const auto found = ui::acceptance_find_named_entry(headless, name);
    ASSERT_TRUE(found.has_value()) << name;
    const Vec2 at = found->interact_rect.center();
    frame({input::PointerMoved{at}});
    frame({input::PointerButtonEvent{at, button, true, {}}});
    frame({input::PointerButtonEvent{at, button, false, {}}});
    frame();
  }
  bool has(std::string_view name) const {
    return ui::acceptance_find_named_entry(headless, name).has_value();
  }
};

// The output's delete entry is drawn but does nothing. For the other module, the targets entry
// leaves a picker request and closes the menu, so the menu has to be opened again for the delete.
TEST(GraphContextMenus, ModuleMenuDeletesOnlyWhatItMay) {
  ModuleMenuProbe probe;
  probe.frame();
  const synth::Patch& patch = probe.window.document_patch;
  // Starting from the output makes it the mark for nothing found, which the assertion below
  // catches.
  synth::NodeId other = patch.output;
  for (const auto& node : patch.nodes) {
    if (node.id != patch.output && kind_has_eligible_target(node.kind)) other = node.id;
  }
  ASSERT_NE(other, patch.output);

  probe.press(fmt::format("probe-node:{}", patch.output), ui::PointerButton::Secondary);
  const std::string delete_output = fmt::format("graph-context-delete:{}", patch.output);
  ASSERT_TRUE(probe.has(delete_output));
  probe.press(delete_output, ui::PointerButton::Primary);
  EXPECT_TRUE(probe.labels.empty());

  probe.press(fmt::format("probe-node:{}", other), ui::PointerButton::Secondary);
  const std::string targets = fmt::format("graph-context-targets:{}", other);
  ASSERT_TRUE(probe.has(targets));
  probe.press(targets, ui::PointerButton::Primary);
  EXPECT_TRUE(probe.window.state.picker_request.open);
  EXPECT_EQ(probe.window.state.picker_request.node, other);
  EXPECT_FALSE(probe.has(targets));

  probe.press(fmt::format("probe-node:{}", other), ui::PointerButton::Secondary);
  probe.press(fmt::format("graph-context-delete:{}", other), ui::PointerButton::Primary);
  EXPECT_EQ(probe.labels, std::vector<std::string>{"Remove graph module"});
}

TEST(GraphContextMenus, ViewOnlyCannotDelete) {
  ModuleMenuProbe probe;
  probe.window.view_only = true;
  probe.frame();
  const synth::Patch& patch = probe.window.document_patch;
  const synth::NodeId node = patch.nodes.front().id;
  // The output cannot be deleted in either mode, so another module is needed to show that
  // view-only is what blocks the delete.
  ASSERT_NE(node, patch.output);
  probe.press(fmt::format("probe-node:{}", node), ui::PointerButton::Secondary);
  ASSERT_TRUE(probe.has(fmt::format("graph-context-delete:{}", node)));
  probe.press(fmt::format("graph-context-delete:{}", node), ui::PointerButton::Primary);
  EXPECT_TRUE(probe.labels.empty());
}

}  // namespace
}  // namespace veltrane::workbench

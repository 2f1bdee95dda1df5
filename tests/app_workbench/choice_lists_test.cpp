// The workbench's short choice lists and filtered pickers through the
// headless driver: which rows each list records and in what order, the
// popup frame's bounds, the automation curve's enable rule, the matching
// rule of the four pickers (label, then second name; translated labels
// still found through their English names), the bank choice, the option
// rows and the compiled control boundaries' lines.
#include "app/workbench/panels/inspector/choice_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/workbench/effects/chain_pane.hpp"
#include "app/workbench/panels/inspector/compiled_boundaries.hpp"
#include "app/workbench/panels/inspector/filtered_pickers.hpp"
#include "app/workbench/panels/inspector/module_choices.hpp"
#include "app/workbench/panels/inspector/module_topology.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {
namespace choice_lists_test {
namespace {

using Body = std::function<void(ui::Ui&, const kit::Catalogue&, WorkbenchFrameEdits&)>;

// Draws one frame of the body under test in a 500 x 900 root. The edits live for that frame only,
// so their named widgets are handed to the context before they go; the driver's lookups and clicks
// find widgets through those records.
struct ListScreen {
  Body body;
  // Index for workbench_catalogue_for: 0 is English, 1 is Chinese. It is read on every frame, so a
  // test sets it before calling show.
  std::uint8_t language = 0;
  void operator()(ui::Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  {{0.0f, 0.0f}, {500.0f, 900.0f}});
      WorkbenchFrameEdits edits;
      const kit::Catalogue catalogue = workbench_catalogue_for(language);
      // The body is empty until the first show, and calling an empty std::function throws.
      if (body) body(root, catalogue, edits);
      for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
        context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
      }
    });
  }
};

// The screen is declared before the headless context because the context's callback draws through
// it. Members are built in this order and destroyed in reverse, so the callback's target outlives
// the context.
struct ChoiceListsTest : ::testing::Test {
  ListScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });

  // Swaps the body but keeps the context, so widget state can carry over between two calls in one
  // test. Bodies usually capture the test's locals by reference; a test that loops must call show
  // again before any other frame is drawn, since the old locals are gone.
  void show(Body body) {
    screen.body = std::move(body);
    ui::acceptance_settle_frames(ui);
  }
  bool has(std::string_view name) { return ui::acceptance_find_named_entry(ui, name).has_value(); }
  // Returns the names that start with the prefix, in the order they were recorded. The colon in a
  // prefix matters: "topology:" does not match "topology-phase-source:4:Moment20".
  std::vector<std::string> names(std::string_view prefix) {
    std::vector<std::string> found;
    for (const ui::NamedWidgetRecord& record : ui.context->named_widgets()) {
      if (record.name.rfind(prefix, 0) == 0) found.push_back(record.name);
    }
    return found;
  }
  // Settles after the click, so the picked value, or the rows of a popup just opened, are there
  // for the next check. A failed ASSERT leaves only this helper; the test itself goes on.
  void click(std::string_view name) {
    const auto clicked = ui::acceptance_click_widget_center(ui, name);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    ui::acceptance_settle_frames(ui);
  }
};

synth::NodeSpec node_of(synth::NodeKind kind, synth::NodeId id) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = std::move(kind);
  return node;
}

// The ids 2, 5 and 9 have gaps, so a list that used positions instead of ids would be noticed.
synth::Patch three_modules() {
  synth::Patch patch;
  patch.nodes.push_back(node_of(synth::NodeKind{synth::NodeKind::Oscillator{}}, 2));
  patch.nodes.push_back(node_of(synth::NodeKind{synth::NodeKind::Mixer{}}, 5));
  patch.nodes.push_back(node_of(synth::NodeKind{synth::NodeKind::Lfo{}}, 9));
  return patch;
}

// The four lists are drawn straight into the root and not inside a popup, which is why their rows
// are recorded without a click. The starting values all differ from the later picks, so every pick
// has to write.
TEST_F(ChoiceListsTest, ListsRecordEveryOptionInOrderEachFrameAndStoreThePick) {
  const synth::Patch patch = three_modules();
  synth::NodeId node = 5;
  std::uint8_t track = 0;
  std::uint8_t clip = 0;
  std::string port = "B";
  const std::vector<std::string> ports{"A", "B"};
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    signals_node_choices_show(root, catalogue, patch, node, edits);
    automation_track_choices_show(root, catalogue, 3, track, edits);
    effect_clip_mode_choices_show(root, catalogue, clip, edits);
    midi_port_choices_show(root, ports, port, edits);
  });
  const std::vector<std::vector<std::string>> expected{
      {"signals-node:2", "signals-node:5", "signals-node:9"},
      {"automation-track:0", "automation-track:1", "automation-track:2"},
      {"effect-clip-mode:Cubic", "effect-clip-mode:Tanh", "effect-clip-mode:Hard",
       "effect-clip-mode:Asymmetric"},
      {"midi-port:A", "midi-port:B"},
  };
  for (const auto& list : expected) {
    // Starts again for each list, because order is only checked within a list: every row must lie
    // strictly below the one before.
    float above = -1.0f;
    for (const std::string& name : list) {
      const auto row = ui::acceptance_find_named_entry(ui, name);
      ASSERT_TRUE(row.has_value()) << name << " recorded without a click";
      EXPECT_GT(row->rect.min.y, above) << name << " in order";
      above = row->rect.min.y;
    }
  }
  click("signals-node:9");
  click("automation-track:2");
  click("effect-clip-mode:Asymmetric");
  click("midi-port:A");
  EXPECT_EQ(node, 9u);
  EXPECT_EQ(track, 2);
  // The stored clip mode is the row's place counted from zero: Cubic 0, Tanh 1, Hard 2, Asymmetric
  // 3.
  EXPECT_EQ(clip, 3);
  EXPECT_EQ(port, "A");
  // Still recorded in the frames after the picks.
  EXPECT_EQ(names("effect-clip-mode:").size(), 4u);
}

// A label is the id after a hash sign and then the kind's display label. With no modules in the
// patch the node list records no rows, even though a node id is passed in.
TEST_F(ChoiceListsTest, ModuleLabelsAndAnEmptyPatch) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  EXPECT_EQ(module_label_text(english, node_of(synth::NodeKind{synth::NodeKind::Lfo{}}, 12)),
            "#12 " + module_display_label(english, synth::NodeKind{synth::NodeKind::Lfo{}}));
  const synth::Patch empty;
  synth::NodeId node = 0;
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    signals_node_choices_show(root, catalogue, empty, node, edits);
  });
  EXPECT_TRUE(names("signals-node:").empty());
}

// Without leave, all three rows are still recorded, but clicking Exponential changes neither the
// curve nor the edited flag. With leave, the same click stores 2 and sets the flag.
TEST_F(ChoiceListsTest, TheCurveShapesBeyondStepNeedTheOwnersLeave) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    std::uint8_t curve = 0;
    bool edited = false;
    show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
      automation_curve_choices_show(root, catalogue, curve, allowed, edited, edits);
    });
    EXPECT_EQ(names("automation-curve:").size(), 3u);
    click("automation-curve:Exponential");
    EXPECT_EQ(curve, allowed ? 2 : 0);
    EXPECT_EQ(edited, allowed);
  }
}

// Starts on Exponential (2), so choosing Step is a real change and must set the edited flag.
TEST_F(ChoiceListsTest, TheTempoCurveOffersStepLinearAndExponential) {
  std::uint8_t curve = 2;
  bool edited = false;
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    tempo_curve_choices_show(root, catalogue, curve, edited, edits);
  });
  EXPECT_EQ(names("tempo-curve:"),
            (std::vector<std::string>{"tempo-curve:Step", "tempo-curve:Linear",
                                      "tempo-curve:Exponential"}));
  click("tempo-curve:Step");
  EXPECT_EQ(curve, 0) << "Step can be chosen";
  EXPECT_TRUE(edited);
}

// Forty tracks are far more than fit in 220, so the frame has to limit its height and scroll.
TEST_F(ChoiceListsTest, ThePopupFrameIsAtMost220TallAndAtLeast64Wide) {
  std::uint8_t track = 0;
  ui::Rect viewport;
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    const ui::Response face =
        ui::combo_box(root, root.id().with("tracks"), "Track", 20.0f, [&](ui::Ui& list) {
          // Taken inside the popup's body, so it is the visible part of the list and not the full
          // height of its rows. It is filled in only once the click below has opened the popup.
          viewport = list.clip_rect();
          automation_track_choices_show(list, catalogue, 40, track, edits);
        });
    record_named_widget(edits, "tracks", face);
  });
  click("tracks");
  EXPECT_LE(viewport.height(), 220.0f);
  EXPECT_GE(viewport.width(), 64.0f);
  EXPECT_GT(viewport.height(), 100.0f) << "the list scrolls inside its frame";
}

// The selection is corrected while drawing: 99 is not among banks 3 and 8, so it becomes 3 without
// being reported as changed. A caller that treats changed as an edit by the user therefore does
// not see the fallback as one.
TEST_F(ChoiceListsTest, TheBankChoiceShowsItsLabelAndIdentityAndFallsBackToTheFirstBank) {
  const std::vector<std::uint32_t> banks{3, 8};
  std::uint32_t selected = 99;
  bool picked = false;
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    // Several frames are drawn while settling, so the results are gathered over all of them. The
    // draw call stands first in the condition; after picked, it would be skipped as soon as picked
    // was true.
    picked =
        draw_bank_choice(root, catalogue, "Wavetable source", selected, banks, edits).changed ||
        picked;
  });
  EXPECT_EQ(selected, 3u) << "an unknown selection becomes the first bank";
  EXPECT_FALSE(picked) << "the fallback is no pick";
  EXPECT_TRUE(has("bank-menu:Wavetable source"));
  // With no banks at all there is no first one to fall back to, and the selection becomes 0.
  std::uint32_t none = 7;
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    draw_bank_choice(root, catalogue, "Sample", none, {}, edits);
  });
  EXPECT_EQ(none, 0u);
}

TEST_F(ChoiceListsTest, OptionRowsRecordOnlyWhatTheyAreGiven) {
  // The option values are 0 and 2, not consecutive, so the test can tell a stored value from a row
  // position: picking the second row must give 2, not 1.
  constexpr std::array<OptionChoice, 2> laws{
      {{0, "LegacyPoint", "Classic"}, {2, "Moment20", "Integrated"}}};
  std::uint8_t law = 0;
  std::uint8_t mode = 3;
  std::uint8_t edge = 0;
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    draw_option_choice_row(root, catalogue, law, laws, "topology-phase-source:4:", edits);
    draw_option_choice_row(root, catalogue, mode, kEqualizerModeOptions, "eq-mode:", edits);
    // This call passes neither an id nor the edits, so it has nowhere to record names; the check
    // for "topology:" below relies on that.
    topology_choice_field(root, catalogue, "Edge", kSampleEdgeOptions, edge);
  });
  EXPECT_EQ(names("topology-phase-source:4:"),
            (std::vector<std::string>{"topology-phase-source:4:LegacyPoint",
                                      "topology-phase-source:4:Moment20"}));
  EXPECT_EQ(names("eq-mode:").size(), 5u);
  EXPECT_TRUE(names("topology:").empty()) << "the source field records nothing";
  // The count is compared again after both clicks: choosing an option must neither add nor drop a
  // recorded widget.
  const std::size_t before = ui.context->named_widgets().size();
  click("topology-phase-source:4:LegacyPoint");
  EXPECT_EQ(law, 0) << "the current option leaves the value";
  click("topology-phase-source:4:Moment20");
  EXPECT_EQ(law, 2);
  EXPECT_EQ(ui.context->named_widgets().size(), before);
}

// Widget names are built from the English text whatever language is shown, so tests and tools can
// use one set of names.
TEST_F(ChoiceListsTest, AChineseFaceKeepsTheEnglishNames) {
  screen.language = 1;
  std::uint8_t shape = 0;
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    constexpr std::array<OptionChoice, 2> shapes{
        {{0, "Sine", "Sine"}, {1, "Triangle", "Triangle"}}};
    topology_choice_field(root, catalogue, "Shape", shapes, shape, 6, edits);
  });
  // The option rows are recorded only while the popup is open, so the face has to be clicked
  // before they can be found.
  click("topology:6:choice:Shape");
  EXPECT_TRUE(has("topology:6:choice:Shape:Sine"));
  EXPECT_TRUE(has("topology:6:choice:Shape:Triangle"));
  const kit::Catalogue chinese = workbench_catalogue_for(1);
  EXPECT_NE(workbench_text(chinese, "Shape"), "Shape") << "the face is translated";
}

// --- Filtered pickers -------------------------------------------------------

TEST(FilteredPickers, TheMatchingRuleTriesTheLabelThenTheSecondName) {
  // An empty filter matches everything. "velocity a" is found in the label regardless of its
  // capital; "velocityamount" is not, because the label has a space, and matches only through the
  // second name. The filters here are already in lower case.
  EXPECT_TRUE(picker_item_matches("", "Anything", "x"));
  EXPECT_TRUE(picker_item_matches("velocity a", "Velocity amount", "VelocityAmount"));
  EXPECT_TRUE(picker_item_matches("velocityamount", "Velocity amount", "VelocityAmount"))
      << "found by its name";
  EXPECT_FALSE(picker_item_matches("tempo", "Velocity amount", "VelocityAmount"));
}

// The filters include ones that would match PlayMode by its name, so it must be left out of the
// candidates themselves and not merely fail to match. The count of 19 for an empty filter is
// without it and has to follow when a global control is added.
TEST(FilteredPickers, PlayModeIsNeverAGlobalTarget) {
  for (const char* filter : {"", "play", "playmode", "mode"}) {
    const auto shown = matching_global_controls(filter);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), synth::GlobalControlId::PlayMode), 0)
        << filter;
  }
  EXPECT_EQ(matching_global_controls("").size(), 19u);
  EXPECT_EQ(matching_global_controls("velocityamount"),
            std::vector<synth::GlobalControlId>{synth::GlobalControlId::VelocityAmount});
}

TEST(FilteredPickers, TheMacroFilterMatchesIdentitiesAndNames) {
  std::vector<synth::MacroSpec> macros(4);
  macros[0].id = 3;
  macros[0].name = "Cutoff";
  macros[1].id = 13;
  macros[1].name = "Drive";
  macros[2].id = 7;
  macros[2].name = "Morph 3";
  macros[3].id = 8;
  macros[3].name = "Width";
  std::vector<synth::MacroId> ids;
  // "3" matches the ids 3 and 13 as text and the name "Morph 3" of id 7; id 8, "Width", has no 3
  // in either. The result keeps the order of the macros and is not sorted by id.
  for (const synth::MacroSpec* macro : matching_macros(macros, "3")) ids.push_back(macro->id);
  EXPECT_EQ(ids, (std::vector<synth::MacroId>{3, 13, 7}));
  EXPECT_EQ(matching_macros(macros, "").size(), 4u);
  EXPECT_TRUE(matching_macros({}, "").empty());
}

// A macro that exists but has no name gives an empty face. The prompt appears only when there is
// no such macro or no target at all, so an empty string must not be taken for a missing target.
TEST(FilteredPickers, AMacroFaceNamesTheTargetOrAsksForOne) {
  const kit::Catalogue catalogue = workbench_catalogue_for(0);
  synth::Patch patch;
  patch.macros.resize(2);
  patch.macros[0].id = 1;
  patch.macros[0].name = "Tone";
  patch.macros[1].id = 2;
  EXPECT_EQ(automation_macro_face(catalogue, patch, synth::MacroId{1}), "Tone");
  EXPECT_EQ(automation_macro_face(catalogue, patch, synth::MacroId{2}), "") << "unnamed";
  EXPECT_EQ(automation_macro_face(catalogue, patch, synth::MacroId{5}), "Choose Macro")
      << "a removed macro";
  EXPECT_EQ(automation_macro_face(catalogue, patch, std::nullopt), "Choose Macro");
}

TEST(FilteredPickers, ParameterCandidatesMatchByLabelOrKeyName) {
  const kit::Catalogue catalogue = workbench_catalogue_for(0);
  const synth::NodeSpec oscillator = node_of(synth::NodeKind{synth::NodeKind::Oscillator{}}, 1);
  const auto all = automation_parameter_candidates(catalogue, oscillator, "");
  EXPECT_EQ(all.size(), synth::parameter_catalog_for_node(oscillator.kind).size());
  // Each candidate has to earn its place by label or key name. The label is lowered before the
  // search and the key name is searched as it is. The loop alone would pass on an empty list, so
  // the check after it asks for at least one match.
  for (const auto& descriptor : automation_parameter_candidates(catalogue, oscillator, "fine")) {
    const bool by_label =
        lower_case_text(descriptor.label.text()).find("fine") != std::string::npos;
    const bool by_name = synth::parameter_name(descriptor.key).find("fine") != std::string::npos;
    EXPECT_TRUE(by_label || by_name);
  }
  EXPECT_FALSE(automation_parameter_candidates(catalogue, oscillator, "fine").empty());
  EXPECT_TRUE(automation_parameter_candidates(catalogue, oscillator, "zzzz").empty());
}

// All three pickers share a frame, each with its own filter text. Fields and faces are recorded at
// once, while rows need their face clicked first.
TEST_F(ChoiceListsTest, ThePickersRecordTheirFieldsFacesAndShownRows) {
  const synth::Patch patch = [] {
    synth::Patch p = three_modules();
    p.macros.resize(1);
    p.macros[0].id = 4;
    p.macros[0].name = "Bright";
    return p;
  }();
  std::string global_filter = "glide";
  std::string macro_filter;
  std::string parameter_filter;
  std::uint8_t control = 0;
  std::uint32_t macro = 0;
  synth::ParameterId key = synth::ParameterId::fixed(synth::ParameterKind::Fine);
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    draw_automation_global_picker(root, catalogue, global_filter, edits, control);
    draw_automation_macro_picker(root, catalogue, macro_filter, edits, patch, std::nullopt, macro);
    draw_automation_parameter_picker(root, catalogue, parameter_filter, edits, patch.nodes[0], key);
  });
  for (const char* name :
       {"automation-global-filter", "automation-global", "automation-macro-filter",
        "automation-macro", "automation-parameter-filter", "automation-parameter"}) {
    EXPECT_TRUE(has(name)) << name;
  }
  click("automation-global");
  const auto rows = names("automation-global:");
  EXPECT_FALSE(rows.empty());
  // The filter is "glide" in lower case, but the row names carry the control's own spelling, so
  // the search here is for "Glide".
  for (const std::string& row : rows) EXPECT_NE(row.find("Glide"), std::string::npos) << row;
  click("automation-global:GlideMode");
  EXPECT_EQ(control, static_cast<std::uint8_t>(synth::GlobalControlId::GlideMode));
  click("automation-macro");
  // The row is named by the macro's id, 4, and not by its position, 0; the same id is what gets
  // stored.
  click("automation-macro:4");
  EXPECT_EQ(macro, 4u);
  click("automation-parameter");
  EXPECT_TRUE(has("automation-parameter:fine"));
}

// "verb" has to find the reverb row in both languages. In Chinese the label is translated, so the
// match must come through the English name.
TEST_F(ChoiceListsTest, TheEffectListFindsTranslatedKindsThroughTheirEnglishNames) {
  for (const std::uint8_t language : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(language);
    screen.language = language;
    // Starts at 0, a value the list is not expected to return here, so the check below shows that
    // the draw call wrote its answer for no pick.
    std::uint8_t picked = 0;
    show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
      picked = draw_effect_kind_list(root, catalogue, "verb", edits);
    });
    EXPECT_TRUE(has("effect-context-add:reverb"));
    EXPECT_EQ(picked, kNoEffectKind);
  }
  std::uint8_t picked = 0;
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    picked = draw_effect_kind_list(root, catalogue, "zzzz", edits);
  });
  EXPECT_TRUE(names("effect-context-add:").empty());
  // Nothing matches, so there is no row to pick. The result is compared with the plain number
  // here, so this line must be kept in step if that value changes.
  EXPECT_EQ(picked, 35);
}

// --- Compiled control boundaries --------------------------------------------

TEST(CompiledBoundaries, EachProcessorUseHasItsLine) {
  const kit::Catalogue catalogue = workbench_catalogue_for(0);
  struct Case {
    ProcessorUse use;
    const char* line;
  };
  const Case cases[] = {{ProcessorUse::Input32, "Processor input: 32-bit"},
                        {ProcessorUse::Configuration32, "Processor configuration: 32-bit"},
                        {ProcessorUse::Arithmetic64, "Processor arithmetic: 64-bit"},
                        {ProcessorUse::DiscreteChoice, "Processor use: discrete choice"}};
  for (const Case& c : cases) {
    CompiledControlBoundaries bounds;
    bounds.stored_binary64 = true;
    bounds.range = "0 \u2026 1";
    bounds.use = c.use;
    const auto lines = compiled_control_boundary_lines(catalogue, bounds);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Stored value: 64-bit");
    EXPECT_EQ(lines[1], "Authored range: 0 \u2026 1");
    EXPECT_EQ(lines[2], "Effective control: 32-bit");
    EXPECT_EQ(lines[3], c.line);
  }
}

}  // namespace
}  // namespace choice_lists_test
}  // namespace veltrane::workbench

namespace veltrane::workbench {
namespace choice_lists_test {
namespace {

// The body reads its locals by reference, so changing the segment count or the flag between clicks
// takes effect on the next frame drawn. Changes are counted to show that each pick is reported
// exactly once, however many frames the settling draws.
TEST_F(ChoiceListsTest, TheSegmentSelectorsCountFromOneAndHideForAllParameters) {
  bool all = false;
  std::size_t segment = 0;
  std::size_t segments = 1;
  int changes = 0;
  show([&](ui::Ui& root, const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
    if (function_segment_selectors_show(root, catalogue, 4, segments, all, segment, edits)) {
      ++changes;
    }
  });
  EXPECT_TRUE(has("mseg:4:all-parameters"));
  // The selector is there even when the function has a single segment.
  ASSERT_TRUE(has("mseg:4:segment"));
  const kit::Catalogue english = workbench_catalogue_for(0);
  // English texts are their own keys, and the placeholders come back unfilled; the numbers are put
  // in later.
  EXPECT_EQ(workbench_text(english, "Segment {index} / {count}"), "Segment {index} / {count}");
  segments = 3;
  // Only opens the popup. It must not count as a change, which is why the count is 1 after the
  // pick that follows.
  click("mseg:4:segment");
  EXPECT_EQ(names("segment:").size(), 3u);
  // Rows are named from zero while the face counts from one: row 2 of 3 stores index 2 and stands
  // for segment 3.
  click("segment:2");
  EXPECT_EQ(segment, 2u);
  EXPECT_EQ(changes, 1);
  click("mseg:4:all-parameters");
  EXPECT_TRUE(all);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(has("mseg:4:segment")) << "no segment choice for all parameters";
}

}  // namespace
}  // namespace choice_lists_test
}  // namespace veltrane::workbench

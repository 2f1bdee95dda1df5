// The automation editor's curve draft on the automation tests' small
// performances: the row and step parsers, the draft's lifecycle against a
// view the test fills, the lane target's normalisation, the points editor's
// rules (removal, preview, vertex thinning, drags, Add point) and the tempo
// draft.
#include "app/views/automation/automation_editor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/synth/automation/automation_target_values.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::app {
namespace {

using namespace synth::automation_test;
using synth::AutomationTarget;
using synth::GlobalControlId;
using synth::LaneAddress;

// A performance of the warm patch (track 0) and an FM sound (track 1), its
// automation document with `lanes`, and the view over both.
struct Performance {
  // `view` points at `timeline` and `automation` in this same object. The object must outlive any
  // use of the view, and a copy's view would still point into the original.
  synth::IndexedTimeline timeline;
  synth::AutomatedPerformance automation;
  AutomationView view;

  // With `modular` false the warm patch is left out and the FM sound moves to track 0. `identity`
  // and `revision` are what the editor compares to tell whether it already holds this performance.
  explicit Performance(std::vector<synth::AutomationLane> lanes = {}, bool modular = true,
                       std::uint64_t identity = 7, std::uint64_t revision = 1) {
    std::vector<synth::SceneSource> sources;
    if (modular) sources.push_back(warm_source());
    sources.push_back(fm_source());
    const synth::PerformanceProject project = project_of(scene_of(std::move(sources)), take_of({}));
    timeline = synth::index_automation_timeline(project);
    // The 64 is the sampling step, which the editor later shows as "64".
    automation = synth::open_project_automation_performance(project, std::move(lanes), 64).value();
    view.identity = identity;
    view.revision = revision;
    view.timeline = &timeline;
    view.automation = &automation;
    view.sample_rate = 48000;
  }
};

// Two binary32 points, 100 at frame 0 and 400 at frame 40. The first curve is Linear; the last
// point keeps the default, which the draft shows as curve 0.
synth::AutomationLane cutoff_lane() {
  return lane_of(0, 0, AutomationTarget::parameter(cutoff_key()),
                 {p32(0, 100.0f, synth::AutomationCurve::Linear), p32(40, 400.0f)});
}

LaneAddress cutoff_address() { return {0, 0, AutomationTarget::parameter(cutoff_key())}; }

TEST(AutomationEditorTexts, StepsFramesValuesAndTempoRowsParseOnlyTheirForms) {
  struct StepCase {
    const char* text;
    std::optional<std::uint32_t> step;
  };
  // One leading plus is allowed, while spaces, a minus and a second plus are not. 4294967295 is
  // the largest 32-bit value, and one more must be refused instead of wrapping round to 0.
  for (const StepCase& c :
       {StepCase{"+64", 64}, StepCase{"64", 64}, StepCase{"0", 0},
        StepCase{"4294967295", 4294967295u}, StepCase{"64 ", std::nullopt},
        StepCase{" 64", std::nullopt}, StepCase{"-1", std::nullopt}, StepCase{"-", std::nullopt},
        StepCase{"", std::nullopt}, StepCase{"+", std::nullopt}, StepCase{"++1", std::nullopt},
        StepCase{"4294967296", std::nullopt}, StepCase{"6.4", std::nullopt}}) {
    EXPECT_EQ(parse_frame_count_u32(c.text), c.step) << '"' << c.text << '"';
  }
  // The same limit at 64 bits: the largest value parses and its successor is refused.
  EXPECT_EQ(parse_frame_count_u64("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_frame_count_u64("18446744073709551616"), std::nullopt);

  struct PointCase {
    PointRow row;
    bool binary64;
    std::optional<double> value;
    const char* error;
  };
  // The flag picks the precision: as binary32, 0.1 becomes the nearest float, which widens to a
  // different double than 0.1. Spaces round a value are accepted, unlike round a frame. 1e39 is
  // beyond the binary32 range of about 3.4e38 and parses as infinity, so finiteness is not this
  // parser's rule.
  const PointCase points[] = {
      {{"+10", "0.1", 0}, false, static_cast<double>(0.1f), nullptr},
      {{"10", "0.1", 0}, true, 0.1, nullptr},
      {{"10", " -2.5 ", 0}, true, -2.5, nullptr},
      {{"10", "1e39", 0}, false, std::numeric_limits<double>::infinity(), nullptr},
      {{"", "1", 0}, false, std::nullopt, "Point frame must be an unsigned integer"},
      {{"-3", "1", 0}, false, std::nullopt, "Point frame must be an unsigned integer"},
      {{"1x", "1", 0}, false, std::nullopt, "Point frame must be an unsigned integer"},
      {{"3", "", 0}, false, std::nullopt, "Point value must be a physical number"},
      {{"3", "1,5", 0}, true, std::nullopt, "Point value must be a physical number"},
  };
  for (const PointCase& c : points) {
    const auto parsed = parse_automation_point_value(c.row, c.binary64);
    if (c.error != nullptr) {
      ASSERT_FALSE(parsed) << c.row.frame_text << " " << c.row.value_text;
      EXPECT_EQ(parsed.error(), c.error);
      // A refused row has no parsed value to look at.
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->value.is_binary64(), c.binary64);
    EXPECT_EQ(parsed->value.widened(), *c.value);
  }

  EXPECT_EQ(parse_tempo_row({"x", "120", 0}).error(), "Position must be a quarter-note number");
  EXPECT_EQ(parse_tempo_row({"0", "", 0}).error(), "Tempo must be a positive BPM number");
  // The position takes a leading plus like a frame does, and the row's curve 1 becomes Linear.
  const auto tempo = parse_tempo_row({"+2.5", "90", 1});
  ASSERT_TRUE(tempo);
  EXPECT_EQ(*tempo, (rhythm::TempoPoint{2.5, 90.0, rhythm::TempoCurve::Linear}));
  TempoDraft draft = default_tempo_draft();
  // A disabled draft stands for removing the map, so it is enabled here to have its step and rows
  // judged.
  draft.enabled = true;
  for (const char* quantum : {"", "-1", "+", "4294967296", "8 "}) {
    draft.sampling_step_text = quantum;
    EXPECT_EQ(build_tempo_automation(draft).error(),
              "Tempo sampling step must be a positive frame count")
        << quantum;
  }
  // The model refuses a map that does not start at 0, with its own text.
  draft.sampling_step_text = "64";
  // The step is valid again by now, so the refusal can only come from this row.
  draft.rows[0].beat_text = "1";
  EXPECT_FALSE(build_tempo_automation(draft));
}

// Adoption compares the view's identity and revision with those the draft was taken from. A clean
// draft is rebuilt when they differ, while a dirty one is left alone so that typed text is not
// lost.
TEST(AutomationEditorDraft, AdoptionFollowsTheDocumentUntilTheDraftIsDirty) {
  Performance empty;
  AutomationEditorState editor;
  adopt_performance(editor, empty.view);
  EXPECT_TRUE(editor.bound);
  EXPECT_FALSE(editor.lane);
  EXPECT_EQ(editor.sampling_step_text, "64");

  Performance laned({cutoff_lane()});
  adopt_performance(editor, laned.view);  // the same identity: nothing changes
  EXPECT_FALSE(editor.lane);
  // Both performances are built with identity 7 and revision 1, so the editor cannot tell them
  // apart until the revision moves.
  laned.view.revision = 2;
  adopt_performance(editor, laned.view);
  ASSERT_TRUE(editor.lane);
  // Kind 1 means a lane saved in the document, with the index giving its position there; kind 0,
  // in a later test, is a lane not yet saved.
  EXPECT_EQ(editor.draft_lane_kind, 1u);
  EXPECT_EQ(editor.draft_lane_index, 0u);
  // Rows hold text for frame and value and a number for the curve: 1 for Linear, 0 for Step.
  EXPECT_EQ(editor.lane->rows, (std::vector<PointRow>{{"0", "100", 1}, {"40", "400", 0}}));
  EXPECT_FALSE(editor.lane->binary64);

  // Typing the step makes the draft dirty: lanes and adoption are inert.
  editor.sampling_step_text = "+32";
  editor.dirty = true;
  laned.view.revision = 3;
  adopt_performance(editor, laned.view);
  EXPECT_EQ(editor.sampling_step_text, "+32");
  // A dirty draft refuses a new lane too, since starting one would replace what is being edited.
  EXPECT_FALSE(select_saved_controls(editor, laned.timeline, 48000));

  // Applying against the revision it was taken from is refused once the
  // performance moved on; a discard adopts the new one.
  EXPECT_EQ(build_curve_edits(editor, laned.view).error(), kPerformanceChangedText);
  // Discarding clears the dirty flag, and that is what lets the next adoption take revision 3 and
  // its step of 64.
  discard_curve_draft(editor);
  EXPECT_FALSE(editor.dirty);
  adopt_performance(editor, laned.view);
  EXPECT_EQ(editor.sampling_step_text, "64");
  ASSERT_TRUE(build_curve_edits(editor, laned.view));
}

// A draft turns into a list of edits, the sampling step first and then the lane or the tempo map.
// The rows are checked in order, so the first bad one supplies the error.
TEST(AutomationEditorDraft, ApplyBuildsOneEditPerDraftPartAndRefusesTheFirstBadRow) {
  Performance laned({cutoff_lane()});
  AutomationEditorState editor;
  adopt_performance(editor, laned.view);
  editor.sampling_step_text = "+64";
  editor.lane->rows[1].value_text = "500";
  auto edits = build_curve_edits(editor, laned.view);
  ASSERT_TRUE(edits) << edits.error();
  // One edit for the step and one for the lane; the untouched tempo draft adds none.
  ASSERT_EQ(edits->size(), 2u);
  EXPECT_EQ(std::get<sound::PerformanceEdit::SetQuantum>((*edits)[0].kind).quantum, 64u);
  const auto& replace = std::get<sound::PerformanceEdit::SetLane>((*edits)[1].kind);
  // An index marks the edit as replacing that saved lane; an empty one, as in the next test, adds
  // a lane.
  EXPECT_EQ(replace.index, 0u);
  // 500 is exact in binary32, so widening it gives exactly the typed number.
  EXPECT_EQ(replace.lane.points[1].value.widened(), 500.0);

  for (const char* step : {"64 ", "-1", "", "4294967296"}) {
    editor.sampling_step_text = step;
    EXPECT_EQ(build_curve_edits(editor, laned.view).error(), kSamplingStepText) << step;
  }
  editor.sampling_step_text = "0";  // the model refuses it when the task runs
  // "0" is a well-formed frame count, so building the edits succeeds.
  EXPECT_TRUE(build_curve_edits(editor, laned.view));

  // Both rows are now bad in different ways. The frame error of row 0 must win over the value
  // error of row 1.
  editor.lane->rows[0].frame_text = "x";
  editor.lane->rows[1].value_text = "y";
  EXPECT_EQ(build_curve_edits(editor, laned.view).error(), kPointFrameText);
  EXPECT_EQ(editor.lane->rows[0].frame_text, "x");  // the draft stays

  // Unticking the tempo map removes it.
  editor.lane.reset();
  editor.tempo.enabled = false;
  // Changing `enabled` by hand does not mark the tempo draft; without this call its removal would
  // not be among the edits.
  mark_tempo_changed(editor.tempo);
  edits = build_curve_edits(editor, laned.view);
  ASSERT_TRUE(edits);
  // With the lane gone, what remains is the step edit and the tempo edit.
  ASSERT_EQ(edits->size(), 2u);
  EXPECT_FALSE(std::get<sound::PerformanceEdit::SetTempo>((*edits)[1].kind).tempo);
}

// Follows a new lane through its whole life: started from the timeline, given a second point,
// turned into an edit without an index, then found again in the performance that the edit
// produces.
TEST(AutomationEditorDraft, NewLaneStartsOnTheFirstSavedControlAndComesBackLastAndSelected) {
  Performance fm_only({}, false);
  AutomationEditorState editor;
  adopt_performance(editor, fm_only.view);
  // The FM sound offers no modular patch to take a control from, so the call refuses and must
  // leave the draft clean and without a lane.
  EXPECT_FALSE(select_saved_controls(editor, fm_only.timeline, 48000));
  EXPECT_FALSE(editor.dirty);
  EXPECT_FALSE(editor.lane);

  Performance laned({cutoff_lane()});
  // This view has the same identity and revision as the FM one, so the editor keeps what it has.
  // The new lane below comes from the timeline passed to `select_saved_controls`.
  adopt_performance(editor, laned.view);
  ASSERT_TRUE(select_saved_controls(editor, laned.timeline, 48000));
  EXPECT_TRUE(editor.dirty);
  EXPECT_EQ(editor.draft_lane_kind, 0u);
  ASSERT_TRUE(editor.lane);
  const synth::Patch& warm = *modular_patch_at(laned.timeline, 0, 0);
  const synth::NodeSpec& first = warm.nodes.front();
  const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node(first.kind);
  ASSERT_FALSE(catalogue.empty());
  // The starting target is the first catalogue key of the patch's first node.
  EXPECT_TRUE(lane_targets_equal(
      editor.lane->target,
      {0, 0, AutomationTarget::parameter(synth::ParameterKey{first.id, catalogue[0].key})}));
  ASSERT_EQ(editor.lane->rows.size(), 1u);
  EXPECT_EQ(editor.lane->rows[0].frame_text, "0");
  // The row the editor made itself does not count as an edit; `mark_lane_rows_changed` below
  // reports the one made by hand.
  EXPECT_FALSE(editor.lane->points_edited);

  editor.lane->rows[0].value_text = "0.25";
  mark_lane_rows_changed(*editor.lane);
  // The new point goes one sampling step after the last one: 0 + 64 = 64.
  ASSERT_TRUE(add_automation_point(*editor.lane, laned.timeline, 64));
  EXPECT_EQ(editor.lane->rows[1].frame_text, "64");
  auto edits = build_curve_edits(editor, laned.view);
  ASSERT_TRUE(edits) << edits.error();
  const auto& add = std::get<sound::PerformanceEdit::SetLane>(edits->back().kind);
  EXPECT_FALSE(add.index);
  EXPECT_EQ(add.lane.points.size(), 2u);

  // The task appends the lane: the draft comes back on it, point 1 selected.
  Performance applied({cutoff_lane(), add.lane}, true, 7, 2);
  // The view now carries revision 2 with the added lane last. Reconciling clears the dirty flag
  // and turns the unsaved lane into saved lane 1, behind the cutoff lane at 0.
  reconcile_after_curve_edit(editor, applied.view);
  EXPECT_FALSE(editor.dirty);
  EXPECT_EQ(editor.draft_lane_kind, 1u);
  EXPECT_EQ(editor.draft_lane_index, 1u);
  ASSERT_TRUE(editor.lane);
  EXPECT_EQ(editor.lane->selected, 1u);
  EXPECT_EQ(editor.lane->rows[0].value_text, "0.25");
}

// A target the patch cannot offer is replaced by the nearest one it can, so a lane never keeps an
// address without a control behind it.
TEST(AutomationEditorTargets, NormalisationKeepsOnlyWhatTheSoundOffers) {
  Performance performance;
  const synth::Patch& warm = *modular_patch_at(performance.timeline, 0, 0);
  // A null patch is how a sound without modules shows itself, so callers must test the pointer
  // before using it.
  ASSERT_EQ(modular_patch_at(performance.timeline, 1, 0), nullptr);  // the FM sound
  const AutomationTarget first = *first_parameter_target(warm);
  const synth::ParameterCatalogue filter =
      synth::parameter_catalog_for_node(warm.nodes[3].kind);  // node 4, the filter
  // The table addresses the filter by id 4 but reads its catalogue at position 3, so the two must
  // belong to the same node.
  ASSERT_EQ(warm.nodes[3].id, 4u);
  struct Case {
    const char* name;
    AutomationTarget target;
    AutomationTarget expected;
  };
  // Each fallback stays as close as it can: a missing key goes to the first key of the same
  // module, an unknown module to the patch's first parameter, a missing macro to the first macro.
  // Play mode is replaced by Attack, while Release is kept.
  const Case cases[] = {
      {"known key", AutomationTarget::parameter(cutoff_key()),
       AutomationTarget::parameter(cutoff_key())},
      {"key the module lacks", AutomationTarget::parameter({4, decay_key().parameter}),
       AutomationTarget::parameter({4, filter[0].key})},
      {"unknown module",
       AutomationTarget::parameter(synth::ParameterKey{99, cutoff_key().parameter}), first},
      {"known macro", AutomationTarget::macro(warm.macros[0].id),
       AutomationTarget::macro(warm.macros[0].id)},
      {"missing macro", AutomationTarget::macro(77), AutomationTarget::macro(warm.macros[0].id)},
      {"play mode", AutomationTarget::global(GlobalControlId::PlayMode),
       AutomationTarget::global(GlobalControlId::Attack)},
      {"release", AutomationTarget::global(GlobalControlId::Release),
       AutomationTarget::global(GlobalControlId::Release)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(
        synth::automation_targets_equal(normalise_automation_target(warm, c.target), c.expected))
        << c.name;
  }
  // Without macros a missing macro falls to the first parameter; without
  // either, to "Attack".
  synth::Patch bare = warm;
  // Macros go first and nodes second, so that each step of the fallback chain is reached alone:
  // macro, then parameter, then Attack.
  bare.macros.clear();
  EXPECT_TRUE(synth::automation_targets_equal(
      normalise_automation_target(bare, AutomationTarget::macro(0)), first));
  bare.nodes.clear();
  EXPECT_TRUE(synth::automation_targets_equal(
      normalise_automation_target(bare, AutomationTarget::parameter(cutoff_key())),
      AutomationTarget::global(GlobalControlId::Attack)));
  EXPECT_FALSE(first_macro_target(bare));

  // A target change keeps edited rows, written again in the new precision.
  AutomationEditorState editor;
  Performance laned({cutoff_lane()});
  adopt_performance(editor, laned.view);
  // A reference into the editor's optional lane, valid as long as nothing resets or replaces that
  // lane.
  LaneDraft& lane = *editor.lane;
  // The result has three outcomes: an error, false when the target is already the one asked for,
  // and true when it changed. Comparing with false also fails on an error.
  EXPECT_EQ(change_lane_target(lane, cutoff_address(), laned.timeline, 48000), false);
  const LaneAddress missing{0, 5, AutomationTarget::parameter(cutoff_key())};
  EXPECT_EQ(change_lane_target(lane, missing, laned.timeline, 48000).error(),
            kTargetUnavailableText);
  const LaneAddress macro{0, 0, AutomationTarget::macro(warm.macros[0].id)};
  lane.rows[1].value_text = "bad";
  EXPECT_EQ(change_lane_target(lane, macro, laned.timeline, 48000).error(), kPointValueText);
  // A refused change is all or nothing: the bad value in row 1 leaves the old target in place.
  EXPECT_TRUE(lane_targets_equal(lane.target, cutoff_address()));
  // 0.5 is exact in either precision, so its text survives the rewrite unchanged.
  lane.rows[1].value_text = "0.5";
  EXPECT_EQ(change_lane_target(lane, macro, laned.timeline, 48000), true);
  EXPECT_TRUE(lane_targets_equal(lane.target, macro));
  EXPECT_EQ(lane.rows[1].value_text, "0.5");
}

// Rows moved to a target of another law keep their values exactly or refuse
// the move: a binary32 target takes only values it can hold.
TEST(AutomationEditorPoints, RetargetedRowsKeepTheirValuesExactlyOrRefuse) {
  const std::string refused_tenth =
      "Value 0.1 cannot be represented exactly by this target's binary32 law. Keep the current "
      "target or enter representable values first.";
  struct Case {
    const char* name;
    const char* text;
    // The first flag is the precision the texts are read in now, the second the one they must fit
    // afterwards.
    bool rows_binary64;
    bool target_binary64;
    std::string expected;  // the row's text afterwards, or the refusal
    bool refused;
  };
  // 0.5 is a power of two and fits both precisions. A binary32 0.1 is already rounded, so moving
  // it to binary64 spells out the stored value, 0.10000000149011612. 16777217 is 2^24 + 1, one bit
  // more than binary32's 24 significant bits can hold, so it is refused.
  const Case cases[] = {
      {"binary64 tenth to binary32", "0.1", true, false, refused_tenth, true},
      {"binary64 half to binary32", "0.5", true, false, "0.5", false},
      {"binary32 tenth to binary32", "0.1", false, false, "0.1", false},
      {"binary32 tenth to binary64", "0.1", false, true, "0.10000000149011612", false},
      {"binary64 tenth to binary64", "0.1", true, true, "0.1", false},
      {"a large binary64 value", "16777217", true, false,
       "Value 1.6777217e7 cannot be represented exactly by this target's binary32 law. Keep the "
       "current target or enter representable values first.",
       true},
      {"not a number", "bad", true, false, std::string(kPointValueText), true},
  };
  for (const Case& c : cases) {
    // Row 0 holds 0.25, exact in both precisions, so the outcome depends on row 1 alone. The two
    // different curves show that each row keeps its own.
    const std::vector<PointRow> rows{{"0", "0.25", 1}, {"480", c.text, 2}};
    const auto checked = check_retargeted_point_values(rows, c.rows_binary64, c.target_binary64);
    if (c.refused) {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), c.expected) << c.name;
      continue;
    }
    ASSERT_TRUE(checked) << c.name << ": " << checked.error();
    ASSERT_EQ(checked->size(), 2u) << c.name;
    // The text is checked rather than the number, because the rewritten text is what the user goes
    // on editing.
    EXPECT_EQ((*checked)[1].value_text, c.expected) << c.name;
    EXPECT_EQ((*checked)[1].frame_text, "480") << c.name;
    EXPECT_EQ((*checked)[0].curve, 1) << c.name;
    EXPECT_EQ((*checked)[1].curve, 2) << c.name;
  }
}

TEST(AutomationEditorPoints, RemovalPreviewAndAddPointFollowTheLaneRules) {
  Performance performance({cutoff_lane()});
  LaneDraft lane;
  lane.target = cutoff_address();
  lane.rows = {{"0", "100", 1}};
  EXPECT_FALSE(remove_automation_point(lane));  // the only point stays

  lane.rows = {{"0", "100", 1}, {"10", "200", 1}, {"20", "300", 0}};
  // Removing the last row moves the selection from 2 to 1. That row's curve changes from 1 to 0,
  // since no segment follows it any more.
  lane.selected = 2;
  ASSERT_TRUE(remove_automation_point(lane));
  EXPECT_EQ(lane.selected, 1u);
  EXPECT_EQ(lane.rows.back().curve, 0);  // the new last point is Step

  // Two points share frame 100. Frames must rise strictly, so there is no preview until the last
  // one moves to 200.
  lane.rows = {{"0", "100", 1}, {"100", "200", 1}, {"100", "300", 0}};
  mark_lane_rows_changed(lane);
  EXPECT_FALSE(lane_preview(lane));
  lane.rows[2].frame_text = "200";
  EXPECT_FALSE(lane_preview(lane));  // cached until the rows change
  mark_lane_rows_changed(lane);
  ASSERT_TRUE(lane_preview(lane));
  EXPECT_EQ(lane_preview(lane)->size(), 3u);
  // An infinite value has no place on the plot, so the preview is empty again.
  lane.rows[1].value_text = "inf";
  mark_lane_rows_changed(lane);
  EXPECT_FALSE(lane_preview(lane));

  // The take ends at frame 1000: a point there leaves no room.
  lane.rows = {{"0", "100", 0}, {"990", "200", 0}};
  // One step of 64 after 990 would be 1054, so the new point is held at the take's end, 1000. It
  // copies the last value, 200, and becomes the selected row.
  ASSERT_TRUE(add_automation_point(lane, performance.timeline, 64));
  EXPECT_EQ(lane.rows.back(), (PointRow{"1000", "200", 0}));
  EXPECT_EQ(lane.selected, 2u);
  EXPECT_FALSE(add_automation_point(lane, performance.timeline, 64));
  // Without a readable last frame there is nothing to count from; the call refuses and the row
  // count stays at 3.
  lane.rows.back().frame_text = "?";
  EXPECT_FALSE(add_automation_point(lane, performance.timeline, 64));
  EXPECT_EQ(lane.rows.size(), 3u);
}

TEST(AutomationEditorPoints, VerticesThinByTheStrideAndDragsStayBetweenNeighbours) {
  std::vector<std::size_t> expected;
  // 5000 points are thinned with a stride of 5, giving the 1000 indices 0, 5, up to 4995.
  for (std::size_t i = 0; i < 5000; i += 5) expected.push_back(i);
  // The selected point and the last point are off the stride and must still be drawn. They follow
  // at the end of the list, so it is not in rising order as a whole.
  expected.push_back(7);
  expected.push_back(4999);
  EXPECT_EQ(plot_vertex_indices(5000, 7), expected);
  // When the selected point is also the last one, it is listed once.
  expected.pop_back();
  expected.pop_back();
  expected.push_back(4999);
  EXPECT_EQ(plot_vertex_indices(5000, 4999), expected);
  EXPECT_EQ(plot_vertex_indices(3, 1), (std::vector<std::size_t>{0, 1, 2}));

  Performance performance({cutoff_lane()});
  const std::optional<LaneMapping> mapping =
      lane_mapping(performance.timeline, cutoff_address(), false, 48000);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->range.start, 0u);
  EXPECT_EQ(mapping->range.end, 1000u);
  const std::vector<synth::AutomationPoint> points{p32(0, 100.0f), p32(400, 200.0f),
                                                   p32(600, 300.0f)};
  // 1000 pixels across 1000 frames makes one pixel one frame, so the pointer's x below reads
  // directly as a frame number.
  const PlotRect inner{0.0f, 0.0f, 1000.0f, 100.0f};
  PlotDrag drag =
      start_plot_drag(*mapping, points, 1, cutoff_address(), inner, 1, 10, 400.0f, 50.0f);
  // The neighbours sit at frames 0 and 600, so the dragged point may use 1 to 599 and the frames
  // stay strictly rising.
  EXPECT_EQ(drag.lowest, 1u);
  EXPECT_EQ(drag.highest, 599u);
  ASSERT_TRUE(update_plot_drag(drag, *mapping, 900.0f, 50.0f, 11));
  EXPECT_EQ(drag.frame, 599u);             // one frame short of the next point
  EXPECT_EQ(drag.value.widened(), 200.0);  // the pointer did not move up or down
  // A pointer left of the plot is held at the lower bound. The repeated frame counter 11 is
  // accepted; a gap in it is not.
  ASSERT_TRUE(update_plot_drag(drag, *mapping, -50.0f, 50.0f, 11));
  EXPECT_EQ(drag.frame, 1u);
  // Height 0 is the top edge, which maps to unit value 1.0, the upper end of the range.
  ASSERT_TRUE(update_plot_drag(drag, *mapping, 400.0f, 0.0f, 12));
  EXPECT_EQ(drag.frame, 400u);
  EXPECT_EQ(drag.value.widened(), lane_value_from_unit(*mapping, 1.0).widened());
  EXPECT_FALSE(drag.value.is_binary64());
  // A frame skipped, a non-finite pointer or crossed bounds end the drag.
  EXPECT_FALSE(update_plot_drag(drag, *mapping, 400.0f, 0.0f, 14));
  // The copy gets the current frame counter, so the refusals that follow come from the pointer and
  // the bounds and not from a skipped frame.
  PlotDrag stale = drag;
  stale.updated_frame = 14;
  EXPECT_FALSE(update_plot_drag(stale, *mapping, std::nanf(""), 0.0f, 14));
  // 700 lies above the highest allowed frame, 599, which leaves no frame to hold the point in.
  stale.lowest = 700;
  EXPECT_FALSE(update_plot_drag(stale, *mapping, 400.0f, 0.0f, 14));
}

TEST(AutomationEditorTempo, TheDefaultMapAndItsPointRules) {
  TempoDraft tempo = default_tempo_draft();
  EXPECT_EQ(tempo.rows, (std::vector<TempoRow>{{"0", "120", 0}}));
  EXPECT_EQ(tempo.sampling_step_text, "64");
  EXPECT_FALSE(tempo.enabled);
  EXPECT_FALSE(tempo.dirty);
  // Asserted first because the scales below read the preview stored in the draft.
  ASSERT_TRUE(tempo_preview(tempo));
  const TempoScales scales = tempo_plot_scales(tempo.preview->points);
  // A single point at 0 still gets a plot four quarter notes long. The limits lie 12 BPM, a tenth
  // of 120, on either side of it.
  EXPECT_EQ(scales.end, 4.0);
  EXPECT_EQ(scales.lower, 108.0);
  EXPECT_EQ(scales.upper, 132.0);

  // Untick: the edit removes the map.
  const auto none = build_tempo_automation(tempo);
  // The outer result says the draft was valid; the empty value inside it means no tempo map.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  tempo.selected = 0;
  // The only point cannot be removed, as with a lane.
  EXPECT_FALSE(remove_tempo_point(tempo));
  tempo.rows = {{"0", "120", 1}, {"7.5", "90", 0}};
  mark_tempo_changed(tempo);
  // The new point goes one quarter note after the last, 7.5 + 1 = 8.5, and copies its tempo of 90.
  ASSERT_TRUE(add_tempo_point(tempo));
  EXPECT_EQ(tempo.rows.back(), (TempoRow{"8.5", "90", 0}));
  EXPECT_EQ(tempo.selected, 2u);
  ASSERT_TRUE(remove_tempo_point(tempo));
  EXPECT_EQ(tempo.selected, 1u);
  // This is 2^53, where adding 1 no longer changes a double. The new point could not lie after the
  // last one, so it is refused.
  tempo.rows.back().beat_text = "9007199254740992";
  EXPECT_FALSE(add_tempo_point(tempo));

  const std::vector<rhythm::TempoPoint> points{{0.0, 120.0, rhythm::TempoCurve::Step},
                                               {2.0, 100.0, rhythm::TempoCurve::Step},
                                               {3.0, 90.0, rhythm::TempoCurve::Step}};
  // The plot covers 4 quarter notes in 400 pixels and 0 to 200 BPM in 200 pixels, so 100 pixels
  // are one quarter note and one pixel is one BPM. Height 50 reads as 200 - 50 = 150 BPM, and x
  // 250 as position 2.5.
  const TempoScales map_scales{4.0, 0.0, 200.0};
  const PlotRect inner{0.0f, 0.0f, 400.0f, 200.0f};
  // The first point never moves sideways.
  const auto first = tempo_drag_update(points, 0, map_scales, inner, 300.0f, 50.0f);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->beat, 0.0);
  EXPECT_EQ(first->bpm, 150.0);
  const auto middle = tempo_drag_update(points, 1, map_scales, inner, 250.0f, 100.0f);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->beat, 2.5);
  EXPECT_FALSE(tempo_drag_update(points, 1, map_scales, inner, 300.0f, 100.0f));  // at the next
  EXPECT_FALSE(tempo_drag_update(points, 1, map_scales, inner, 0.0f, 100.0f));    // at the first
  // The last point has no next neighbour, so it may reach the plot's end at 4. The pointer is far
  // below the plot, yet the tempo must stay above 0 even though the scale starts there.
  const auto floor = tempo_drag_update(points, 2, map_scales, inner, 400.0f, 500.0f);
  ASSERT_TRUE(floor);
  EXPECT_GT(floor->bpm, 0.0);
  EXPECT_EQ(floor->beat, 4.0);
}

}  // namespace
}  // namespace veltrane::app

// The plug-in editor's own panels in a headless context, driven by clicks
// and typing on scripted views: the exposure draft and its intents, the
// control list's filter and heights, the import dialog's sources, limits and
// actions, the source health lines with the copied event text, and the
// circuit and effects split.
#include "app/workbench/hosted/hosted_panels.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth_host/host_state/target_debug.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::workbench {
namespace {

// Drives the hosted panels through real frames: a rig draws one panel from a view held by the
// test, and the test changes that view, settles the frames and reads back named widgets, painted
// texts and emitted intents or actions. The rigs capture their own members, so a changed field
// takes effect with the next frame. Clicks go by widget name, which is why the names built by
// row_name must match those the panels record. Rules that need no frame, such as counts, heights
// and status lines, are called directly beside the drawn checks.
Target parameter_target(synth::NodeId node, std::uint8_t index = 0) {
  return Target{Target::Parameter{synth::ParameterKey{
      node, synth::ParameterId::member(synth::ParameterKind::PartialRatio, index)}}};
}
Target macro_target(std::uint32_t id) { return Target{Target::Macro{id}}; }
Target global_target() { return Target{Target::Global{synth::GlobalControlId::Attack}}; }
Target effect_target(std::uint32_t node) {
  return Target{Target::OutputEffect{fx::EffectParameterKey{node, fx::EffectParameterId::Level}}};
}

// Takes the two slots last, unlike the order of ExposureRow's members, so that a private row needs
// just a label and a target. A row with an exposed slot is exposed, one with a reserved slot alone
// is hidden, and one with neither is private.
ExposureRow row(std::string label, Target target, std::optional<std::uint16_t> exposed = {},
                std::optional<std::uint16_t> reserved = {}) {
  return ExposureRow{std::move(label), exposed, reserved, std::move(target)};
}

// Exposed (slot 0), hidden (reserved slot 1023) and private rows.
HostAutomationView scripted_view() {
  HostAutomationView view;
  // The counts are set by hand and add up to the 1024 slots: 1 exposed, 1 hidden, 0 retired and
  // 1022 available. Private rows hold no slot. A test that replaces the rows must set the counts
  // itself if it depends on them.
  view.exposed = 1;
  view.hidden = 1;
  view.retired = 0;
  view.available = 1022;
  // The draft is tied to this revision; tests change it to make the panel take over the rows
  // afresh.
  view.identity = {7, 1};
  view.rows = {row("Ratio one", parameter_target(3, 0), 0),
               row("Macro one", macro_target(1), std::nullopt, 1023),
               row("Attack", global_target()), row("Level", effect_target(4))};
  return view;
}

// Each list puts its own prefix in front, such as host-automation, probe or host-import, so the
// same target can be addressed in different panels.
std::string row_name(std::string_view prefix, const Target& target) {
  return std::string(prefix) + "-target:" + synth_host::target_debug_text(target);
}

// A headless frame whose body draws into one area over the whole screen and
// keeps the named widgets and (outside discarded passes) the intents.
struct HostedRig {
  // Declared before headless, so it is already set when the context's callback, which calls frame,
  // is created. That callback holds the rig's address, so a rig has to stay where it was built.
  std::function<void(ui::Ui&, WorkbenchFrameEdits&)> draw;
  std::vector<WorkbenchIntent> intents;
  ui::HeadlessUi headless;

  explicit HostedRig(std::function<void(ui::Ui&, WorkbenchFrameEdits&)> body,
                     ui::Vec2 screen = {900.0f, 1400.0f})
      : draw(std::move(body)),
        headless(ui::acceptance_headless_context_new([this](ui::Context& c) { frame(c); })) {
    headless.screen = screen;
  }
  // The edits are new in each pass, so whatever a test needs later has to be copied out here
  // before the function returns.
  void frame(ui::Context& c) {
    WorkbenchFrameEdits edits;
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = headless.screen;
    ui::area(c, "hosted-rig", options, [&](ui::Ui& ui) { draw(ui, edits); });
    // Lookups by name read the context's records, not the edits. Without this loop has, rect and
    // click would find none of the widgets that a panel names through its edits.
    for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
      c.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    // A discarded pass is replaced by another one over the same input, so keeping its intents
    // could count one click twice.
    if (!c.will_discard()) {
      for (WorkbenchIntent& intent : edits.intents) intents.push_back(std::move(intent));
    }
  }
  void settle() { ui::acceptance_settle_frames(headless); }
  // The assertion leaves this function alone, not the calling test, so after a failed click the
  // test goes on and may report further failures.
  void click(std::string_view name) {
    const ui::DriverResult clicked = ui::acceptance_click_widget_center(headless, name);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
  }
  void type(std::string_view name, std::string_view text) {
    const ui::DriverResult typed = ui::acceptance_click_type_and_settle(headless, name, text);
    ASSERT_TRUE(typed.has_value()) << typed.error();
  }
  bool has(std::string_view name) const {
    return ui::acceptance_find_named_entry(headless, name).has_value();
  }
  ui::Rect rect(std::string_view name) const {
    auto found = ui::acceptance_find_named_entry(headless, name);
    EXPECT_TRUE(found.has_value()) << name;
    // A missing widget has already failed the test at this point; the empty rectangle lets the
    // caller's comparisons run on without reading an empty optional.
    return found ? found->rect : ui::Rect{};
  }
  bool painted(std::string_view text) const {
    // The whole text has to be equal. A caption that a panel joins with other words or draws in
    // two parts is not found by one of its pieces.
    for (const ui::PaintedText& shown : ui::acceptance_painted_texts(headless)) {
      if (shown.text == text) return true;
    }
    return false;
  }
  // The colour the last frame painted `text` in.
  std::optional<ui::Color32> painted_color(std::string_view text) const {
    for (const auto& [layer, shapes] : headless.context->graphics().in_order()) {
      (void)layer;
      for (const ui::ClippedShape& clipped : *shapes) {
        const auto* shape = std::get_if<ui::TextShape>(&clipped.shape);
        // Other shapes and texts without a laid-out galley are passed over. The first match in
        // layer order decides, so a text painted twice reports the earlier colour.
        if (shape == nullptr || !shape->galley || shape->galley->text != text) continue;
        // A colour set on the shape replaces the galley's own, so it has to be looked at first to
        // get what is seen on screen.
        return shape->override_color.value_or(shape->galley->color);
      }
    }
    return std::nullopt;
  }
};

// ---- the exposure panel --------------------------------------------------------

struct ExposureRig {
  // These members come before the rig because its draw function reads them by reference through
  // this. Setting view, busy or absent in a test has no effect until the next frame is run.
  HostAutomationView view = scripted_view();
  bool busy = false;
  bool absent = false;
  ExposureDraft draft;
  SelectedModule module;
  ui::Color32 alert;
  HostedRig rig{[this](ui::Ui& ui, WorkbenchFrameEdits& edits) {
    // The theme can be asked for its colours just while a Ui exists, so the danger colour is kept
    // here for comparison after the frame.
    alert = kit::kit_theme_for_ui(ui).danger;
    hosted_inspector_show(ui, absent ? nullptr : &view, busy, draft, module, edits, 1300.0f,
                          [](ui::Ui& inner) {
                            inner.allocate({10.0f, 10.0f});
                          });
  }};
  ExposureRig() {
    // Chosen before the first frame, so the exposure panel is what gets drawn. After settling, the
    // draft holds the host's exposure and a test can click rows at once.
    draft.tab = kInspectorTabHostAutomation;
    rig.settle();
  }
  std::string target(const Target& t) const { return row_name("host-automation", t); }
};

// Rebuilds the panel's line letter for letter, as painted and painted_color compare whole texts.
std::string required_line(std::uint64_t required, std::uint64_t available) {
  return "New parameter IDs: " + std::to_string(required) + " required · " +
         std::to_string(available) + " available";
}

TEST(HostedExposurePanel, RequiredCountsFollowTheRowKinds) {
  // Each case toggles rows from the host's exposure and reads the counts.
  struct Case {
    const char* name;
    std::vector<Target> clicks;
    std::uint64_t available;
    std::uint64_t required;
    bool apply_enabled;
  };
  // Required counts the selected rows that have no slot yet. Macro one brings its reserved slot
  // 1023 and needs 0, Attack has none and needs 1, and taking Ratio one out frees no ID but still
  // counts as an edit that can be applied. In the last case 1 is required and 0 are available, so
  // Apply is refused.
  const Case cases[] = {
      {"hidden row reuses its reserved ID", {macro_target(1)}, 1022, 0, true},
      {"private row needs one", {global_target()}, 1022, 1, true},
      {"deselecting an exposed row lowers nothing", {parameter_target(3, 0)}, 1022, 0, true},
      {"none available: one private row is over", {effect_target(4)}, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExposureRig exposure;
    // Changed without a new identity: the panel reads the number from the view, and the draft need
    // not be rebuilt for it.
    exposure.view.available = c.available;
    exposure.rig.settle();
    for (const Target& t : c.clicks) exposure.rig.click(exposure.target(t));
    exposure.rig.settle();
    EXPECT_TRUE(exposure.rig.painted(required_line(c.required, c.available)));
    const ExposureDraftState state = exposure_draft_state(exposure.view, exposure.draft);
    EXPECT_EQ(state.required, c.required);
    // Shows that there is something to apply, so a refused Apply in the last case comes from the
    // limit and not from an untouched draft.
    EXPECT_TRUE(state.dirty);
    const ui::Color32 alert = exposure.alert;
    const std::optional<ui::Color32> colour =
        exposure.rig.painted_color(required_line(c.required, c.available));
    ASSERT_TRUE(colour.has_value());
    // The line takes the danger colour exactly in the case where Apply is refused.
    EXPECT_EQ(*colour == alert, !c.apply_enabled);
    // The button is found by name even when it is disabled; the click then simply yields no
    // intent.
    exposure.rig.click("host-automation-apply");
    EXPECT_EQ(exposure.rig.intents.size(), c.apply_enabled ? 1u : 0u);
    // Cancel works even over the limit and sends nothing.
    exposure.rig.intents.clear();
    exposure.rig.click("host-automation-cancel");
    EXPECT_TRUE(exposure.rig.intents.empty());
    EXPECT_FALSE(exposure_draft_state(exposure.view, exposure.draft).dirty);
  }
}

TEST(HostedExposurePanel, ApplyCarriesTargetsInRowOrderWithThePolicy) {
  ExposureRig exposure;
  // The clicks go from the last row upwards, while the expected targets follow the view's rows.
  // Ratio one was exposed from the start and stays in the list although it was never clicked.
  exposure.rig.click(exposure.target(effect_target(4)));
  exposure.rig.click(exposure.target(macro_target(1)));
  exposure.rig.click("host-automation-new-targets-automatic");
  exposure.rig.click("host-automation-apply");
  ASSERT_EQ(exposure.rig.intents.size(), 1u);
  const auto* apply = std::get_if<WorkbenchIntent::ApplyExposure>(&exposure.rig.intents[0].kind);
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(exposure.rig.intents[0].kind_number(), 12);
  EXPECT_EQ(apply->identity, (synth_host::AuthoringRevision{7, 1}));
  const std::vector<Target> expected{parameter_target(3, 0), macro_target(1), effect_target(4)};
  EXPECT_EQ(apply->targets, expected);
  // One click on the automatic option turns the policy from the view's default to Manual, so the
  // intent must carry the draft's choice and not the view's.
  EXPECT_EQ(apply->policy, NewTargetPolicy::Manual);
  // The draft stays until a view with a new identity arrives.
  EXPECT_TRUE(exposure_draft_state(exposure.view, exposure.draft).dirty);
}

TEST(HostedExposurePanel, UndoAndRedoSendTheIdentityOnlyWhileClean) {
  ExposureRig exposure;
  exposure.view.can_undo = true;
  exposure.view.can_redo = true;
  exposure.rig.settle();
  exposure.rig.click(exposure.target(global_target()));
  // With Attack toggled the draft is dirty, and both buttons stay silent even though the view
  // permits undo and redo. Cancel makes the draft clean, after which the same clicks send one
  // intent each.
  exposure.rig.click("host-automation-undo");
  exposure.rig.click("host-automation-redo");
  EXPECT_TRUE(exposure.rig.intents.empty());
  exposure.rig.click("host-automation-cancel");
  exposure.rig.click("host-automation-undo");
  exposure.rig.click("host-automation-redo");
  ASSERT_EQ(exposure.rig.intents.size(), 2u);
  const auto* undo = std::get_if<WorkbenchIntent::UndoExposure>(&exposure.rig.intents[0].kind);
  const auto* redo = std::get_if<WorkbenchIntent::RedoExposure>(&exposure.rig.intents[1].kind);
  ASSERT_NE(undo, nullptr);
  ASSERT_NE(redo, nullptr);
  // The view did not change between the two clicks, so both intents carry the same revision {7,
  // 1}.
  EXPECT_EQ(undo->identity, exposure.view.identity);
  EXPECT_EQ(redo->identity, exposure.view.identity);
  EXPECT_EQ(exposure.rig.intents[0].kind_number(), 13);
  EXPECT_EQ(exposure.rig.intents[1].kind_number(), 14);
}

TEST(HostedExposurePanel, ANewIdentityRebuildsTheDraftAndNoticesOnlyRealConflicts) {
  const std::string notice =
      "The host changed. The old choices were cancelled; review the current targets and policy.";
  struct Case {
    const char* name;
    bool edit_first;
    bool host_takes_the_edit;
    bool notice;
  };
  // A notice needs a dirty draft whose choices differ from the new exposure. If Attack was
  // selected and the host now exposes it at slot 1, nothing was lost and the panel stays quiet; if
  // the host leaves it private, the choice was dropped and the user is told.
  const Case cases[] = {
      {"clean draft replaced silently", false, false, false},
      {"dirty draft that the host now matches", true, true, false},
      {"dirty draft the host contradicts", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExposureRig exposure;
    if (c.edit_first) exposure.rig.click(exposure.target(global_target()));
    // The new revision alone makes the panel drop its draft, also when the rows stay as they were.
    exposure.view.identity = {7, 2};
    if (c.host_takes_the_edit) exposure.view.rows[2].exposed_slot = 1;
    exposure.rig.settle();
    EXPECT_EQ(exposure.rig.painted(notice), c.notice);
    // Holds in all three cases, since the rebuilt draft starts out from the exposure of the new
    // view.
    EXPECT_FALSE(exposure_draft_state(exposure.view, exposure.draft).dirty);
    if (c.notice) {
      // A row change clears it.
      exposure.rig.click(exposure.target(global_target()));
      exposure.rig.settle();
      EXPECT_FALSE(exposure.rig.painted(notice));
    }
  }
}

TEST(HostedExposurePanel, BusyShowsTheHostExposureReadOnly) {
  ExposureRig exposure;
  exposure.rig.click(exposure.target(global_target()));
  exposure.busy = true;
  exposure.rig.settle();
  // The toggle made before is gone: while busy the draft is set back to the host's exposure
  // instead of being kept for later.
  EXPECT_FALSE(exposure_draft_state(exposure.view, exposure.draft).dirty);
  exposure.rig.click(exposure.target(effect_target(4)));
  exposure.rig.click("host-automation-new-targets-automatic");
  exposure.rig.click("host-automation-apply");
  EXPECT_TRUE(exposure.rig.intents.empty());
  EXPECT_FALSE(exposure_draft_state(exposure.view, exposure.draft).dirty);
  // The reset touches the choices but leaves the open tab alone.
  EXPECT_EQ(exposure.draft.tab, kInspectorTabHostAutomation);
}

TEST(HostedExposurePanel, StatusTextsAreOneBased) {
  ExposureRig exposure;
  // The slots at both ends of the range show the shift by one: slot 0 reads as Control 1 and slot
  // 1023 as Control 1024, for exposed and reserved slots alike.
  exposure.view.rows = {row("First", macro_target(1), 0), row("Last", macro_target(2), 1023),
                        row("Kept", macro_target(3), std::nullopt, 0),
                        row("Kept last", macro_target(4), std::nullopt, 1023),
                        row("Own", macro_target(5))};
  // Without a new identity the draft would still belong to the scripted rows.
  exposure.view.identity = {7, 3};
  exposure.rig.settle();
  for (const char* text :
       {"Exposed · Control 1", "Exposed · Control 1024", "Hidden · reserved Control 1",
        "Hidden · reserved Control 1024", "Private · no parameter ID"}) {
    EXPECT_TRUE(exposure.rig.painted(text)) << text;
  }
  // Catalogue 1 is the Chinese one; the import tests use 0 for English. The slot number is shifted
  // by one here as well.
  const kit::Catalogue chinese = workbench_catalogue_for(1);
  EXPECT_EQ(exposure_row_status_text(chinese, row("Last", macro_target(2), 1023)),
            "已公开 · 控制 1024");
  EXPECT_EQ(workbench::interface_text(kit::Language::SimplifiedChinese, "host.automation"),
            "宿主自动化");
}

TEST(HostedExposurePanel, SelectionsBeyondTheSlotsAreOverLimit) {
  HostAutomationView view;
  view.available = 1024;
  // The 1025 rows all have a reserved slot, with row 1024 sharing slot 0 with the first one, so no
  // new ID is needed. The selection is still over the limit because it is larger than the 1024
  // slots, which a check of required against available would miss.
  for (std::uint32_t i = 0; i < 1025; ++i) {
    view.rows.push_back(
        row("Macro", macro_target(i), std::nullopt, static_cast<std::uint16_t>(i % 1024)));
  }
  ExposureDraft draft;
  sync_exposure_draft(draft, view);
  for (const ExposureRow& r : view.rows) draft.selection.insert(r.target);
  const ExposureDraftState state = exposure_draft_state(view, draft);
  EXPECT_EQ(state.required, 0u);
  EXPECT_TRUE(state.over_limit);
  // The import's count uses the reserved slot alone.
  const TargetSet one{macro_target(0)};
  // Here the row is exposed at slot 3 but reserves nothing, so the import counts it as needing one
  // new ID. With slot 4 reserved it needs none, and even 0 available IDs are then enough.
  const std::vector<ExposureRow> exposed_only{row("Macro", macro_target(0), 3)};
  EXPECT_EQ(count_new_parameter_ids(exposed_only, 5, one), (NewParameterIds{1, false}));
  const std::vector<ExposureRow> reserved{row("Macro", macro_target(0), 3, 4)};
  EXPECT_EQ(count_new_parameter_ids(reserved, 0, one), (NewParameterIds{0, false}));
}

TEST(HostedInspector, TabsSwitchBodiesAndAnAbsentViewShowsOnlyParameters) {
  ExposureRig exposure;
  EXPECT_TRUE(exposure.rig.has("host-automation-panel"));
  EXPECT_TRUE(exposure.rig.has("workbench-inspector"));
  exposure.rig.click("workbench-inspector-tab:parameters");
  exposure.rig.settle();
  EXPECT_FALSE(exposure.rig.has("host-automation-panel"));
  exposure.rig.click("workbench-inspector-tab:host-automation");
  exposure.rig.settle();
  EXPECT_TRUE(exposure.rig.has("host-automation-panel"));
  // With a null view the inspector keeps its frame but draws no tab buttons. The draft is marked
  // uninitialised while its tab is kept, so the choice of tab survives the absence.
  exposure.absent = true;
  exposure.rig.settle();
  EXPECT_FALSE(exposure.rig.has("workbench-inspector-tab:parameters"));
  EXPECT_FALSE(exposure.rig.has("host-automation-panel"));
  EXPECT_TRUE(exposure.rig.has("workbench-inspector"));
  EXPECT_FALSE(exposure.draft.initialised);
  EXPECT_EQ(exposure.draft.tab, kInspectorTabHostAutomation);
}

// ---- the control list ----------------------------------------------------------

TEST(HostedControlList, FilterByScopeAndQuery) {
  const std::vector<ExposureRow> rows{
      row("Ratio one", parameter_target(3, 0)), row("Ratio two", parameter_target(12, 1)),
      row("Macro one", macro_target(1)), row("Attack", global_target()),
      row("Level", effect_target(4))};
  struct Case {
    const char* name;
    ControlSearch search;
    SelectedModule module;
    // Positions in rows, in ascending order, and not targets.
    std::vector<std::size_t> passing;
  };
  // A query is matched without regard to case against the label and the debug text of the target,
  // which is how nodeid(12) finds Ratio two. The scope is applied as well: the selected module
  // scope passes nothing when no module is selected, instead of falling back to all rows.
  const Case cases[] = {
      {"empty query lists all", {"", ControlScope::All}, std::nullopt, {0, 1, 2, 3, 4}},
      {"upper case matches as lower", {"RATIO", ControlScope::All}, std::nullopt, {0, 1}},
      {"node id through the debug text", {"nodeid(12)", ControlScope::All}, std::nullopt, {1}},
      {"selected module", {"", ControlScope::SelectedModule}, synth::NodeId{3}, {0}},
      {"selected module without one", {"", ControlScope::SelectedModule}, std::nullopt, {}},
      {"global", {"", ControlScope::Global}, std::nullopt, {3}},
      {"effects", {"level", ControlScope::Effects}, std::nullopt, {4}},
      {"macros", {"macro", ControlScope::Macros}, std::nullopt, {2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(control_list_matches(c.search, rows, c.module), c.passing) << c.name;
  }
}

TEST(HostedControlList, HeightsAreClampedBetween48And96) {
  // The requested height is first raised to at least 96 and then cut to the second argument, which
  // itself counts as no less than 48. So 300 in 60 gives 60, and 300 in 10 gives 48, below the
  // usual minimum of 96.
  EXPECT_EQ(control_list_height(10.0f, 500.0f), 96.0f);
  EXPECT_EQ(control_list_height(300.0f, 500.0f), 300.0f);
  EXPECT_EQ(control_list_height(300.0f, 60.0f), 60.0f);
  EXPECT_EQ(control_list_height(300.0f, 10.0f), 48.0f);
}

TEST(HostedControlList, TypingAndChipsFilterTheDrawnRows) {
  std::vector<ExposureRow> rows{row("Ratio one", parameter_target(3, 0)),
                                row("Macro one", macro_target(1)), row("Attack", global_target())};
  // The spare macros have the ids 100 to 299, which makes 203 rows together with the first three.
  // Macro 299 is the last and lies far below the 400 points of the list, so it gets no widget.
  for (std::uint32_t i = 0; i < 200; ++i) rows.push_back(row("Spare", macro_target(100 + i)));
  ControlSearch search;
  TargetSet selection;
  SelectedModule module = synth::NodeId{3};
  float requested = 400.0f;
  HostedRig rig{[&](ui::Ui& ui, WorkbenchFrameEdits& edits) {
    control_search_row_show(ui, search, module, "probe", edits);
    control_list_show(ui, search, selection, rows, module, "probe", requested, edits);
  }};
  rig.settle();
  EXPECT_TRUE(rig.painted("203 matching controls"));
  // Only the visible rows are built.
  EXPECT_TRUE(rig.has(row_name("probe", macro_target(1))));
  EXPECT_FALSE(rig.has(row_name("probe", macro_target(299))));
  EXPECT_NEAR(rig.rect("probe-list").height(), 400.0f, 0.5f);
  // Typed in upper case to go through the same case folding as the plain filter. It matches the
  // debug text of the parameter target, not a label.
  rig.type("probe-search", "NODEID(3)");
  EXPECT_TRUE(rig.painted("1 matching controls"));
  rig.click(row_name("probe", parameter_target(3, 0)));
  EXPECT_EQ(selection, (TargetSet{parameter_target(3, 0)}));
  // Cleared so that the single match below is due to the scope and not to the query left over from
  // before.
  search.query.clear();
  rig.click("probe-filter:module");
  rig.settle();
  EXPECT_EQ(search.scope, ControlScope::SelectedModule);
  EXPECT_TRUE(rig.painted("1 matching controls"));
  // Losing the selected module empties the list but does not move the scope. A further click on
  // the module chip leaves it there too, and the chip for all rows leads back out.
  module.reset();
  rig.settle();
  EXPECT_TRUE(rig.painted("0 matching controls"));
  rig.click("probe-filter:module");
  EXPECT_EQ(search.scope, ControlScope::SelectedModule);
  rig.click("probe-filter:all");
  EXPECT_EQ(search.scope, ControlScope::All);
  // A request below the minimum gives a list 96 high, the same result that control_list_height
  // gives when called directly.
  requested = 10.0f;
  rig.settle();
  EXPECT_NEAR(rig.rect("probe-list").height(), 96.0f, 0.5f);
}

TEST(HostedControlList, EveryScopeChipFitsTheColumn) {
  // The inspector column's default width, a narrower one, and a wide one
  // that holds all five chips on one row.
  struct Case {
    float width;
    bool one_row;
  };
  for (const Case& c : {Case{280.0f, false}, Case{200.0f, false}, Case{900.0f, true}}) {
    ControlSearch search;
    const SelectedModule module = synth::NodeId{3};
    HostedRig rig{[&](ui::Ui& ui, WorkbenchFrameEdits& edits) {
      ui.scope(
          ui::Id::make("column"), ui::Rect::from_min_size({10.0f, 10.0f}, {c.width, 600.0f}),
          [&](ui::Ui& column) { control_search_row_show(column, search, module, "probe", edits); });
    }};
    // The chips' widths follow from their texts, so whether they wrap depends on the fonts the
    // application really uses.
    kit::install_kit_fonts(*rig.headless.context);
    rig.settle();
    std::vector<float> tops;
    for (const ControlScope scope : kControlScopes) {
      const std::string name =
          std::string("probe-filter:") + std::string(control_scope_slug(scope));
      const ui::Rect chip = rig.rect(name);
      // The column starts at x 10, so at width 200 a chip has to end by 210. The slack of 0.01
      // covers rounding in the layout.
      EXPECT_GE(chip.min.x, 10.0f - 0.01f) << c.width << " " << name;
      EXPECT_LE(chip.max.x, 10.0f + c.width + 0.01f) << c.width << " " << name;
      tops.push_back(chip.min.y);
    }
    const bool one_row =
        std::all_of(tops.begin(), tops.end(), [&](float t) { return t == tops[0]; });
    EXPECT_EQ(one_row, c.one_row) << c.width;
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end())) << "the chips keep their order";
    // A chip on a later row still answers a click.
    rig.click("probe-filter:macros");
    EXPECT_EQ(search.scope, ControlScope::Macros) << c.width;
  }
}

// ---- the import dialog ---------------------------------------------------------

struct ImportRig {
  ImportView view;
  ImportPanelState state;
  // One entry for each pass that yielded actions, not one flat list, so a test can tell what was
  // pushed together in the same frame.
  std::vector<std::vector<ImportAction>> frames;
  ui::HeadlessUi headless;
  ImportRig()
      : headless(ui::acceptance_headless_context_new([this](ui::Context& c) {
          std::vector<ImportAction> actions = sound_import_dialog_show(c, view, state, nullptr);
          // A pass about to be discarded is skipped, as its actions would come again from the pass
          // that follows.
          if (!c.will_discard() && !actions.empty()) frames.push_back(std::move(actions));
        })) {
    // Set before the first frame: no preparation is running, so the dialog opens with its sources.
    // The identity 5 is what the actions have to bring back.
    view.preparing = 0;
    view.identity = 5;
    ui::acceptance_settle_frames(headless);
  }
  void click(std::string_view name) {
    const ui::DriverResult clicked = ui::acceptance_click_widget_center(headless, name);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
  }
  bool has(std::string_view name) const {
    return ui::acceptance_find_named_entry(headless, name).has_value();
  }
  // A candidate that any document pointer stands for: the dialog previews
  // nothing without a session.
  void give_candidate(std::vector<ExposureRow> rows, std::uint8_t policy) {
    // The pointer merely has to be non-null. Its deleter does nothing because it points at the
    // rig, which the shared pointer does not own.
    view.candidate = std::shared_ptr<const sound::SealedSoundDocument>(
        reinterpret_cast<const sound::SealedSoundDocument*>(this), [](const void*) {});
    view.candidate_name = "Candidate";
    view.rows = std::move(rows);
    view.available = 10;
    // A policy of 1 switches the automatic exposure of new targets on in the dialog's state; the
    // other candidates use 0.
    view.policy = policy;
    ui::acceptance_settle_frames(headless);
  }
};

TEST(WorkbenchImportDialog, FactorySearchRule) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  // An empty query passes all 28 entries.
  EXPECT_EQ(import_factory_matches("", english).size(), 28u);
  const std::vector<std::uint8_t> bell = import_factory_matches("bell", english);
  ASSERT_FALSE(bell.empty());
  for (std::uint8_t index : bell) {
    EXPECT_NE(lower_case_text(kFactorySoundEntries[index].display_name).find("bell"),
              std::string::npos);
  }
  // The display name is not the one thing searched: this query finds its entry through the
  // identifier, which begins with it.
  const std::vector<std::uint8_t> key = import_factory_matches("sample-hold", english);
  ASSERT_EQ(key.size(), 1u);
  EXPECT_EQ(kFactorySoundEntries[key[0]].identifier.find("sample-hold"), 0u);
  EXPECT_EQ(import_factory_matches("BELL", english), bell);
  // A single space is not trimmed away to an empty query; it is searched for like any other
  // character.
  for (std::uint8_t index : import_factory_matches(" ", english)) {
    EXPECT_NE(std::string(kFactorySoundEntries[index].display_name).find(' '), std::string::npos);
  }
}

TEST(WorkbenchImportDialog, SourcesPushTheirActions) {
  ImportRig rig;
  ASSERT_TRUE(rig.has("host-factory:fm-bell"));
  rig.click("host-factory:fm-bell");
  ASSERT_EQ(rig.frames.size(), 1u);
  const auto* factory = std::get_if<ImportAction::ChooseFactory>(&rig.frames[0][0].kind);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->identity, 5u);
  // The action carries a position in kFactorySoundEntries, so it has to lead back to the entry
  // whose button was clicked, whatever the filter shows.
  EXPECT_EQ(kFactorySoundEntries[factory->index].identifier, "fm-bell");
  rig.frames.clear();
  // Blank paths keep Open disabled; a padded one goes as typed.
  ASSERT_TRUE(ui::acceptance_click_type_and_settle(rig.headless, "host-import-file-path", "   "));
  rig.click("host-import-load");
  EXPECT_TRUE(rig.frames.empty());
  // The typed text takes the place of the three blanks entered before; had it been added to them,
  // the path below would not match.
  ASSERT_TRUE(
      ui::acceptance_click_type_and_settle(rig.headless, "host-import-file-path", " a.vtsound "));
  rig.click("host-import-load");
  ASSERT_EQ(rig.frames.size(), 1u);
  const auto* load = std::get_if<ImportAction::LoadFile>(&rig.frames[0][0].kind);
  ASSERT_NE(load, nullptr);
  // Blanks matter just for enabling the button. The path itself keeps its leading and trailing
  // space.
  EXPECT_EQ(load->path, " a.vtsound ");
  rig.frames.clear();
  rig.click("host-import-browse");
  ASSERT_EQ(rig.frames.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ImportAction::Browse>(rig.frames[0][0].kind));
}

TEST(WorkbenchImportDialog, CandidateAppliesTheSelectionAndCancelWins) {
  ImportRig rig;
  rig.state.file_path = "kept.vtsound";
  rig.state.factory_search = "bell";
  rig.give_candidate({row("One", macro_target(1), 0), row("Two", macro_target(2))}, 1);
  // The arrival of a candidate clears the factory search but leaves the file path. It also sets
  // the selection from the exposed rows, here macro 1, and the new target option from the policy.
  EXPECT_EQ(rig.state.file_path, "kept.vtsound");
  EXPECT_TRUE(rig.state.factory_search.empty());
  EXPECT_EQ(rig.state.selected, (TargetSet{macro_target(1)}));
  EXPECT_TRUE(rig.state.expose_new);
  // The source choice gives way to the candidate.
  EXPECT_FALSE(rig.has("host-factory-search"));
  // The automation section is closed by default here.
  EXPECT_FALSE(rig.has(row_name("host-import", macro_target(2))));
  rig.click("host-import-automation-toggle");
  rig.click(row_name("host-import", macro_target(2)));
  rig.click("host-import-apply");
  ASSERT_EQ(rig.frames.size(), 1u);
  const auto* apply = std::get_if<ImportAction::Apply>(&rig.frames[0][0].kind);
  ASSERT_NE(apply, nullptr);
  // The selection is sent in row order and includes macro 1, which was selected from the start and
  // not clicked.
  EXPECT_EQ(apply->targets, (std::vector<Target>{macro_target(1), macro_target(2)}));
  EXPECT_TRUE(apply->expose_new);
  EXPECT_EQ(apply->identity, 5u);
  // A dismissal gives only Cancel.
  rig.frames.clear();
  // Escape has to come as a real key event in a frame of its own, since it is no widget that could
  // be clicked by name.
  ui::acceptance_run_frame(rig.headless,
                           {input::KeyEvent{input::keys::kEscape, 0, true, false, {}}}, {});
  ui::acceptance_settle_frames(rig.headless);
  ASSERT_EQ(rig.frames.size(), 1u);
  ASSERT_EQ(rig.frames[0].size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ImportAction::Cancel>(rig.frames[0][0].kind));
}

TEST(WorkbenchImportDialog, CancelDropsWhatTheFrameHadPushed) {
  ImportView view;
  view.identity = 9;
  view.preparing = 0;
  view.candidate = std::shared_ptr<const sound::SealedSoundDocument>(
      reinterpret_cast<const sound::SealedSoundDocument*>(&view), [](const void*) {});
  ImportPanelState state;
  std::vector<std::vector<ImportAction>> frames;
  HostedRig rig{[&](ui::Ui& ui, WorkbenchFrameEdits& edits) {
    // An Apply pushed earlier in the same frame.
    std::vector<ImportAction> actions(1);
    // Puts an action into the list before the footer runs, as another part of the dialog could do
    // in the same frame. Cancel must replace it, not join it.
    actions[0].kind = ImportAction::Apply{{macro_target(1)}, 9, false};
    import_footer_buttons_show(ui, view, state, actions, edits);
    if (!ui.ctx().will_discard()) frames.push_back(std::move(actions));
  }};
  rig.settle();
  frames.clear();
  rig.click("host-import-cancel");
  std::size_t cancels = 0;
  for (const std::vector<ImportAction>& frame : frames) {
    // Frames without the click keep their Apply, and the frame with it holds Cancel in its place,
    // so the size is 1 either way.
    ASSERT_EQ(frame.size(), 1u);
    if (const auto* cancel = std::get_if<ImportAction::Cancel>(&frame[0].kind)) {
      EXPECT_EQ(cancel->identity, 9u);
      ++cancels;
    }
  }
  // One click gives one Cancel, even if several frames ran for it.
  EXPECT_EQ(cancels, 1u);
}

TEST(WorkbenchImportDialog, OverLimitOpensTheSectionAndDisablesApply) {
  ImportRig rig;
  std::vector<ExposureRow> rows;
  for (std::uint32_t i = 0; i < 1025; ++i) rows.push_back(row("Macro", macro_target(i)));
  rig.give_candidate(std::move(rows), 0);
  EXPECT_TRUE(rig.state.selected.empty());
  EXPECT_TRUE(rig.has("host-import-new-targets-automatic"));
  // No row is exposed, so the selection is empty, and still the section is open. The 1025 rows
  // cause this; the small candidates in the other tests start with it closed.
  EXPECT_TRUE(rig.has("host-import-list"));
  rig.view.rows.resize(2);
  rig.view.available = 0;
  // The new identity makes the dialog begin again with the two remaining rows, and the section is
  // closed once more.
  rig.view.identity = 6;
  ui::acceptance_settle_frames(rig.headless);
  EXPECT_FALSE(rig.has("host-import-list"));
  rig.click("host-import-automation-toggle");
  // Selecting one private row needs 1 new ID while 0 are available, so the click on Apply that
  // follows gives no action.
  rig.click(row_name("host-import", macro_target(0)));
  rig.click("host-import-apply");
  EXPECT_TRUE(rig.frames.empty());
}

TEST(WorkbenchImportDialog, PreparingDrawsNoSourcesAndDisablesApply) {
  ImportRig rig;
  rig.view.preparing = 1;
  ui::acceptance_settle_frames(rig.headless);
  EXPECT_FALSE(rig.has("host-factory-search"));
  EXPECT_FALSE(rig.has("host-import-file-path"));
  rig.give_candidate({row("One", macro_target(1))}, 0);
  rig.view.preparing = 1;
  ui::acceptance_settle_frames(rig.headless);
  // The button is still drawn and found while a preparation runs, even with a candidate present,
  // but it does not answer.
  rig.click("host-import-apply");
  EXPECT_TRUE(rig.frames.empty());
}

// The characters of the last frame's texts that the interface font draws as
// its missing-glyph box, each with the text it is in.
std::vector<std::string> import_uncovered_characters(const ui::HeadlessUi& headless) {
  const ui::Fonts& fonts = headless.context->fonts();
  std::vector<std::string> missing;
  // Each character is looked up in all three families, whichever one its text was drawn with, so a
  // gap in any of them is reported.
  for (const char* family : {"proportional", "vevud-button", "vevud-emphasis"}) {
    const ui::FontId font{13.0f, family};
    // A private-use code point stands in for a character the font lacks, and its glyph slot is
    // taken as that of the missing-glyph box. A character with the same slot has no glyph of its
    // own.
    const std::uint32_t box = fonts.glyph(U'\U0010FFFD', font).slot;
    for (const ui::PaintedText& shown : ui::acceptance_painted_texts(headless)) {
      for (const auto& [chr, at] : ui::decode_utf8(shown.text)) {
        (void)at;
        // Control characters such as line breaks are not drawn and would be reported without need.
        if (chr < 0x20 || fonts.glyph(chr, font).slot != box) continue;
        missing.push_back(std::string(family) + ": U+" +
                          fmt::format("{:04X}", static_cast<std::uint32_t>(chr)) + " in \"" +
                          shown.text + "\"");
      }
    }
  }
  return missing;
}

TEST(WorkbenchImportDialog, EveryDrawnCharacterIsOneTheFontHas) {
  ImportRig rig;
  // Without the kit's fonts the check would look at the context's default ones and say nothing
  // about the real interface.
  kit::install_kit_fonts(*rig.headless.context);
  ui::acceptance_settle_frames(rig.headless);
  // Makes sure that the sources are on screen; an empty dialog would have no uncovered characters
  // either.
  ASSERT_TRUE(rig.has("host-factory:fm-bell"));
  EXPECT_EQ(import_uncovered_characters(rig.headless), std::vector<std::string>{}) << "choosing";
  rig.give_candidate({row("One", macro_target(1), 0), row("Two", macro_target(2))}, 0);
  ASSERT_TRUE(rig.has("host-import-preview-toggle"));
  // The preview open and the automation section closed, then the other way
  // round: each header in both of its states.
  EXPECT_EQ(import_uncovered_characters(rig.headless), std::vector<std::string>{}) << "candidate";
  rig.click("host-import-preview-toggle");
  rig.click("host-import-automation-toggle");
  // These two checks prove that the toggles worked, so the last scan really sees both headers in
  // their other state.
  EXPECT_FALSE(rig.has("host-import-preview-body"));
  EXPECT_TRUE(rig.has(row_name("host-import", macro_target(2))));
  EXPECT_EQ(import_uncovered_characters(rig.headless), std::vector<std::string>{}) << "toggled";
}

TEST(WorkbenchImportDialog, SizesFollowTheScreen) {
  // A screen of 300 by 300 leaves 20 points free across and 32 down, giving 280 and 268. On the
  // large screen the width stops at 900 instead of growing to 1980.
  const ImportDialogSizes small = import_dialog_sizes({300.0f, 300.0f});
  EXPECT_EQ(small.width, 280.0f);
  EXPECT_EQ(small.max_height, 268.0f);
  EXPECT_EQ(small.source_height, 160.0f);
  EXPECT_EQ(small.factory_height, 64.0f);
  const ImportDialogSizes large = import_dialog_sizes({2000.0f, 1000.0f});
  EXPECT_EQ(large.width, 900.0f);
  EXPECT_EQ(large.factory_height, 196.0f);
}

// ---- source health --------------------------------------------------------------

RenderEventView event(std::uint64_t number, SoundIdentity sound) {
  RenderEventView view;
  view.number = number;
  view.sound = sound;
  view.receipt_text = "Node 3 · 12/64 frames";
  view.fault_kind_text = "numerical work limit";
  view.display_text = "phase integration: work budget exceeded";
  view.source_frames = 12;
  view.candidates = 4;
  view.components = 9;
  view.accepted = 12;
  view.requested = 64;
  view.attempted_work = 99;
  return view;
}

TEST(HostedSourceHealth, TheStoppedLineFindsTheFailingEvent) {
  const SoundIdentity current{1, 4};
  SourceHealthState state;
  state.polled = current;
  state.installed = current;
  state.stopped = true;
  state.latest_failure = 3;
  state.event_count = 8;
  state.events[0] = event(3, current);
  // The failing event is found by its number, 3, and its receipt and fault texts make up the line.
  // The prefix depends on whether the failed sound is the one shown: {1, 3} or no sound at all
  // turns it into the previous one.
  EXPECT_EQ(source_health_stopped_line(state, current),
            "Rendering stopped: Node 3 · 12/64 frames · numerical work limit");
  EXPECT_EQ(source_health_stopped_line(state, SoundIdentity{1, 3}),
            "Previous sound stopped: Node 3 · 12/64 frames · numerical work limit");
  EXPECT_EQ(source_health_stopped_line(state, std::nullopt),
            "Previous sound stopped: Node 3 · 12/64 frames · numerical work limit");
  state.stale = true;
  EXPECT_EQ(source_health_stopped_line(state, current), kStoppedReceiptUnavailableText);
  state.stale = false;
  // No slot holds an event with number 5, so there is no receipt to quote, and the line says so in
  // the same words as for a stale state.
  state.latest_failure = 5;
  EXPECT_EQ(source_health_stopped_line(state, current), kStoppedReceiptUnavailableText);
  state.stopped = false;
  // Nothing is reported while rendering runs, even though the latest failure still has no matching
  // event.
  EXPECT_EQ(source_health_stopped_line(state, current), std::nullopt);
  // A count of 8 was accepted above, while 9 is taken as a broken state and throws instead of
  // being cut down. Stopped is set again so that the call has a line to build.
  state.event_count = 9;
  state.stopped = true;
  EXPECT_THROW(source_health_stopped_line(state, current), base::InternalError);
}

TEST(HostedSourceHealth, BodyLinesAndTheCopiedEventText) {
  const SoundIdentity current{1, 4};
  SourceHealthState state;
  bool unavailable = true;
  std::optional<SoundIdentity> shown = current;
  HostedRig rig{[&](ui::Ui& ui, WorkbenchFrameEdits&) {
    source_health_body_show(ui, unavailable, state, shown);
  }};
  rig.settle();
  EXPECT_TRUE(rig.painted(kSourceHealthUnavailableText));
  EXPECT_TRUE(rig.painted("Render events (0)"));
  EXPECT_FALSE(rig.painted(kSourceRecoveredText));
  unavailable = false;
  state.polled = current;
  state.installed = current;
  state.stopped = true;
  state.latest_failure = 2;
  // The heading repeats this count and not the number of filled slots: slot 0 is left empty here,
  // and the panel still shows 3 events.
  state.event_count = 3;
  state.events[1] = event(2, current);
  state.events[2] = event(1, {1, 2});
  rig.settle();
  const std::string line = "Rendering stopped: Node 3 · 12/64 frames · numerical work limit";
  EXPECT_TRUE(rig.painted(line));
  EXPECT_EQ(rig.painted_color(line), kStoppedLineColor);
  EXPECT_FALSE(rig.painted(kSourceHealthUnavailableText));
  state.stopped = false;
  rig.settle();
  // The recovered text needs past events: it was absent at the start, when rendering was not
  // stopped either but the state was empty.
  EXPECT_TRUE(rig.painted(kSourceRecoveredText));
  EXPECT_TRUE(rig.painted("Render events (3)"));

  RenderEventView copied = event(2, current);
  // The largest 64-bit value must be printed in full, without rounding, and the overflow flag adds
  // its own remark behind the number.
  copied.attempted_work = std::numeric_limits<std::uint64_t>::max();
  copied.work_overflowed = true;
  EXPECT_EQ(render_event_copy_text(copied),
            "Render event 2\nSession: 1:4\nAccepted/requested: 12/64\n"
            "phase integration: work budget exceeded\nAttempted work: 18446744073709551615 "
            "(overflowed)");
}

TEST(HostedSourceHealth, TheEventListClassifiesFromTheLastSlot) {
  const SoundIdentity current{1, 4};
  SourceHealthState state;
  state.polled = current;
  state.installed = current;
  state.stopped = true;
  state.latest_failure = 7;
  state.event_count = 4;
  // Slot 1 stays empty on purpose and must be skipped. The slots are read from the last one back,
  // so the order on screen is 7, 6, 5.
  state.events[0] = event(5, {1, 2});
  state.events[2] = event(6, current);
  state.events[3] = event(7, {1, 3});
  HostedRig rig{
      [&](ui::Ui& ui, WorkbenchFrameEdits&) { render_event_list_show(ui, state, current); }};
  rig.settle();
  std::vector<std::string> heads;
  for (const ui::PaintedText& text : ui::acceptance_painted_texts(rig.headless)) {
    // Only the heading lines begin with this sign, so the explanations and frame counts drawn
    // between them are left out.
    if (text.text.rfind("#", 0) == 0) heads.push_back(text.text);
  }
  // Event 7 matches the latest failure but comes from session 3 while 4 is shown, so it gets both
  // remarks. Event 6 belongs to the current session and is still history, because it is not the
  // failure that stopped the rendering.
  const std::vector<std::string> expected{
      "#7, session 3 (previous sound, latest failure) · Node 3 · 12/64 frames",
      "#6, session 4 (history) · Node 3 · 12/64 frames",
      "#5, session 2 (history) · Node 3 · 12/64 frames"};
  EXPECT_EQ(heads, expected);
  EXPECT_TRUE(rig.painted(
      "This event belongs to a different sound session; its node address is historical."));
  EXPECT_TRUE(rig.painted("Attempted source frames: 12 · candidates: 4 · components: 9"));
}

// ---- the effects strip -----------------------------------------------------------

TEST(HostedEffectsStrip, SizeRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(effects_strip_size(std::nullopt, 600.0f), 90.0f);
  // The handle takes 8 of the 400 points and the circuit keeps at least 180, which leaves 212 for
  // the strip, however large the stored size is.
  EXPECT_EQ(effects_strip_size(500.0f, 400.0f), 212.0f);
  // With 200 points, 192 remain beside the handle, less than the two minimums of 72 and 180
  // together. Both sides then shrink in proportion, and the strip gets 72/252 of 192, about 54.9,
  // which is below its usual minimum.
  EXPECT_FLOAT_EQ(effects_strip_size(90.0f, 200.0f), 192.0f * 72.0f / 252.0f);
  // A stored size that is not finite counts as no size and gives the default of 90; infinity is
  // not cut to the largest size that fits.
  EXPECT_EQ(effects_strip_size(nan, 600.0f), 90.0f);
  EXPECT_EQ(effects_strip_size(inf, 600.0f), 90.0f);
  EXPECT_EQ(effects_strip_size(10.0f, 600.0f), 72.0f);
}

TEST(HostedEffectsStrip, TheSplitStoresItsSizeAndFollowsADrag) {
  float height = 400.0f;
  HostedRig rig{[&](ui::Ui& ui, WorkbenchFrameEdits& edits) {
    circuit_effects_split_show(
        ui, height, edits,
        [](ui::Ui& circuit) {
          circuit.allocate({10.0f, 10.0f});
        },
        [](ui::Ui& strip) {
          strip.allocate({10.0f, 10.0f});
        });
  }};
  // Has to be the same id that the split uses for its stored height, otherwise the seeded value
  // would be ignored.
  const ui::Id key = ui::Id::make("workbench-effects-height");
  rig.headless.context->memory().insert_temp(key, 500.0f);
  rig.settle();
  // The limited size is written back to memory, so a later drag starts from what is on screen and
  // not from the 500 that was stored.
  EXPECT_EQ(rig.headless.context->memory().get_temp<float>(key), 212.0f);
  const ui::Rect handle = rig.rect("workbench-output-effects-resize");
  // The handle lies between the two parts, with its top at 400 - 212 - 8 = 180.
  EXPECT_NEAR(handle.min.y, 400.0f - 212.0f - 8.0f, 0.01f);
  ui::acceptance_drag_pointer(rig.headless, handle.center().x, handle.center().y, handle.center().x,
                              handle.center().y + 100.0f);
  rig.settle();
  // Dragging down by 100 makes the lower part smaller, from 212 to 112. The tolerance of 1 allows
  // for small losses at the start of the drag.
  EXPECT_NEAR(*rig.headless.context->memory().get_temp<float>(key), 112.0f, 1.0f);
  rig.headless.context->memory().insert_temp(key, std::numeric_limits<float>::quiet_NaN());
  rig.settle();
  // The stored value itself is repaired, so the NaN does not stay behind in memory for later
  // frames.
  EXPECT_EQ(rig.headless.context->memory().get_temp<float>(key), 90.0f);
}

}  // namespace
}  // namespace veltrane::workbench

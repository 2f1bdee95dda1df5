// The step-sequencer editor through the headless driver on factory sounds:
// bars dragged by the pointer, the grid's rows by kind, the pager and the
// advanced switch, and the one commit a frame hands back.
#include "app/workbench/sequencer/sequencer_editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::workbench {
namespace sequencer_editor_test {
namespace {

using synth::ParameterValue;

constexpr synth::NodeId kModule = 7;
constexpr std::uint32_t kControlSound = 20;  // module 7: an 8-step control sequencer
constexpr std::uint32_t kStepSound = 19;     // module 7: a step sequencer

// The result refers into `patch.nodes`, so it is valid only while that vector is neither resized
// nor destroyed.
synth::NodeSpec& module_of(synth::Patch& patch) {
  for (synth::NodeSpec& node : patch.nodes) {
    if (node.id == kModule) return node;
  }
  throw std::runtime_error("no module 7");
}

// Commits are collected and not applied to the patch, so the editor keeps showing the stored
// values after a release. The headless callback holds `this`, so a rig must stay where it was
// built; after a copy or move the callback would still draw the first one.
struct EditorRig {
  synth::Patch patch;
  sound::SoundEditSession session;
  SequencerEditState state;
  std::vector<SequencerCommit> commits;
  std::vector<bool> advanced;
  bool read_only = false;
  float width = 700.0f;
  ui::HeadlessUi headless;

  // Members are built in the order of declaration. `session` is admitted from the member `patch`,
  // since `p` has been moved from by then, and `headless` comes last because its callback uses the
  // others.
  explicit EditorRig(synth::Patch p)
      : patch(std::move(p)),
        session(admit(patch)),
        headless(ui::acceptance_headless_context_new([this](ui::Context& c) { draw(c); })) {
    headless.screen = {900.0f, 800.0f};
  }
  static sound::SoundEditSession admit(const synth::Patch& patch) {
    auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
    if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
    return std::move(*session);
  }
  synth::NodeSpec& module() { return module_of(patch); }
  void draw(ui::Context& c) {
    WorkbenchFrameEdits edits;
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    // The width is read anew in each frame, as is the read-only flag below, so a test can change
    // them between frames.
    options.fixed_size = ui::Vec2{width, headless.screen.y};
    SequencerPanelResult result;
    ui::area(c, "sequencer-rig", options, [&](ui::Ui& ui) {
      sequencer_editor_compact_scope(ui, [&](ui::Ui& pane) {
        const SequencerPanelContext context{module(), patch, session, read_only};
        result = show_sequencer_editor(pane, context, state, edits, 760.0f);
      });
    });
    for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
      c.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    // A frame yields at most one commit. The advanced flag is pushed for each frame, so
    // `advanced.back()` tells what the latest frame showed.
    if (result.commit) commits.push_back(std::move(*result.commit));
    advanced.push_back(result.advanced);
  }
  std::optional<ui::NamedWidgetRecord> find(std::string_view name) const {
    auto entry = ui::acceptance_find_named_entry(headless, name);
    if (!entry) return std::nullopt;
    return *entry;
  }
  bool has(std::string_view name) const { return find(name).has_value(); }
  void frame(std::vector<ui::InputEvent> events) {
    ui::acceptance_run_frame(headless, std::move(events), {});
  }
  static ui::InputEvent primary(ui::Vec2 at, bool pressed) {
    return input::PointerButtonEvent{at, ui::PointerButton::Primary, pressed, {}};
  }
  // Presses on `at`, moves to `to`, and leaves the button down.
  void press_and_move(ui::Vec2 at, ui::Vec2 to) {
    // The press and the move get separate frames, so the button is already down on the bar when
    // the pointer moves.
    frame({input::PointerMoved{at}, primary(at, true)});
    frame({input::PointerMoved{to}});
  }
  void release(ui::Vec2 at) { frame({primary(at, false)}); }
  // The commits' values once the frames have settled.
  void settle() { ui::acceptance_settle_frames(headless); }
};

synth::Patch factory(std::uint32_t number) {
  return sound::build_factory_sound_document(number, std::nullopt);
}

// Lanes and steps count from 0 and the module is fixed at 7: `bar(0, 2)` is "sequencer:bar:7:0:2",
// the third step.
std::string bar(std::uint32_t lane, std::uint32_t step) {
  return "sequencer:bar:7:" + std::to_string(lane) + ":" + std::to_string(step);
}

TEST(SequencerEditor, RowsFollowTheKind) {
  struct Case {
    std::uint32_t sound;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The step sequencer has a single lane and a duty control; the control sequencer has several
  // lanes and adds gate, time, mode and choice rows. Its 8 steps fit on one page at width 700, so
  // page 1 must not exist.
  const Case cases[] = {
      {kStepSound,
       {bar(0, 0), "sequencer:value:7:0:0", "sequencer:range:7:0", "sequencer:run:7:rate",
        "sequencer:run:7:length", "sequencer:run:7:duty", "sequencer:page:7:0", "sequencer:steps:7",
        "sequencer:advanced:7", "sequencer:viewport:7"},
       {bar(1, 0), "sequencer:gate:7:0", "sequencer:mode:7:0", "sequencer:choice:7:direction"}},
      {kControlSound,
       {bar(0, 0), bar(1, 0), bar(2, 7), "sequencer:gate:7:0", "sequencer:time:7:3",
        "sequencer:mode:7:7", "sequencer:choice:7:direction", "sequencer:choice:7:loop_mode",
        "sequencer:range:7:2"},
       {"sequencer:run:7:duty", "sequencer:page:7:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound);
    EditorRig rig(factory(c.sound));
    rig.settle();
    for (const std::string& name : c.present) EXPECT_TRUE(rig.has(name)) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(rig.has(name)) << name;
    EXPECT_TRUE(rig.commits.empty()) << "drawing alone stages nothing";
  }
}

TEST(SequencerEditor, StepsPerViewAndPages) {
  struct Case {
    float width;
    std::uint32_t steps;
  };
  // The count halves from 8 to 4, 2 and 1 as the width shrinks. 594 is the least width for 8 steps
  // and 234 the least for 2; even a negative width gives 1, not 0.
  for (const Case c : {Case{600, 8}, Case{594, 8}, Case{593, 4}, Case{354, 4}, Case{234, 2},
                       Case{233, 1}, Case{-5, 1}}) {
    EXPECT_EQ(sequencer_steps_per_view(c.width), c.steps) << c.width;
  }
  EXPECT_EQ(sequencer_page_label(0, 4, 5), "1–4");
  // Pages count from 0 and labels from 1. With 5 steps at 4 per page, the second page stops at the
  // last step: 5–5 rather than 5–8.
  EXPECT_EQ(sequencer_page_label(1, 4, 5), "5–5");

  EditorRig rig(factory(kStepSound));
  rig.width = 400.0f;  // 4 steps per page: 8 pages of the 32 steps
  rig.settle();
  EXPECT_TRUE(rig.has("sequencer:page:7:7"));
  EXPECT_FALSE(rig.has("sequencer:page:7:8"));
  EXPECT_TRUE(rig.has(bar(0, 3)));
  EXPECT_FALSE(rig.has(bar(0, 4)));
  ASSERT_TRUE(ui::acceptance_click_widget_center(rig.headless, "sequencer:page:7:2"));
  EXPECT_EQ(rig.state.pages.at(kModule), 2u);
  EXPECT_TRUE(rig.has(bar(0, 8)));
  EXPECT_FALSE(rig.has(bar(0, 3)));
  // A stored page past the end shows the last page.
  rig.state.pages[kModule] = 40;
  rig.settle();
  // The corrected page is written back to the state: 32 steps at 4 per page leave 7 as the last
  // index.
  EXPECT_EQ(rig.state.pages.at(kModule), 7u);
  EXPECT_TRUE(rig.has(bar(0, 31)));
}

TEST(SequencerEditor, BarDragPreviewsAndTheReleaseCommits) {
  EditorRig rig(factory(kStepSound));
  // A range set before the first draw fixes the scale: the bar's top edge is 12 and its bottom
  // edge -12.
  rig.state.view_ranges[{kModule, 0}] = {-12.0, 12.0};
  rig.settle();
  const auto entry = rig.find(bar(0, 2));
  ASSERT_TRUE(entry.has_value());
  const ui::Rect r = entry->rect;
  const synth::ParameterId key = sequencer_step_parameter_key(rig.module().kind, 0, 2);
  // At the top of [-12, 12] the preview is 12, above the bar it stays 12.
  rig.press_and_move({r.center().x, r.min.y}, {r.center().x, r.min.y});
  ASSERT_TRUE(rig.state.preview.has_value());
  EXPECT_EQ(rig.state.preview->value.widened(), 12.0);
  // The pointer may leave the bar during a drag; the value stops at the edge of the view instead
  // of running on.
  rig.frame({input::PointerMoved{{r.center().x, r.min.y - 40.0f}}});
  EXPECT_EQ(rig.state.preview->value.widened(), 12.0);
  EXPECT_TRUE(rig.commits.empty()) << "nothing is staged while the button is down";
  // Released below the bar: -12 is staged and committed in that frame.
  rig.frame({input::PointerMoved{{r.center().x, r.max.y + 30.0f}}});
  rig.release({r.center().x, r.max.y + 30.0f});
  EXPECT_FALSE(rig.state.preview.has_value());
  // Several previews lead to one commit with one value, the one at the release.
  ASSERT_EQ(rig.commits.size(), 1u);
  const SequencerCommit& commit = rig.commits.front();
  ASSERT_EQ(commit.values.size(), 1u);
  EXPECT_EQ(commit.values[0].key, key);
  EXPECT_EQ(commit.values[0].value, ParameterValue::binary64(-12.0));
  // The label counts steps from 1, so step index 2 reads step03.
  EXPECT_EQ(sequencer_commit_label(commit), "Edit sequencer step03");
  EXPECT_EQ(commit.revision, rig.session.revision);
  EXPECT_EQ(commit.module, kModule);
}

TEST(SequencerEditor, TheCatalogueRangeLimitsAWideView) {
  EditorRig rig(factory(kStepSound));
  // The view reaches up to 150, but the parameter's own range limits the value as well: the drag
  // past the top gives 96, not 150.
  rig.state.view_ranges[{kModule, 0}] = {-50.0, 150.0};
  rig.settle();
  const ui::Rect r = rig.find(bar(0, 0))->rect;
  rig.press_and_move({r.center().x, r.min.y + 1.0f}, {r.center().x, r.min.y - 5.0f});
  ASSERT_TRUE(rig.state.preview.has_value());
  EXPECT_EQ(rig.state.preview->value.widened(), 96.0);
  rig.release({r.center().x, r.min.y - 5.0f});
  ASSERT_EQ(rig.commits.size(), 1u);
  EXPECT_EQ(rig.commits[0].values[0].value, ParameterValue::binary64(96.0));
}

TEST(SequencerEditor, CancelledDragsStageNothing) {
  struct Case {
    const char* name;
    std::vector<ui::InputEvent> cancel;
    float width_after;
  };
  // The last case sends no event: 500 is below 594, so the view falls to 4 steps in the middle of
  // the drag. Step 1 is still on the page, so the cancel follows from the changed layout and not
  // from a missing bar.
  const Case cases[] = {
      {"Escape", {input::KeyEvent{input::keys::kEscape, 0, true, false, {}}}, 700.0f},
      {"secondary press",
       {input::PointerButtonEvent{{5.0f, 5.0f}, ui::PointerButton::Secondary, true, {}}},
       700.0f},
      {"focus lost", {input::FocusEvent{false}}, 700.0f},
      {"narrowed from 8 to 4 steps", {}, 500.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRig rig(factory(kControlSound));
    rig.settle();
    const ui::Rect r = rig.find(bar(0, 1))->rect;
    rig.press_and_move({r.center().x, r.center().y}, {r.center().x, r.min.y + 2.0f});
    ASSERT_TRUE(rig.state.preview.has_value());
    rig.width = c.width_after;
    rig.frame(c.cancel);
    EXPECT_FALSE(rig.state.preview.has_value());
    // The primary button's release comes after the cancel and must not bring the dropped value
    // back.
    rig.release({r.center().x, r.min.y + 2.0f});
    rig.settle();
    EXPECT_TRUE(rig.commits.empty());
    EXPECT_TRUE(rig.state.staged.empty());
  }
}

TEST(SequencerEditor, ReadOnlyBarsOnlyHover) {
  EditorRig rig(factory(kControlSound));
  rig.read_only = true;
  rig.settle();
  const ui::Rect r = rig.find(bar(0, 1))->rect;
  rig.press_and_move({r.center().x, r.center().y}, {r.center().x, r.min.y});
  EXPECT_FALSE(rig.state.preview.has_value());
  rig.release({r.center().x, r.min.y});
  // The click itself succeeds because the mode button is still drawn and named when read-only; it
  // just stages nothing.
  ASSERT_TRUE(ui::acceptance_click_widget_center(rig.headless, "sequencer:mode:7:0"));
  rig.settle();
  EXPECT_TRUE(rig.commits.empty());
  // The pager and the switch still work.
  ASSERT_TRUE(ui::acceptance_click_widget_center(rig.headless, "sequencer:advanced:7"));
  EXPECT_EQ(rig.state.advanced.count(kModule), 1u);
}

TEST(SequencerEditor, AClickedModeStagesTheNextMode) {
  struct Case {
    double stored;
    double staged;
  };
  for (const Case c : {Case{0.0, 1.0}, Case{1.0, 2.0}, Case{2.0, 0.0}}) {
    SCOPED_TRACE(c.stored);
    // The mode is stored before the rig is built, so the admitted session and the drawn patch
    // agree on it.
    synth::Patch patch = factory(kControlSound);
    synth::parameter_values_set(module_of(patch).parameters, sequencer_mode_key(4),
                                ParameterValue::binary64(c.stored));
    EditorRig rig(std::move(patch));
    rig.settle();
    ASSERT_TRUE(ui::acceptance_click_widget_center(rig.headless, "sequencer:mode:7:4"));
    ASSERT_EQ(rig.commits.size(), 1u);
    EXPECT_EQ(rig.commits[0].values[0].key, sequencer_mode_key(4));
    EXPECT_EQ(rig.commits[0].values[0].value, ParameterValue::binary64(c.staged));
  }
  // A stored value past the range counts as the last mode: 7 gives index 2, whose successor wraps
  // to 0.
  EXPECT_EQ(sequencer_mode_index(7.0), 2u);
  EXPECT_EQ(sequencer_next_mode(7.0), 0.0);
}

TEST(SequencerEditor, AdvancedViewIsKeptPerModule) {
  EditorRig rig(factory(kControlSound));
  rig.settle();
  ASSERT_TRUE(ui::acceptance_click_widget_center(rig.headless, "sequencer:advanced:7"));
  rig.settle();
  EXPECT_TRUE(rig.advanced.back());
  // The advanced view takes the place of the step bars, and the steps button brings them back.
  EXPECT_FALSE(rig.has(bar(0, 0)));
  ASSERT_TRUE(ui::acceptance_click_widget_center(rig.headless, "sequencer:steps:7"));
  rig.settle();
  EXPECT_FALSE(rig.advanced.back());
  EXPECT_TRUE(rig.has(bar(0, 0)));
}

TEST(SequencerEditor, AnUnusableViewRangeIsReplacedInTheSameFrame) {
  EditorRig rig(factory(kStepSound));
  // A range of no width cannot map a height to a value. A single frame is run instead of settling,
  // to show that the replacement needs no second frame.
  rig.state.view_ranges[{kModule, 0}] = {3.0, 3.0};
  rig.frame({});
  EXPECT_EQ(rig.state.view_ranges.at({kModule, 0}), sequencer_step_value_range(rig.module(), 0));
}

TEST(SequencerEditor, AnotherKindClearsTheState) {
  EditorRig rig(factory(kControlSound));
  rig.settle();
  // This value is staged by hand, outside a gesture, so the checks below show that it is dropped
  // and not committed when the kind changes.
  rig.state.staged.push_back(
      SequencerStagedValue{sequencer_gate_key(0), ParameterValue::binary64(0.2)});
  synth::NodeSpec other = rig.patch.nodes.front();
  // The first node must not be a sequencer itself, or the test would prove nothing.
  ASSERT_FALSE(is_sequencer_kind(other.kind));
  // A second driver draws the other node in its own context but with the first rig's state, which
  // is the part under test.
  ui::HeadlessUi headless = ui::acceptance_headless_context_new([&](ui::Context& c) {
    WorkbenchFrameEdits edits;
    ui::area(c, "other", ui::AreaOptions{}, [&](ui::Ui& ui) {
      const SequencerPanelResult result = show_sequencer_editor(
          ui, SequencerPanelContext{other, rig.patch, rig.session, false}, rig.state, edits, 400);
      EXPECT_FALSE(result.commit.has_value());
      EXPECT_FALSE(result.advanced);
    });
  });
  ui::acceptance_run_frame(headless, {}, {});
  EXPECT_FALSE(rig.state.baseline.has_value());
  EXPECT_TRUE(rig.state.staged.empty());
}

TEST(SequencerEditor, LaneRoutingTexts) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  synth::Patch patch = factory(kControlSound);
  synth::NodeSpec& module = module_of(patch);
  // With no cable leaving the module and no modulation left, lane 0 has no destination and reads
  // as unpatched. `module` stays valid, since the node vector is untouched.
  patch.cables.erase(
      std::remove_if(patch.cables.begin(), patch.cables.end(),
                     [](const synth::Cable& cable) { return cable.from.node == kModule; }),
      patch.cables.end());
  patch.modulations.clear();
  EXPECT_EQ(sequencer_lane_routing_text(english, patch, module, 0), "Unpatched CV");
  // Step index 2 is shown as Step 3, and whole numbers lose their decimals: -12.0 becomes -12.
  EXPECT_EQ(sequencer_bar_hover_text(english, 2, 0.5, -12.0, 12.0),
            "Step 3 · 0.5\nView -12 … 12 · drag to preview, release to apply; exact number below");
  const kit::Catalogue chinese = workbench_catalogue_for(1);
  EXPECT_EQ(sequencer_lane_routing_text(chinese, patch, module, 0), "未连接的 CV");
  EXPECT_EQ(workbench_text(chinese, "Step editor"), "步进编辑器");
  EXPECT_EQ(sequencer_bar_hover_text(chinese, 0, 12.0, -12.0, 30.0),
            "步进 1 · 12\n显示 -12 … 30 · 拖动预览，松开应用；精确数值在下方");
}

}  // namespace
}  // namespace sequencer_editor_test
}  // namespace veltrane::workbench

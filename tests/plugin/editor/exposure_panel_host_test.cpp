// The Host automation panel against a real controller and processor, paired
// through the test host's proxies without a window: a row withdrawn in the
// panel and applied reaches the processor's state and the host's restart,
// and the panel's Undo and Redo step the exposure history back and forth.
// Also the conversion of the panel's intents into document edits.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/control_view.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/view/view_input.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"
#include "core/synth_host/host_state/target_debug.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using namespace std::chrono_literals;
using HostCallKind = host::ComponentHandler::Kind;
using workbench::WorkbenchIntent;

// Exposure intents are converted without a sound document, hence the nullptr. The three inputs
// must come out in the order of the intents, each with the revision it was raised against.
TEST(ExposureIntentInputs, EachKindBecomesItsDocumentEdit) {
  const synth_host::AuthoringRevision identity{3, 9};
  // The targets are out of numeric order, 2 before 0, so the comparison below also fails if the
  // conversion sorts them.
  const std::vector<synth_host::Target> targets{synth_host::Target{synth_host::Target::Macro{2}},
                                                synth_host::Target{synth_host::Target::Macro{0}}};
  std::vector<WorkbenchIntent> intents;
  intents.push_back(WorkbenchIntent{
      WorkbenchIntent::ApplyExposure{identity, targets, synth_host::NewTargetPolicy::Manual}});
  intents.push_back(WorkbenchIntent{WorkbenchIntent::UndoExposure{identity}});
  intents.push_back(WorkbenchIntent{WorkbenchIntent::RedoExposure{identity}});
  view::HostedGestureTracker tracker;
  std::vector<view::ViewInput> inputs =
      view::hosted_view_inputs(std::move(intents), tracker, nullptr);
  // Fatal, since edit_of indexes the inputs below without a check of its own.
  ASSERT_EQ(inputs.size(), 3u);
  // std::get throws if the input is of another kind, so an intent that became something other than
  // an edit ends the test here.
  const auto edit_of = [&](std::size_t i) -> const DocumentEdit& {
    return std::get<view::ViewInput::Edit>(inputs[i].kind).edit;
  };
  const auto* change = std::get_if<DocumentEdit::ExposureChange>(&edit_of(0).kind);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->revision, identity);
  EXPECT_EQ(change->selection, targets);
  EXPECT_EQ(change->policy, synth_host::NewTargetPolicy::Manual);
  const auto* undo = std::get_if<DocumentEdit::ExposureUndo>(&edit_of(1).kind);
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->revision, identity);
  const auto* redo = std::get_if<DocumentEdit::ExposureRedo>(&edit_of(2).kind);
  ASSERT_NE(redo, nullptr);
  EXPECT_EQ(redo->revision, identity);
}

// Clicks run headless frames, the frames collect intents, send_intents hands them to the editor
// host and pumps it, and the frames after that show the new state in view_. The tests read view_
// and intents_ between these steps.
class ExposurePanelHostTest : public EditorHostFixture {
 protected:
  void SetUp() override {
    EditorHostFixture::SetUp();
    ASSERT_EQ(controller_->setComponentHandler(frame_.get()), vst3::kResultOk);
    // The clock is replaced before now_ is read, so the pumps count on from the run loop's time
    // and not from another clock.
    host().set_clock([this] { return frame_->run_loop().now(); });
    now_ = host().now();
    headless_ = ui::acceptance_headless_context_new([this](ui::Context& c) { frame(c); });
    headless_.screen = {900.0f, 1400.0f};
  }
  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }

  // Each pass moves time on by one millisecond, so the default 3000 passes cover three simulated
  // seconds. The condition is tested before each pass and once more after the last; with no passes
  // it is tested once.
  bool pump_until(const std::function<bool()>& done, int passes = 3000) {
    for (int i = 0; i < passes; ++i) {
      if (done()) return true;
      now_ += 1ms;
      auto busy = history_pump_at(host(), host(), now_);
      EXPECT_TRUE(busy) << session_text(busy.error());
    }
    return done();
  }
  // No edit is flying or waiting and no refresh is due, and both the control view and the slot
  // inventory are there. Without the last two a freshly opened session would count as settled
  // before the panel has anything to show.
  bool settled() {
    return coordinator().session && !coordinator().in_flight_edit && !coordinator().queued_edit &&
           !coordinator().refresh_requested && coordinator().control_view &&
           coordinator().slot_inventory;
  }
  // One panel frame over the coordinator's current view.
  void frame(ui::Context& c) {
    // The view is taken anew in each frame, so rows and their targets from an earlier frame must
    // not be held by reference. Without a view nothing is drawn.
    view_ = host_automation_view(coordinator());
    if (!view_) return;
    workbench::WorkbenchFrameEdits edits;
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = headless_.screen;
    ui::area(c, "exposure-host", options, [&](ui::Ui& ui) {
      workbench::host_automation_panel_show(ui, *view_, false, draft_, std::nullopt, edits,
                                            1300.0f);
    });
    // The panel only collects its named widgets; they are recorded in the context here so that a
    // click by name can find them.
    for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
      c.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    // A pass that is to be discarded is run again, so its intents are dropped; otherwise one click
    // could leave two of them.
    if (!c.will_discard()) {
      for (WorkbenchIntent& intent : edits.intents) intents_.push_back(std::move(intent));
    }
  }
  // A failed assertion leaves this helper only. The test's check for exactly one intent then
  // catches the click that did not land.
  void click(std::string_view name) {
    const ui::DriverResult clicked = ui::acceptance_click_widget_center(headless_, name);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
  }
  // The frame's intents go to the session as the view would send them.
  void send_intents() {
    view::HostedGestureTracker tracker;
    for (view::ViewInput& input : view::hosted_view_inputs(std::move(intents_), tracker, nullptr)) {
      auto* edit = std::get_if<view::ViewInput::Edit>(&input.kind);
      ASSERT_NE(edit, nullptr);
      auto applied = history_apply_document_edit(host(), std::move(edit->edit));
      ASSERT_TRUE(applied) << session_text(applied.error());
    }
    // The vector has been moved from and is cleared to give it a known empty state for the next
    // click.
    intents_.clear();
    ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
    // New frames are needed after the session settles, because view_ and the recorded widgets
    // still come from before the change.
    ui::acceptance_settle_frames(headless_);
  }
  int restarts() {
    int count = 0;
    // The comparison adds 0 or 1. The count runs from the start of the fixture, so a test compares
    // two readings.
    for (const auto& call : frame_->calls()) count += call.kind == HostCallKind::kRestartComponent;
    return count;
  }

  host::Ref<host::ComponentHandler> frame_ = host::make_ref<host::ComponentHandler>();
  Instant now_;
  ui::HeadlessUi headless_;
  std::optional<workbench::HostAutomationView> view_;
  // Lives across frames: what a click selects stays here until Apply turns it into an intent.
  workbench::ExposureDraft draft_;
  std::vector<WorkbenchIntent> intents_;
};

TEST_F(ExposurePanelHostTest, AppliedChangesReachTheProcessorAndStepBackAndForth) {
  // The session is opened by the pumps, so there is no view to draw before this.
  ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  ui::acceptance_settle_frames(headless_);
  ASSERT_TRUE(view_.has_value());
  std::optional<synth_host::Target> withdrawn;
  for (const workbench::ExposureRow& row : view_->rows) {
    if (row.exposed_slot) {
      // Copied out of the row, since the next frame replaces view_ and its rows.
      withdrawn = row.target;
      break;
    }
  }
  if (!withdrawn) GTEST_SKIP() << "the initial sound exposes no control";
  ASSERT_TRUE(controller_target_bound(core(), *withdrawn));
  // Restarts made while the editor opened are left out by comparing with this reading.
  const int restarts_before = restarts();

  // Clicking the row changes the draft alone; only Apply raises an intent, so the two clicks
  // together give one.
  click("host-automation-target:" + synth_host::target_debug_text(*withdrawn));
  click("host-automation-apply");
  ASSERT_EQ(intents_.size(), 1u);
  send_intents();
  EXPECT_FALSE(controller_target_bound(core(), *withdrawn));
  EXPECT_GT(restarts(), restarts_before);
  ASSERT_TRUE(view_->can_undo);
  // The applied selection has become the view's own, so the draft no longer differs from it.
  EXPECT_FALSE(workbench::exposure_draft_state(*view_, draft_).dirty);

  click("host-automation-undo");
  ASSERT_EQ(intents_.size(), 1u);
  send_intents();
  // The binding is checked at the controller, which is where the host sees whether the control has
  // a slot.
  EXPECT_TRUE(controller_target_bound(core(), *withdrawn));
  ASSERT_TRUE(view_->can_redo);

  click("host-automation-redo");
  ASSERT_EQ(intents_.size(), 1u);
  send_intents();
  // Redo withdraws the same control again, which shows that the undo kept the step and did not
  // drop it.
  EXPECT_FALSE(controller_target_bound(core(), *withdrawn));
}

}  // namespace
}  // namespace veltrane::plugin::editor_test

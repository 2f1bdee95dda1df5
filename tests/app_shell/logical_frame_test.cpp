// The logical frame and its action queue, the frame action order and the
// frame output's helpers.
#include "app/state/shell/logical_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/state/shell/action_order.hpp"
#include "app/state/shell/frame_output.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace {

using shell_test::FrameRunner;

AppAction kind(AppActionKind k) { return app_action(k); }

// The edit inside is the same Rename for any label, so two of these actions differ only in their
// label. Comparing whole actions with == therefore shows which entry ended up where.
AppAction edit(std::string label) {
  return design_edit_batch_action(std::move(label),
                                  {sound::DesignEdit{sound::DesignEdit::Rename{"n"}}});
}

std::vector<AppActionKind> kinds(const std::vector<AppAction>& actions) {
  std::vector<AppActionKind> out;
  for (const AppAction& a : actions) out.push_back(a.kind());
  return out;
}

TEST(FrameActionOrder, OrdinaryThenSoundReplacementThenClose) {
  // The input mixes three groups: the two edits go to the front, OpenSound and NewSound follow,
  // and the close request moves from the middle to the end.
  std::vector<AppAction> actions{kind(AppActionKind::OpenSound), edit("one"),
                                 kind(AppActionKind::RequestWindowClose),
                                 kind(AppActionKind::NewSound), edit("two")};
  order_frame_actions(actions);
  EXPECT_EQ(kinds(actions), (std::vector<AppActionKind>{
                                AppActionKind::EditDesignInBackground,
                                AppActionKind::EditDesignInBackground, AppActionKind::OpenSound,
                                AppActionKind::NewSound, AppActionKind::RequestWindowClose}));
  // Both edits have the same kind, so the list of kinds would look right even if they had changed
  // places. Comparing the whole actions proves that equal priorities keep their queue order.
  EXPECT_EQ(actions[0], edit("one"));
  EXPECT_EQ(actions[1], edit("two"));
}

TEST(FrameActionOrder, LongListsSortAsInsertionWould) {
  const AppActionKind cycle[] = {AppActionKind::RequestWindowClose, AppActionKind::SaveSound,
                                 AppActionKind::NewSound, AppActionKind::Undo,
                                 AppActionKind::OpenSound};
  for (std::size_t count : {20u, 21u, 45u}) {
    std::vector<AppAction> actions;
    // Every third entry is an edit and the rest come from the cycle: 0 is an edit, 1 SaveSound, 2
    // NewSound, 3 an edit, 4 OpenSound, 5 RequestWindowClose.
    for (std::size_t i = 0; i < count; ++i) {
      // Labels tell equal-priority entries apart.
      actions.push_back(i % 3 == 0 ? edit(std::to_string(i)) : kind(cycle[i % 5]));
    }
    // One pass over the unsorted list for each priority gives the stable order by construction. It
    // must run before the sort, and an action with a priority outside 0 to 2 would be missing here
    // and fail the comparison.
    std::vector<AppAction> expected;
    for (int priority = 0; priority <= 2; ++priority) {
      for (const AppAction& a : actions) {
        if (app_action_priority(a) == priority) expected.push_back(a);
      }
    }
    order_frame_actions(actions);
    EXPECT_EQ(actions, expected) << count;
  }
}

TEST(LogicalFrame, TwoPassFrameAppliesEachActionOnce) {
  FrameRunner runner;
  LogicalFrameView<int> view;
  std::vector<std::vector<AppAction>> applied;
  int refreshes = 0;
  auto body = [&](ui::Context& context) {
    // The body runs once per pass, but this is true in just one of the two passes, so the snapshot
    // is installed once and refreshes ends at 1.
    if (begin_logical_frame(view, context)) {
      ++refreshes;
      view.install(refreshes);
    }
    // Both passes queue the same actions; one menu entry clicked twice too.
    queue_app_actions(view.actions,
                      {kind(AppActionKind::SaveSound), kind(AppActionKind::SaveSound)});
    queue_app_action(view.actions, edit("gain"));
    // Only pass 0 asks for the discard, which makes the frame run its body again; pass 1 then
    // completes it.
    if (context.pass_index() == 0) context.request_discard("layout changed");
    // The pass that is thrown away yields no list here, so applied gets one entry for the whole
    // frame.
    if (auto taken = take_app_actions(view.actions, context, 0)) applied.push_back(*taken);
  };
  runner.frame({}, body);
  ASSERT_EQ(applied.size(), 1u);
  // Six actions were queued, three in each pass. The repeated SaveSound and the second pass's
  // copies collapse, which leaves two.
  EXPECT_EQ(kinds(applied[0]), (std::vector<AppActionKind>{AppActionKind::SaveSound,
                                                           AppActionKind::EditDesignInBackground}));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(view.actions.counters.passes, 2u);
  EXPECT_EQ(view.actions.counters.drains, 1u);
  EXPECT_EQ(view.actions.counters.actions_drained, 2u);

  // A later pass of an already drained frame drops what it queues.
  runner.frame({}, [&](ui::Context& context) {
    begin_logical_frame(view, context);
    // The first take has a value although this body has queued nothing yet, and it marks the frame
    // as drained for the calls below.
    EXPECT_TRUE(take_app_actions(view.actions, context, 0).has_value());
    queue_app_action(view.actions, kind(AppActionKind::Undo));
    EXPECT_TRUE(view.actions.queue.empty());
    EXPECT_FALSE(take_app_actions(view.actions, context, 0).has_value());
  });
}

TEST(LogicalFrame, DrainStampsPresentGestureFieldsWithThePressCount) {
  FrameRunner runner;
  LogicalFrameView<int> view;
  std::vector<AppAction> taken;
  FrameOutput output;
  // The three actions cover a gesture field that is set, one that is absent, and an action that is
  // itself a gesture stamp.
  queue_labelled_edit_action(output, "drag", sound::DesignEdit{sound::DesignEdit::Rename{"n"}},
                             12345u);
  queue_labelled_edit_action(output, "rename", sound::DesignEdit{sound::DesignEdit::Rename{"n"}},
                             std::nullopt);
  output.actions.push_back(gesture_stamped_action(99u));
  // Zero is tried as well because a press count of 0 is still a stamp and must not be read as
  // absent: 12345 becomes 0 in the first frame and 7 in the second.
  for (std::uint64_t presses : {0u, 7u}) {
    runner.frame({}, [&](ui::Context& context) {
      if (begin_logical_frame(view, context)) view.install(0);
      queue_app_actions(view.actions, output.actions);
      taken = take_app_actions(view.actions, context, presses).value();
    });
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(app_action_gesture_stamp(taken[0]), presses);
    EXPECT_EQ(app_action_gesture_stamp(taken[1]), std::nullopt);
    EXPECT_EQ(app_action_gesture_stamp(taken[2]), presses);
  }
}

TEST(LogicalFrame, ReadingAnUninstalledViewIsAnInternalError) {
  LogicalFrameView<int> view;
  // A try block is used so that the message can be compared along with the exception type.
  try {
    (void)view.snapshot(kViewCommittedInvariant);
    FAIL() << "no error";
  } catch (const base::InternalError& error) {
    EXPECT_STREQ(error.what(), "committed logical-frame view");
  }
}

TEST(FrameOutputRecords, NamesAreCopiedAndRepeatsKept) {
  FrameOutput output;
  ui::Response response;
  response.id = ui::Id::make("w");
  // The two rectangles differ only in their lower edge, 4 against 3, so the later check on max.y
  // tells which of them was recorded.
  response.rect = {{1.0f, 2.0f}, {3.0f, 4.0f}};
  response.interact_rect = {{1.0f, 2.0f}, {3.0f, 3.0f}};
  std::string name = "tempo-point-row:3";
  record_named_widget(output, name, response);
  // Changing the string after the call exposes a record that merely points at it: its name would
  // then read "Xempo-point-row:3".
  name[0] = 'X';
  record_named_widget_owned(output, "tempo-point-row:3", response);
  ASSERT_EQ(output.named_widgets.size(), 2u);
  EXPECT_EQ(output.named_widgets[0].name, "tempo-point-row:3");
  EXPECT_EQ(output.named_widgets[0].id, response.id);
  EXPECT_EQ(output.named_widgets[0].interact_rect.max.y, 3.0f);
  EXPECT_EQ(output.named_widgets[1].name, "tempo-point-row:3");
}

}  // namespace
}  // namespace veltrane::app

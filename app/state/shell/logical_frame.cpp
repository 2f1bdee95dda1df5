/*
 * Runs a frame's action queue through refresh, queueing and draining, with `drained` as the state
 * that ties the steps together. The refresh clears the flag and the take sets it; while it is set,
 * newly queued actions are dropped and a second take returns none. A pass therefore has to begin,
 * queue and take in that order.
 */
#include "app/state/shell/logical_frame.hpp"

#include <algorithm>

#include "app/state/app_action.hpp"
#include "app/state/shell/action_order.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

bool begin_logical_frame(LogicalFrameQueue& view, bool installed, const ui::Context& context) {
  ++view.counters.passes;
  bool due = !installed || context.pass_index() == 0;
  if (due) {
    view.queue.clear();
    view.drained = false;
    ++view.counters.refreshes;
  }
  return due;
}

void queue_app_action(LogicalFrameQueue& view, AppAction action) {
  if (view.drained) return;
  // Repeated passes of one frame queue the same actions again.
  if (std::find(view.queue.begin(), view.queue.end(), action) != view.queue.end()) return;
  view.queue.push_back(std::move(action));
}

void queue_app_actions(LogicalFrameQueue& view, std::vector<AppAction> actions) {
  for (AppAction& action : actions) queue_app_action(view, std::move(action));
}

std::optional<std::vector<AppAction>> take_app_actions(LogicalFrameQueue& view,
                                                       const ui::Context& context,
                                                       std::uint64_t pointer_press_count) {
  if (view.drained || context.will_discard()) return std::nullopt;
  view.drained = true;
  ++view.counters.drains;
  // The count has to be read before the move below empties the queue.
  view.counters.actions_drained += view.queue.size();
  std::vector<AppAction> actions = std::move(view.queue);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  view.queue.clear();
  for (AppAction& action : actions) {
    std::optional<std::uint64_t>* stamp = app_action_gesture_stamp_slot(action);
    // An absent stamp stays absent; only one already present is overwritten.
    if (stamp != nullptr && *stamp) *stamp = pointer_press_count;
  }
  order_frame_actions(actions);
  return actions;
}

}  // namespace veltrane::app

/*
 * Sorts a frame's actions by a small priority number and leaves equal ones in queue order, in
 * place by insertion for up to 20 actions and with std::stable_sort above that.
 */
#include "app/state/shell/action_order.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/state/app_action.hpp"

namespace veltrane::app {

int app_action_priority(const AppAction& action) noexcept {
  switch (action.kind()) {
    case AppActionKind::RequestWindowClose:
      return 2;
    case AppActionKind::NewSound:
    case AppActionKind::OpenSound:
      return 1;
    default:
      return 0;
  }
}

void order_frame_actions(std::vector<AppAction>& actions) {
  if (actions.size() < 2) return;
  auto before = [](const AppAction& a, const AppAction& b) {
    return app_action_priority(a) < app_action_priority(b);
  };
  if (actions.size() > 20) {
    std::stable_sort(actions.begin(), actions.end(), before);
    return;
  }
  for (std::size_t i = 1; i < actions.size(); ++i) {
    AppAction moving = std::move(actions[i]);
    std::size_t j = i;
    // The strict comparison stops at an equal priority, which keeps the sort stable: priorities 2,
    // 0, 1, 0 become 0, 0, 1, 2.
    for (; j > 0 && before(moving, actions[j - 1]); --j) actions[j] = std::move(actions[j - 1]);
    actions[j] = std::move(moving);
  }
}

}  // namespace veltrane::app

// The logical frame: the toolkit may run a frame's drawing code twice, but
// the application moves once per frame. The first pass refreshes the view
// (the caller then commits one snapshot for every view of the frame); the
// passes queue actions, equal ones collapsing into one; the first pass that
// will not be discarded drains the queue, in priority order, exactly once.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/internal_error.hpp"

namespace veltrane::ui {
class Context;
}

namespace veltrane::app {

// Queued whole; app/state/app_action.hpp defines it.
struct AppAction;

struct LogicalFrameCounters {
  std::uint64_t passes = 0;
  std::uint64_t refreshes = 0;
  std::uint64_t drains = 0;
  std::uint64_t actions_drained = 0;
};

// The queue half of the view, which knows nothing of what was committed.
struct LogicalFrameQueue {
  std::vector<AppAction> queue;
  bool drained = false;
  LogicalFrameCounters counters;
};

// A refresh is due on pass 0 of a frame and whenever nothing is installed;
// it empties the queue and clears the drained flag.
bool begin_logical_frame(LogicalFrameQueue& view, bool installed, const ui::Context& context);
void queue_app_action(LogicalFrameQueue& view, AppAction action);
void queue_app_actions(LogicalFrameQueue& view, std::vector<AppAction> actions);
// None when already drained or when this pass will be discarded (the queue
// then waits for the next pass). Stamps present gesture fields with
// `pointer_press_count` and orders the list by priority.
std::optional<std::vector<AppAction>> take_app_actions(LogicalFrameQueue& view,
                                                       const ui::Context& context,
                                                       std::uint64_t pointer_press_count);

inline constexpr std::string_view kViewInstalledInvariant = "logical-frame view installed";
inline constexpr std::string_view kViewCommittedInvariant = "committed logical-frame view";

// `Snapshot` is what the program copies of the engine and its own state on
// a refresh; it is replaced as a whole.
template <class Snapshot>
struct LogicalFrameView {
  std::optional<Snapshot> committed;
  LogicalFrameQueue actions;

  bool installed() const noexcept { return committed.has_value(); }
  void install(Snapshot snapshot) { committed = std::move(snapshot); }
  // The committed snapshot; a pass that finds none breaks the frame
  // protocol, and `invariant` names where.
  const Snapshot& snapshot(std::string_view invariant = kViewInstalledInvariant) const {
    if (!committed) base::internal_error(invariant);
    return *committed;
  }
};

template <class Snapshot>
bool begin_logical_frame(LogicalFrameView<Snapshot>& view, const ui::Context& context) {
  return begin_logical_frame(view.actions, view.installed(), context);
}

}  // namespace veltrane::app

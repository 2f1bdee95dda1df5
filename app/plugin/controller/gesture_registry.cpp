/*
 * Keeps track of parameter edits in progress, so that later steps can name one by token and a
 * stale or foreign token is refused. A UI thread must be bound before gesture_begin can store an
 * edit; gesture_token then yields the owner, id and target that gesture_find_live and gesture_take
 * compare. Removal, single or by drain, hands the gesture to the caller, and
 * gesture_end_host_edits closes the host side of gestures passed to it.
 */
#include "app/plugin/controller/gesture_registry.hpp"

#include <limits>

#include "app/plugin/controller/controller_texts.hpp"

namespace veltrane::plugin {
namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

std::uint64_t next_process_identity(std::atomic<std::uint64_t>& counter) noexcept {
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// Ids start at 1 in each registry, so the id alone could match a gesture of another controller;
// the owner rules that out.
bool token_matches(const ParameterGesture& gesture, const GestureToken& token) {
  return gesture.owner == token.owner && gesture.id == token.id && gesture.target == token.target;
}

}  // namespace

ParameterGestureRegistry gesture_registry_new() {
  static std::atomic<std::uint64_t> owners{1};
  ParameterGestureRegistry registry;
  registry.owner = next_process_identity(owners);
  return registry;
}

bool gesture_bind_ui_thread(ParameterGestureRegistry& registry) noexcept {
  if (registry.ui_thread != 0) return false;
  registry.ui_thread = current_thread_identity();
  return true;
}

ControllerStatus gesture_require_ui_thread(const ParameterGestureRegistry& registry) {
  // The zero test makes an unbound registry refuse every thread, whatever its identity.
  if (registry.ui_thread == 0 || registry.ui_thread != current_thread_identity()) {
    return tl::unexpected(ControllerError::of(texts::kWrongThread));
  }
  return {};
}

ControllerResult<ParameterGesture> gesture_begin(ParameterGestureRegistry& registry,
                                                 const synth_host::LiveControl& binding,
                                                 SharedComponentHandler handler) {
  if (auto thread = gesture_require_ui_thread(registry); !thread) {
    return tl::unexpected(std::move(thread.error()));
  }
  // One slot carries one gesture, whatever target the editor named.
  for (const auto& [id, gesture] : registry.gestures) {
    if (gesture.binding.slot == binding.slot) {
      return tl::unexpected(ControllerError::of(texts::kGestureActive));
    }
  }
  // Stopping here keeps the increment below from wrapping to 0, so no id is handed out twice.
  if (registry.next_id == kLargest) {
    return tl::unexpected(ControllerError::of(texts::kIdentitiesExhausted));
  }
  ParameterGesture gesture;
  gesture.binding = binding;
  gesture.owner = registry.owner;
  gesture.id = registry.next_id;
  gesture.target = binding.target;
  gesture.handler = std::move(handler);
  registry.gestures.emplace(gesture.id, gesture);
  ++registry.next_id;
  // The stored entry is a separate copy, so later changes to `ready` or `superseded` in the
  // registry do not show in this one.
  return gesture;
}

ControllerResult<ParameterGesture*> gesture_find_live(ParameterGestureRegistry& registry,
                                                      const GestureToken& token) {
  if (auto thread = gesture_require_ui_thread(registry); !thread) {
    return tl::unexpected(std::move(thread.error()));
  }
  const auto found = registry.gestures.find(token.id);
  if (found == registry.gestures.end() || !token_matches(found->second, token)) {
    return tl::unexpected(ControllerError::of(texts::kStaleGesture));
  }
  // Points into the map node: other inserts and erases leave it valid, but taking this gesture or
  // draining ends it.
  return &found->second;
}

std::optional<ParameterGesture> gesture_take(ParameterGestureRegistry& registry,
                                             const GestureToken& token) {
  const auto found = registry.gestures.find(token.id);
  if (found == registry.gestures.end() || !token_matches(found->second, token)) {
    return std::nullopt;
  }
  ParameterGesture gesture = std::move(found->second);
  registry.gestures.erase(found);
  return gesture;
}

void gesture_mark_superseded(ParameterGestureRegistry& registry, std::uint16_t slot) noexcept {
  for (auto& [id, gesture] : registry.gestures) {
    if (gesture.binding.slot == slot && !gesture.ready) gesture.superseded = true;
  }
}

std::vector<ParameterGesture> gesture_drain_all(ParameterGestureRegistry& registry) {
  std::vector<ParameterGesture> drained;
  drained.reserve(registry.gestures.size());
  for (auto& [id, gesture] : registry.gestures) drained.push_back(std::move(gesture));
  registry.gestures.clear();
  if (registry.generation) {
    // At the largest value the count becomes absent and stays so, since later drains skip it,
    // rather than wrapping to 0.
    registry.generation =
        *registry.generation == kLargest ? std::nullopt : std::optional(*registry.generation + 1);
  }
  return drained;
}

GestureToken gesture_token(const ParameterGesture& gesture) {
  return GestureToken{gesture.owner, gesture.id, gesture.target};
}

void gesture_end_host_edits(std::atomic<std::uint64_t>& host_calls,
                            std::vector<ParameterGesture> gestures) {
  // Raised before the first host call and lowered by the guard on every exit, an exception
  // included.
  host_calls.fetch_add(1, std::memory_order_seq_cst);
  struct Leave {
    std::atomic<std::uint64_t>& calls;
    ~Leave() { calls.fetch_sub(1, std::memory_order_seq_cst); }
  } leave{host_calls};
  for (ParameterGesture& gesture : gestures) {
    // A gesture that is not ready gets no endEdit, yet its handler is still released while the
    // count is raised.
    if (gesture.ready && gesture.handler) gesture.handler->get().endEdit(gesture.binding.slot);
    gesture.handler.reset();
  }
}

}  // namespace veltrane::plugin

/*
 * Feeds queued input to the GUI in arrival order, ending a frame's share at the first event that
 * matches a barrier. on_input moves the raw events into a queue kept per viewport and hands back
 * the part that is due; what follows the barrier waits for a later pass. on_end_pass requests a
 * repaint while events remain, so they are not stuck until new input arrives.
 */
#include "kit/ui/input_sequence/input_sequence.hpp"

#include <algorithm>
#include <utility>

#include "core/base/internal_error.hpp"

namespace veltrane::kit {

bool input_barrier_matches(const InputBarrier& barrier, const InputEvent& event) {
  if (const auto* key = std::get_if<input::KeyEvent>(&event)) {
    // Only presses can be barriers; a release falls through and travels with the events around it.
    if (!key->pressed) return false;
    if (const auto* plain = std::get_if<KeyBarrier>(&barrier)) return key->key == plain->key;
    if (const auto* shortcut = std::get_if<ShortcutBarrier>(&barrier)) {
      return key->key == shortcut->key &&
             input::matches_logically(shortcut->modifiers, key->modifiers);
    }
    return false;
  }
  if (const auto* button = std::get_if<input::PointerButtonEvent>(&event)) {
    const auto* wanted = std::get_if<PointerButtonBarrier>(&barrier);
    return wanted != nullptr && button->pressed && button->button == wanted->button;
  }
  return false;
}

void InputEventRing::push(InputEvent event) {
  // Growing first also covers the empty ring, where the modulo below would divide by zero.
  if (size_ == slots_.size()) grow();
  slots_[(head_ + size_) % slots_.size()] = std::move(event);
  ++size_;
}

InputEvent InputEventRing::pop() {
  base::ensure(size_ > 0, "ordered input queue popped while empty");
  InputEvent event = std::move(slots_[head_]);
  head_ = (head_ + 1) % slots_.size();
  --size_;
  return event;
}

void InputEventRing::grow() {
  // Capacity goes 16, 32, 64 and so on; the check catches a doubling that wrapped around.
  const std::size_t capacity = std::max<std::size_t>(16, slots_.size() * 2);
  base::ensure(capacity > slots_.size(), "ordered input queue capacity overflow");
  std::vector<InputEvent> grown(capacity);
  for (std::size_t i = 0; i < size_; ++i) {
    // Unrolls the ring so the oldest event lands in slot 0, which is why head_ can restart there.
    grown[i] = std::move(slots_[(head_ + i) % slots_.size()]);
  }
  slots_ = std::move(grown);
  head_ = 0;
}

void InputSequence::on_input(ui::Context& context, ui::FrameInput& raw) {
  ViewportInputQueue& queue = queues_[raw.viewport_id];
  current_viewport_ = raw.viewport_id;
  const std::uint64_t pass = context.cumulative_pass_nr();
  // A repeated pass of a frame already took its share.
  if (queue.last_pass == pass) return;
  queue.last_pass = pass;
  order_frame(queue, raw);
}

void InputSequence::order_frame(ViewportInputQueue& queue, ui::FrameInput& raw) const {
  const bool held_before = !queue.pending.empty();
  // New events join behind those held back earlier, so nothing overtakes them.
  for (InputEvent& event : raw.events) queue.pending.push(std::move(event));
  raw.events.clear();
  while (!queue.pending.empty()) {
    raw.events.push_back(queue.pending.pop());
    const InputEvent& delivered = raw.events.back();
    const bool barrier =
        std::any_of(barriers_.begin(), barriers_.end(),
                    [&](const InputBarrier& b) { return input_barrier_matches(b, delivered); });
    // The matching event is delivered too, as the last of its frame: with a primary press as
    // barrier, move, press, release gives move and press now, release next time.
    if (barrier) break;
  }
  // The held modifiers are those of the newest input; a frame that delivers
  // older events shows the modifiers those events carried.
  if (held_before || !queue.pending.empty()) {
    // Searches from the newest delivered event; if none carries modifiers, the frame keeps its
    // own.
    for (auto it = raw.events.rbegin(); it != raw.events.rend(); ++it) {
      if (const Modifiers* modifiers = input::event_modifiers(*it)) {
        raw.modifiers = *modifiers;
        break;
      }
    }
  }
}

void InputSequence::on_end_pass(ui::Context& context) {
  if (!current_viewport_) return;
  auto queue = queues_.find(*current_viewport_);
  if (queue != queues_.end() && !queue->second.pending.empty()) context.request_repaint();
}

std::size_t InputSequence::pending(std::uint64_t viewport) const {
  auto queue = queues_.find(viewport);
  // Looks the viewport up without creating a queue for it; an unknown one counts as empty.
  return queue == queues_.end() ? 0 : queue->second.pending.size();
}

void install_input_sequence(ui::Context& context, const std::vector<InputBarrier>& barriers) {
  context.with_plugin<InputSequence>([&](InputSequence& plugin) {
    // Setting the barriers only when they differ lets callers repeat the install with the same
    // list.
    if (plugin.barriers() != barriers) plugin.set_barriers(barriers);
  });
  base::ensure(context.find_plugin<InputSequence>() != nullptr,
               "GUI context holds no plug-in vevud_kit::input_sequence::InputSequence");
}

std::vector<InputBarrier> primary_press_barriers() {
  return {PointerButtonBarrier{PointerButton::Primary}};
}

}  // namespace veltrane::kit

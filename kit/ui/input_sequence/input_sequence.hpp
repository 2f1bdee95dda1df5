// Ordered input: a toolkit plug-in that holds each frame's input events in a
// queue per viewport and hands them to the UI only up to and including the
// first event that matches a barrier; the rest follow in later frames, one
// barrier at a time, in arrival order. So a frame never sees two presses of
// a barrier, and a shortcut that opens a menu acts before the key that
// navigates in it. UI thread; the context takes the plug-in's lock around
// each hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit {

using ui::InputEvent;
using ui::Key;
using ui::Modifiers;
using ui::PointerButton;

struct KeyBarrier {
  Key key = 0;
  friend bool operator==(const KeyBarrier&, const KeyBarrier&) = default;
};
struct ShortcutBarrier {
  Modifiers modifiers;
  Key key = 0;
  friend bool operator==(const ShortcutBarrier&, const ShortcutBarrier&) = default;
};
struct PointerButtonBarrier {
  PointerButton button = PointerButton::Primary;
  friend bool operator==(const PointerButtonBarrier&, const PointerButtonBarrier&) = default;
};
using InputBarrier = std::variant<KeyBarrier, ShortcutBarrier, PointerButtonBarrier>;

// Presses only: key releases and button releases never match.
bool input_barrier_matches(const InputBarrier& barrier, const InputEvent& event);

// A first-in first-out queue of events whose capacity only grows; events
// are moved in and out.
class InputEventRing {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return slots_.size(); }
  void push(InputEvent event);
  InputEvent pop();

 private:
  void grow();
  std::vector<InputEvent> slots_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

struct ViewportInputQueue {
  std::optional<std::uint64_t> last_pass;
  InputEventRing pending;
};

class InputSequence : public ui::InputPlugin {
 public:
  static constexpr std::string_view kName = "Vevud ordered input";

  void on_input(ui::Context& context, ui::FrameInput& raw) override;
  // Held-back events are delivered without waiting for new input.
  void on_end_pass(ui::Context& context) override;

  // Moves `raw`'s events behind those pending in `queue` and hands back the
  // ones up to and including the first barrier (the hook's ordering step).
  void order_frame(ViewportInputQueue& queue, ui::FrameInput& raw) const;

  const std::vector<InputBarrier>& barriers() const { return barriers_; }
  void set_barriers(std::vector<InputBarrier> barriers) { barriers_ = std::move(barriers); }
  // Events waiting for a later frame of `viewport`.
  std::size_t pending(std::uint64_t viewport) const;

 private:
  std::vector<InputBarrier> barriers_;
  std::map<std::uint64_t, ViewportInputQueue> queues_;
  std::optional<std::uint64_t> current_viewport_;
};

// Adds the plug-in to the context when it has none, then replaces its
// barrier list with `barriers` unless the two are equal.
void install_input_sequence(ui::Context& context, const std::vector<InputBarrier>& barriers);

// The program's list: one barrier, a press of the primary pointer button.
std::vector<InputBarrier> primary_press_barriers();

}  // namespace veltrane::kit

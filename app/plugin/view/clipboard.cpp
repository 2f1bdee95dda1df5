/*
 * Decides when a paste may start, go on or be dropped, and turns clipboard failures into messages
 * for the user. A paste spans several frames: the target comes from the events, paste_start asks
 * the child window for the text, and paste_progress in later frames delivers or discards it. The
 * caller keeps the in-flight widget id between frames, with 0 meaning that no paste is awaited.
 */
#include "app/plugin/view/clipboard.hpp"

#include <utility>
#include <variant>

#include "platform/vst3/x11/native_child.hpp"

namespace veltrane::plugin::view {

std::string clipboard_user_message(const x11::NativeChildError& error) {
  if (error.kind == x11::NativeChildErrorKind::ClipboardTooLarge) {
    return "Clipboard text is too large. Copy a shorter selection.";
  }
  return "Clipboard text is unavailable. Copy the text again and retry.";
}

namespace {

bool interrupts(const input::InputEvent& event) {
  if (std::holds_alternative<input::CopyEvent>(event) ||
      std::holds_alternative<input::CutEvent>(event) ||
      std::holds_alternative<input::PasteEvent>(event) ||
      std::holds_alternative<input::TextEvent>(event) ||
      std::holds_alternative<input::ScrollEvent>(event)) {
    return true;
  }
  // Releases and a gained focus do not interrupt; otherwise letting go of Ctrl+V would cancel the
  // paste it had just asked for.
  if (const auto* key = std::get_if<input::KeyEvent>(&event)) return key->pressed;
  if (const auto* button = std::get_if<input::PointerButtonEvent>(&event)) return button->pressed;
  if (const auto* focus = std::get_if<input::FocusEvent>(&event)) return !focus->focused;
  return false;
}

bool is_paste_key(const input::InputEvent& event) {
  const auto* key = std::get_if<input::KeyEvent>(&event);
  if (key == nullptr || !key->pressed) return false;
  const input::Modifiers& m = key->modifiers;
  // Shift is not looked at here, so Ctrl+Shift+V pastes as well.
  if (key->key == input::keys::kV) return m.command && !m.alt;
  if (key->key == input::keys::kInsert) return m.shift && !m.command && !m.alt;
  return false;
}

}  // namespace

bool paste_events_interrupt(const std::vector<input::InputEvent>& events) {
  for (const input::InputEvent& event : events) {
    if (interrupts(event)) return true;
  }
  return false;
}

std::uint64_t paste_shortcut_target(std::uint64_t focused,
                                    const std::vector<input::InputEvent>& events) {
  if (focused == 0 || events.empty()) return 0;
  // Searches from the end, so the latest paste key decides. Press V, release V gives the focused
  // widget; press V, press X gives 0.
  for (std::size_t i = events.size(); i-- > 0;) {
    if (!is_paste_key(events[i])) continue;
    for (std::size_t after = i + 1; after < events.size(); ++after) {
      if (interrupts(events[after])) return 0;
    }
    return focused;
  }
  return 0;
}

std::optional<std::string> paste_progress(std::uint64_t& in_flight, std::uint64_t focused,
                                          bool window_focused, x11::NativeChild& child,
                                          std::vector<input::InputEvent>& events, bool cancel) {
  std::optional<std::string> message;
  const bool interrupted = paste_events_interrupt(events);
  // Cancelling comes before taking the result, so text that has already arrived for an interrupted
  // paste finds in_flight at 0 and is dropped below.
  if (cancel || interrupted || !window_focused || (in_flight != 0 && in_flight != focused)) {
    in_flight = 0;
    if (auto cancelled = child.cancel_paste(); !cancelled) {
      message = clipboard_user_message(cancelled.error());
    }
  }
  std::optional<x11::ChildResult<std::string>> result = child.take_paste();
  if (!result) {
    // No text and no read under way: the request ended without a result, so the widget stops
    // waiting.
    if (!child.paste_busy()) in_flight = 0;
    return message;
  }
  const bool deliver = window_focused && in_flight != 0 && in_flight == focused;
  // Cleared before the outcome is looked at, so a failed or dropped read also ends the wait.
  in_flight = 0;
  if (!deliver) return message;
  if (!*result) return clipboard_user_message(result->error());
  events.push_back(input::PasteEvent{std::move(**result)});
  return message;
}

std::optional<std::string> paste_start(std::uint64_t& in_flight, std::uint64_t focused,
                                       x11::NativeChild& child, std::uint64_t target) {
  // The GUI pass may have moved the focus since the key was seen; the paste is then not started.
  if (target == 0 || target != focused) return std::nullopt;
  if (auto requested = child.request_paste(); !requested) {
    in_flight = 0;
    return clipboard_user_message(requested.error());
  }
  in_flight = target;
  return std::nullopt;
}

}  // namespace veltrane::plugin::view

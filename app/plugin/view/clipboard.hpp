// The editor's side of copy and paste: which key asks for a paste, what
// interrupts one, and the per-frame steps around the child window's
// CLIPBOARD transport. A paste is read asynchronously and delivered only
// while the same text widget still has the keyboard and nothing else
// happened meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/input_event.hpp"

namespace veltrane::x11 {
class NativeChild;
struct NativeChildError;
}  // namespace veltrane::x11

namespace veltrane::plugin::view {

// The two sentences a clipboard failure shows.
std::string clipboard_user_message(const x11::NativeChildError& error);

// A copy, cut, paste or text event, a key press, a button press, a wheel
// or a loss of window focus.
bool paste_events_interrupt(const std::vector<input::InputEvent>& events);

// The focused widget when the latest paste key (Ctrl+V without Alt, or
// Shift+Insert) is followed by nothing that interrupts; 0 otherwise.
std::uint64_t paste_shortcut_target(std::uint64_t focused,
                                    const std::vector<input::InputEvent>& events);

// Before the GUI pass: cancels or delivers (as a paste event appended to
// `events`) the read under way for `in_flight`. A user message or none.
std::optional<std::string> paste_progress(std::uint64_t& in_flight, std::uint64_t focused,
                                          bool window_focused, x11::NativeChild& child,
                                          std::vector<input::InputEvent>& events, bool cancel);

// After the GUI pass: starts the read for `target` while it keeps the focus.
std::optional<std::string> paste_start(std::uint64_t& in_flight, std::uint64_t focused,
                                       x11::NativeChild& child, std::uint64_t target);

}  // namespace veltrane::plugin::view

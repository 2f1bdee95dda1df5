// Short notifications as a column of cards floating over the window. The
// stack keeps no state: the caller passes the toasts every frame and gets
// back what the user did with them in this frame. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit {

enum class ToastKind : std::uint8_t { Neutral = 0, Info = 1, Success = 2, Warning = 3, Error = 4 };

struct Toast {
  // Lines separated by line feeds; empty lines are skipped.
  std::optional<std::string> message;
  std::optional<std::string> action;
  std::string title;
  std::uint64_t id = 0;
  ToastKind kind = ToastKind::Neutral;
  bool dismissible = false;
};

// Any other value behaves as BottomCenter.
enum class ToastPlacement : std::uint8_t { BottomRight = 0, TopRight = 1, BottomCenter = 2 };

struct ToastStack {
  std::string dismiss_label;
  std::optional<float> offset;
  std::uint64_t area_id = 0;
  float max_width = 360.0f;
  ToastPlacement placement = ToastPlacement::BottomRight;
};

enum class ToastEventKind : std::uint8_t { ActionPressed = 0, Dismissed = 1 };

struct ToastEvent {
  ToastEventKind kind = ToastEventKind::ActionPressed;
  std::size_t index = 0;  // position in this frame's list
  friend bool operator==(const ToastEvent&, const ToastEvent&) = default;
};

// The stack's width on a screen `screen_width` wide.
float toast_stack_width(float max_width, float screen_width);

// Draws the cards in list order, top to bottom; with no toasts it opens no
// area at all.
std::vector<ToastEvent> toast_stack_show(ToastStack stack, ui::Context& context,
                                         const std::vector<Toast>& toasts);

}  // namespace veltrane::kit

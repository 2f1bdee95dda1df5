// The kit's one-line status strip at the bottom of the window: the status
// message on the left, marked by its kind, and a compact secondary text on
// the right. It keeps no state. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {

enum class StatusKind : std::uint8_t { Plain = 0, Info = 1, Success = 2, Warning = 3, Error = 4 };

struct StatusStrip {
  std::optional<std::string> detail;
  std::optional<std::string> side_text;
  std::string message;
  // Joined by " · " for the right-hand text when `side_text` is absent.
  std::vector<std::string> side_parts;
  ui::Id id;
  StatusKind kind = StatusKind::Plain;
};

// Where the strip's parts went, from the strip's left edge.
struct StatusStripLayout {
  ui::Rect rect;
  float side_share = 0.0f;
  float gap = 0.0f;
  float message_area_end = 0.0f;
  float message_start = 0.0f;
  std::optional<ui::Rect> badge;
  std::optional<std::string> hover_text;
};

// The right-hand share `u` and the gap before it, for a strip `width` wide
// with a right-hand text `side_width` wide.
struct StatusStripSplit {
  float side_share = 0.0f;
  float gap = 0.0f;
};
StatusStripSplit status_strip_split(float width, float side_width);

// A 29-point bottom panel under the strip's id with the strip inside.
StatusStripLayout kit_status_strip(ui::Context& context, const StatusStrip& strip);
StatusStripLayout kit_status_strip_content(ui::Ui& ui, const StatusStrip& strip,
                                           const KitTheme& theme);

}  // namespace veltrane::kit

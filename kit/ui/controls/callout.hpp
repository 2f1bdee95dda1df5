// Status in the flow of a dialog or panel: the callout (a framed message
// with an icon, title, body, optional action and close buttons, side by
// side or stacked by width) and the status badge pill. No state of their
// own; UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/ui/controls/button.hpp"

namespace veltrane::kit {

struct KitCallout {
  std::optional<std::string> action_label;
  std::optional<std::string> hover_text;
  std::string title;
  std::string body;
  std::string close_label;
  std::uint64_t id_salt = 0;
  KitIcon icon = KitIcon::None;  // None: the status's default icon
  KitStatus status = KitStatus::Neutral;
  bool closable = false;
};

// What was clicked in this frame.
struct KitCalloutResponse {
  bool action_clicked = false;
  bool dismissed = false;
};

struct CalloutMetrics {
  float gap = 10.0f;
  float icon_size = 20.0f;
  float close_width = 0.0f;
  float action_width = 0.0f;
  bool action_inline = true;
  bool side_by_side = true;
};

struct KitBadge {
  std::string text;
  KitStatus status = KitStatus::Neutral;
};

KitCalloutResponse kit_callout_show(ui::Ui& ui, const KitCallout& callout);
// For the width available inside the frame (at least 1).
CalloutMetrics kit_callout_metrics(const ui::Ui& ui, float available_width,
                                   const KitCallout& callout, Color32 status_color);
Response kit_badge_show(ui::Ui& ui, const KitBadge& badge);

// The colour callouts and badges paint a status in (Accent: accent_text).
Color32 kit_callout_status_color(const KitTheme& theme, KitStatus status);

}  // namespace veltrane::kit

// The frame presets the windows wrap their content in: the settings card,
// the padded section, the raised card, a plain margin frame and the
// responsive settings row. Each reads the current kit theme, builds its
// frame from fixed metrics and runs the caller's content in it.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "kit/ui/icons/icons.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

struct FrameMargin {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
  friend bool operator==(const FrameMargin&, const FrameMargin&) = default;
};

// What a preset draws: fill, stroke, inner margin and corner radius;
// everything else (shadow, outer margin) is none.
struct ViewFrame {
  std::optional<ui::Color32> fill;
  float stroke_width = 0.0f;
  ui::Color32 stroke_color;
  FrameMargin inner;
  float corner_radius = 0.0f;
};

ViewFrame settings_card_frame(const kit::KitTheme& theme);
ViewFrame padded_section_frame(bool compact);
ViewFrame raised_card_frame(const kit::KitTheme& theme);

// The colours the raised card hands its content.
struct RaisedCardColors {
  ui::Color32 inner_fill;
  ui::Color32 inner_border;
};
RaisedCardColors raised_card_colors(const kit::KitTheme& theme);

// Runs `content` inside `frame`; the response covers the whole frame.
ui::Response view_frame_show(ui::Ui& ui, const ViewFrame& frame,
                             const std::function<void(ui::Ui&)>& content);
ui::Response settings_card_show(ui::Ui& ui, const std::function<void(ui::Ui&)>& content);
ui::Response padded_section_show(ui::Ui& ui, bool compact,
                                 const std::function<void(ui::Ui&)>& content);

// A frame of fixed inner margins around `content`, without fill or stroke:
// `sides` left and right, `top` and `bottom`.
void margin_frame_show(ui::Ui& ui, float sides, float top, float bottom,
                       const std::function<void(ui::Ui&)>& content);

// Runs `content` at the full available width with rows 8 apart.
void fixed_width_body_show(ui::Ui& ui, const std::function<void(ui::Ui&)>& content);

// How a settings row lays out at an available width.
struct SettingsRowLayout {
  bool stacked = false;
  float label_column = 0.0f;  // side by side only
};
SettingsRowLayout settings_row_layout(float available, bool has_hint);
// The side-by-side row's height for a label block `label_height` high.
float settings_row_height(float label_height, float min_interact_height);

void settings_row_show(ui::Ui& ui, kit::KitIcon icon, std::string_view label,
                       std::optional<std::string_view> hint,
                       const std::function<void(ui::Ui&)>& control);

}  // namespace veltrane::app

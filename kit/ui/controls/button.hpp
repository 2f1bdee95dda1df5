// The kit's push buttons: the text button (status dot, icons, label and
// shortcut hint) and the square icon button, with their colour schemes,
// width plan and painters, which other kit controls reuse. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/ui/icons/icons.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {

using ui::Painter;
using ui::Rect;
using ui::Response;

enum class ButtonVariant : std::uint8_t { Primary, Secondary, Ghost, DangerSoft, Danger };

// One byte; None (5) where a status is optional.
enum class KitStatus : std::uint8_t { Neutral, Accent, Success, Warning, Danger, None = 5 };

// Auto is Medium on a comfortable theme, else Small-like.
enum class KitControlSize : std::uint8_t { Auto, Small, Medium, Large };
using ButtonSize = KitControlSize;

enum class IconButtonSize : std::uint8_t { Auto, Small, Medium, Wide, Large };

// Modifiers and a logical key (an SDL keycode value).
struct KitShortcut {
  input::Modifiers modifiers;
  input::Key key = input::keys::kUnknown;
};

struct KitButton {
  std::string label;
  float min_width = 0.0f;
  std::optional<KitShortcut> shortcut;
  ui::Sense sense = ui::Sense::focusable_click();
  KitIcon leading_icon = KitIcon::None;
  KitIcon trailing_icon = KitIcon::None;
  KitStatus indicator = KitStatus::None;
  ButtonVariant variant = ButtonVariant::Secondary;
  ButtonSize size = ButtonSize::Auto;
  bool selected = false;
  bool full_width = false;
};

struct KitIconButton {
  std::string tooltip;
  KitIcon icon = KitIcon::None;
  KitStatus badge = KitStatus::None;
  ButtonVariant variant = ButtonVariant::Ghost;
  IconButtonSize size = IconButtonSize::Auto;
  bool selected = false;
};

struct ButtonMeasures {
  float height = 0.0f;
  float padding = 0.0f;
  float icon_size = 0.0f;
  float font_size = 0.0f;
  float corner_radius = 0.0f;
};
ButtonMeasures button_measures(ButtonSize size, bool comfortable);

struct IconButtonMeasures {
  float width = 0.0f;
  float height = 0.0f;
  float icon_size = 0.0f;
  float corner_radius = 0.0f;
};
IconButtonMeasures icon_button_measures(IconButtonSize size, bool comfortable);

struct ButtonColors {
  std::optional<Color32> border;
  Color32 fill;
  Color32 hover_fill;
  Color32 content;
  friend bool operator==(const ButtonColors&, const ButtonColors&) = default;
};

// The horizontal plan of a text button; `right_padding` is the padding the
// content painter keeps at the right end.
struct ButtonLayout {
  float indicator_advance = 0.0f;
  float leading_advance = 0.0f;
  float trailing_advance = 0.0f;
  float shortcut_reserve = 0.0f;
  float left_padding = 0.0f;
  float right_padding = 0.0f;
  float content_width = 0.0f;
  float width = 0.0f;
};

// What the content painter draws besides the label and the hint.
struct ButtonContent {
  std::optional<Color32> indicator;  // the dot's colour
  KitIcon leading_icon = KitIcon::None;
  KitIcon trailing_icon = KitIcon::None;
  float icon_size = 0.0f;
  bool has_label = false;
  bool full_width = false;
};

Response kit_button_show(ui::Ui& ui, const KitButton& button);
Response kit_icon_button_show(ui::Ui& ui, const KitIconButton& button);

ButtonColors button_colors(const KitTheme& theme, ButtonVariant variant, bool selected);
// The theme colour a status is painted in on buttons (Neutral: text_muted).
Color32 kit_status_color(const KitTheme& theme, KitStatus status);
// Red, green and blue moved `amount` of the way to black or white; alpha
// kept. A translucent colour is shaded in straight form and premultiplied
// again, so a shade never makes it more opaque.
Color32 kit_color_shade(Color32 color, bool toward_black, float amount);

ButtonLayout button_layout(float available_width, bool has_label, bool has_indicator,
                           bool has_leading_icon, bool has_trailing_icon, float label_width,
                           bool has_shortcut, float shortcut_width, float icon_size, float padding,
                           float min_width, bool full_width, float height);

void paint_button_surface(Painter& painter, Rect rect, float corner_radius, Color32 fill,
                          std::optional<Color32> border, const KitTheme& theme,
                          ButtonVariant variant, bool enabled);
void paint_button_content(Painter& painter, Rect rect, Color32 content_color,
                          const ButtonContent& content, const ButtonLayout& layout,
                          const GalleyRef& label, const GalleyRef& shortcut);

// "Ctrl+Shift+" style modifier names, then the key's symbol or name; the
// arrows as "↓", "←", "→", "↑".
std::string format_shortcut_label(const ui::Context& context, const KitShortcut& shortcut);

// After a keyboard or primary-click activation of the focused widget, drops
// this frame's Space and Enter presses so no later widget acts on them too.
void consume_activation_keys(ui::Ui& ui, const Response& response);

}  // namespace veltrane::kit

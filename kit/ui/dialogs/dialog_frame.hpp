// What the modal dialog and the sheet share: the full-screen container on
// the foreground layer with its backdrop, the centred surface measured in
// the previous pass, the shadow slot under it, a scrolling body, and the
// dismissal rules. Internal to the dialogs.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "kit/ui/dialogs/dialogs.hpp"

namespace veltrane::kit::detail {

struct DialogFrameSpec {
  ui::Id id;
  float width = 0.0f;
  ui::Vec2 offset;
  float backdrop = 1.0f;
  float lift = 1.0f;
  float edge = 1.0f;
  // The sheet paints its whole surface at this opacity (not finite: kept).
  std::optional<float> surface_opacity;
  // With a reason, the container's sizing pass is discarded for it.
  const char* measure_reason = nullptr;
  bool dismiss_on_backdrop = true;
  bool dismiss_on_escape = true;
  // The modal arms an outside click on the press; the sheet takes any
  // click on the backdrop outside the surface.
  bool arm_on_press = true;
  bool popup_open = false;
};

struct DialogFrameResult {
  Rect surface;
  bool dismissed = false;
  bool sizing = false;
};

using SurfaceContent = std::function<void(ui::Ui& surface)>;
using OverSurface = std::function<void(ui::Ui& container, Rect surface)>;

DialogFrameResult dialog_frame_show(ui::Context& context, const DialogFrameSpec& spec,
                                    const KitTheme& theme, const SurfaceContent& content,
                                    const OverSurface& over = {});

// A vertical scroll area at (`x`, `y`) `width` wide that shrinks to its
// content, between `min_height` and `max_height`; returns its height.
float dialog_scroll_body(ui::Ui& ui, ui::Id scroll_id, ui::Vec2 at, float width, float min_height,
                         float max_height, const std::function<void(ui::Ui&)>& body);

// A place in a layer's shape list where shapes painted later are put, so
// they lie under what was painted in between.
struct ShapeSlot {
  ui::LayerId layer;
  std::size_t index = 0;
};
ShapeSlot reserve_shape_slot(ui::Ui& ui);
void paint_into_slot(ui::Ui& ui, const ShapeSlot& slot, const std::function<void()>& paint);

// The theme colour of an intent (Neutral and None: text_muted).
Color32 intent_color(const KitTheme& theme, DialogIntent intent);

// A copy of the style with another vertical item spacing.
ui::StyleHandle with_item_spacing_y(const ui::StyleHandle& style, float spacing);

}  // namespace veltrane::kit::detail

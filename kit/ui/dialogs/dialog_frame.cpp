/*
 * Places and paints a single modal dialog over a full-screen backdrop, and supplies the painting,
 * styling and scrolling helpers that dialog bodies use. The frame is positioned from the size
 * measured in an earlier pass, then its content runs, and shadow and fill are moved beneath the
 * shapes already painted. Context memory carries the drawing order, surface rectangles and scroll
 * offsets from pass to pass, so a dialog must keep the same id while it is shown. Dismissal is
 * decided last, and just for the topmost dialog.
 */
#include "kit/ui/dialogs/dialog_frame.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "kit/ui/theme/surface.hpp"

namespace veltrane::kit::detail {
namespace {

using ui::Vec2;

// The dialogs shown in this pass and the last one, in drawing order: the
// last one drawn lies on top.
struct DialogLayerList {
  // The pass that `current` belongs to; a different number tells register_dialog to start a new
  // list.
  std::uint64_t pass = 0;
  std::vector<ui::Id> current;
  std::vector<ui::Id> previous;
};

const ui::Id kLayerListId = ui::Id::make("vevud-dialog-layers");

void register_dialog(ui::Context& context, ui::Id id) {
  const std::uint64_t pass = context.cumulative_pass_nr();
  DialogLayerList list =
      context.memory().get_temp<DialogLayerList>(kLayerListId).value_or(DialogLayerList{});
  if (list.pass != pass) {
    // `current` becomes `previous` only if it is from the pass directly before. A list from pass 7
    // is kept in pass 8 but dropped in pass 10, so dialogs closed long ago can't block a new one.
    list.previous = list.pass + 1 == pass ? std::move(list.current) : std::vector<ui::Id>{};
    list.current.clear();
    list.pass = pass;
  }
  list.current.push_back(id);
  context.memory().insert_temp(kLayerListId, std::move(list));
}

// Only the dialog on top reacts to Escape and outside clicks; one that
// was not shown in the last pass is new, and so on top.
bool is_topmost_dialog(const ui::Context& context, ui::Id id) {
  const auto list = context.memory().get_temp<DialogLayerList>(kLayerListId);
  // Judges by the last pass, since dialogs drawn later in this one haven't registered yet. After a
  // pass with A then B, B is on top and A is not, while an unlisted C counts as on top.
  if (!list || list->previous.empty()) return true;
  if (list->previous.back() == id) return true;
  return std::find(list->previous.begin(), list->previous.end(), id) == list->previous.end();
}

std::string area_name(ui::Id id) { return "vevud-dialog-" + std::to_string(id.value()); }

// Paints the shapes [from, to) of the layer again at `opacity`, in place.
void fade_shapes(ui::Context& context, ui::LayerId layer, std::size_t from, std::size_t to,
                 float opacity) {
  if (opacity >= 1.0f) return;
  auto& list = context.graphics().list(layer);
  to = std::min(to, list.size());
  if (from >= to) return;
  // The shapes are taken out and the list cut back, because the painter appends at the end. Fading
  // b and c in [a, b, c, d] leaves [a], adds the faded b and c, then puts d back, so the order and
  // earlier slot indices hold.
  std::vector<ui::ClippedShape> shapes(list.begin() + static_cast<std::ptrdiff_t>(from),
                                       list.begin() + static_cast<std::ptrdiff_t>(to));
  std::vector<ui::ClippedShape> tail(list.begin() + static_cast<std::ptrdiff_t>(to), list.end());
  list.resize(from);
  for (ui::ClippedShape& shape : shapes) {
    Painter painter(context.graphics(), layer, shape.clip);
    painter.set_opacity(opacity);
    painter.add(std::move(shape.shape));
  }
  auto& again = context.graphics().list(layer);
  again.insert(again.end(), tail.begin(), tail.end());
}

}  // namespace

Color32 intent_color(const KitTheme& theme, DialogIntent intent) {
  switch (intent) {
    case DialogIntent::Accent:
      return theme.accent_text;
    case DialogIntent::Success:
      return theme.success;
    case DialogIntent::Warning:
      return theme.warning;
    case DialogIntent::Danger:
      return theme.danger;
    case DialogIntent::Neutral:
    case DialogIntent::None:
      break;
  }
  return theme.text_muted;
}

ui::StyleHandle with_item_spacing_y(const ui::StyleHandle& style, float spacing) {
  // Copies first, because the handle is shared and a change in place would reach its other users.
  auto copy = std::make_shared<ui::Style>(*style);
  copy->spacing.item_spacing.y = spacing;
  return copy;
}

// The slot is just the current length of the layer's list; nothing is inserted. It stays right as
// long as the shapes before it are neither added to nor removed.
ShapeSlot reserve_shape_slot(ui::Ui& ui) {
  const ui::LayerId layer = ui.layer();
  return {layer, ui.ctx().graphics().list(layer).size()};
}

void paint_into_slot(ui::Ui& ui, const ShapeSlot& slot, const std::function<void()>& paint) {
  const std::size_t before = ui.ctx().graphics().list(slot.layer).size();
  paint();
  auto& list = ui.ctx().graphics().list(slot.layer);
  // If the list no longer fits the recorded positions, the new shapes stay on top instead of being
  // rotated with bad iterators.
  if (slot.index > before || before > list.size()) return;
  // Moves the shapes just painted to the slot and keeps the rest in order: with slot 1, [a, b, c]
  // plus a new d becomes [a, d, b, c].
  std::rotate(list.begin() + static_cast<std::ptrdiff_t>(slot.index),
              list.begin() + static_cast<std::ptrdiff_t>(before), list.end());
}

float dialog_scroll_body(ui::Ui& ui, ui::Id scroll_id, Vec2 at, float width, float min_height,
                         float max_height, const std::function<void(ui::Ui&)>& body) {
  ui::Context& context = ui.ctx();
  // std::clamp below needs its lower bound not to exceed the upper one, so a minimum above the
  // maximum wins.
  max_height = std::max(max_height, min_height);
  float offset = context.memory().get_temp<float>(scroll_id).value_or(0.0f);
  const Rect view_max{at, {at.x + width, at.y + max_height}};
  float content_height = 0.0f;
  ui.scope(scroll_id, Rect{{at.x, at.y - offset}, {at.x + width, at.y - offset + 100000.0f}},
           [&](ui::Ui& inner) {
             // Clips to the largest possible view, as the visible height isn't known until the
             // body has run.
             inner.set_clip_rect(ui.clip_rect().intersect(view_max));
             body(inner);
             content_height = inner.min_rect().height();
           });
  const float visible = std::clamp(content_height, min_height, max_height);
  const Rect view{at, {at.x + width, at.y + visible}};
  // Wheel input is consumed just while the pointer is over the view, which leaves it to others
  // elsewhere. The new offset takes effect in the next pass, hence the repaint.
  if (auto pointer = context.pointer_position(); pointer && view.contains(*pointer)) {
    const float wheel = context.consume_scroll().y;
    if (wheel != 0.0f) {
      offset -= wheel;
      context.request_repaint();
    }
  }
  // Content of 900 in a view of 400 scrolls from 0 to 500. Content that fits, or has shrunk, is
  // pulled back into range.
  offset = std::clamp(offset, 0.0f, std::max(content_height - visible, 0.0f));
  context.memory().insert_temp(scroll_id, offset);
  return visible;
}

DialogFrameResult dialog_frame_show(ui::Context& context, const DialogFrameSpec& spec,
                                    const KitTheme& theme, const SurfaceContent& content,
                                    const OverSurface& over) {
  DialogFrameResult result;
  register_dialog(context, spec.id);
  const Rect screen = context.screen_rect();
  const ui::Id size_id = spec.id.with("dialog");
  const std::optional<Rect> last = context.memory().get_temp<Rect>(size_id);
  result.sizing = !last.has_value();
  // Without a remembered rectangle the height is taken as 0, so the position is provisional. Such
  // a pass is marked as sizing and a discard is requested.
  const Vec2 size = last ? Vec2{last->width(), last->height()} : Vec2{spec.width, 0.0f};
  Vec2 pos{screen.center().x - size.x / 2.0f + spec.offset.x,
           screen.center().y - size.y / 2.0f + spec.offset.y};
  // The left and top limits are applied last, so a dialog larger than the screen keeps its
  // top-left corner visible.
  pos.x = std::max(std::min(pos.x, screen.max.x - size.x), screen.min.x);
  pos.y = std::max(std::min(pos.y, screen.max.y - size.y), screen.min.y);

  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = screen.min;
  options.fixed_size = Vec2{screen.width(), screen.height()};
  options.below_popups = true;
  ui::Response backdrop;
  ui::area(context, area_name(spec.id), options, [&](ui::Ui& container) {
    if (result.sizing) {
      container.mark_sizing_pass();
      context.request_discard(spec.measure_reason != nullptr ? spec.measure_reason : "area sizing");
    }
    context.memory().insert_temp(spec.id.with("layer"), container.layer());
    kit_modal_paint_backdrop(context, container, theme.dark, spec.backdrop);
    // Taken after the backdrop and before the content, so shadow and fill land between the two.
    const ShapeSlot slot = reserve_shape_slot(container);
    float height = 0.0f;
    const std::size_t content_start = context.graphics().list(container.layer()).size();
    container.scope(spec.id.with("surface"), Rect{pos, {pos.x + spec.width, pos.y + 100000.0f}},
                    [&](ui::Ui& surface) {
                      surface.set_style(with_item_spacing_y(surface.style(), 0.0f));
                      content(surface);
                      height = surface.min_rect().height();
                    });
    result.surface = Rect::from_min_size(pos, {spec.width, height});
    const float opacity = spec.surface_opacity && std::isfinite(*spec.surface_opacity)
                              ? std::clamp(*spec.surface_opacity, 0.0f, 1.0f)
                              : 1.0f;
    // Must run before the fill is painted: the fill goes into this same range and sets its own
    // opacity, so it would otherwise be faded twice.
    fade_shapes(context, container.layer(), content_start,
                context.graphics().list(container.layer()).size(), opacity);
    paint_into_slot(container, slot, [&] {
      Painter painter = container.painter();
      if (auto shadow = kit_elevation_shadow(result.surface, 12, theme.dark, spec.lift)) {
        shadow->paint(painter);
      }
      if (opacity < 1.0f) painter.set_opacity(painter.opacity() * opacity);
      painter.rect_filled(result.surface, ui::CornerRadius::same(12.0f), theme.surface_raised);
    });
    Painter painter = container.painter();
    paint_kit_elevation(painter, result.surface, 12, theme, spec.edge);
    if (over) {
      const std::size_t over_start = context.graphics().list(container.layer()).size();
      over(container, result.surface);
      fade_shapes(context, container.layer(), over_start,
                  context.graphics().list(container.layer()).size(), opacity);
    }
    // Presses on the dialog never reach the backdrop behind it.
    context.interact(result.surface, spec.id.with("surface-sense"), ui::Sense{true, true, false});
    backdrop = context.interact(screen, spec.id.with("backdrop"), ui::Sense{true, true, false});
  });

  const Vec2 measured{result.surface.width(), result.surface.height()};
  if (!last || std::fabs(measured.x - size.x) > 0.5f || std::fabs(measured.y - size.y) > 0.5f) {
    // A changed size means this pass was centred with old numbers, so another is needed. The first
    // pass has already asked for a discard.
    if (last) context.request_repaint();
  }
  context.memory().insert_temp(size_id, result.surface);

  // Comes before consume_key, so a covered dialog or one with an open popup doesn't swallow an
  // Escape meant for what lies above it.
  if (!is_topmost_dialog(context, spec.id) || spec.popup_open) return result;
  if (spec.dismiss_on_escape && context.consume_key(ui::Modifiers{}, input::keys::kEscape)) {
    result.dismissed = true;
  }
  if (spec.dismiss_on_backdrop) {
    if (spec.arm_on_press) {
      if (kit_popup_scrim_dismissed(context, spec.id, backdrop, result.surface)) {
        result.dismissed = true;
      }
    } else if (backdrop.clicked) {
      const auto at =
          backdrop.pointer_position ? backdrop.pointer_position : context.pointer_position();
      // A click with no known position counts as outside the surface.
      if (!at || !result.surface.contains(*at)) result.dismissed = true;
    }
  }
  return result;
}

}  // namespace veltrane::kit::detail

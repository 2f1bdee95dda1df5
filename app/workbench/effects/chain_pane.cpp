// The output-effects pane: header, chain strip, slots, drag, menus, palette
// and details panel.
#include "app/workbench/effects/chain_pane.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/state/shell/input_queries.hpp"
#include "app/workbench/effects/effect_kinds.hpp"
#include "app/workbench/effects/effect_page.hpp"
#include "app/workbench/effects/parameter_rows.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "kit/data/routing_graph/routing_graph.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/controls/palette_row.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::workbench {
namespace {

using fx::EffectKindId;
using ui::Rect;
using ui::Vec2;

// Length in seconds of the slide that carries a slot to a new place after the order changes.
constexpr float kSlideSeconds = 0.22f;

// Moves every side out by d, so the width and height each gain 2 * d. The corner radius is not
// part of the rectangle, so callers choose one that suits the larger outline.
Rect grown(Rect r, float d) { return {{r.min.x - d, r.min.y - d}, {r.max.x + d, r.max.y + d}}; }
Rect shifted(Rect r, Vec2 v) {
  return {{r.min.x + v.x, r.min.y + v.y}, {r.max.x + v.x, r.max.y + v.y}};
}
Rect centred(Vec2 c, Vec2 size) {
  return {{c.x - size.x / 2.0f, c.y - size.y / 2.0f}, {c.x + size.x / 2.0f, c.y + size.y / 2.0f}};
}
// The comparisons are inclusive, so rectangles that merely share an edge count as overlapping. A
// slot whose right side lies exactly on the clip's left side is still treated as visible.
bool overlaps(Rect a, Rect b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}
// Height added to the strip while a drag is in progress. It makes room under the slots for the
// "Release to swap" line, which is painted 3 points below the target.
constexpr float kDragExtra = 18.0f;
// The "Add effect" caret: 8 points in from the right edge, 8 wide, and a gap
// to the label.
constexpr float kAddEffectCaretRoom = 8.0f + 8.0f + 6.0f;
// These label the queued edits. They are handed over as plain English constants here, without a
// catalogue lookup.
constexpr std::string_view kAppendLabel = "Append output effect";
constexpr std::string_view kDeleteLabel = "Delete output effect";
constexpr std::string_view kExchangeLabel = "Exchange output effects";

// Looks up a dotted key such as "effects.add" in the active language. The other texts in the pane
// go through workbench_text, which takes the English wording itself as its key, so the two are not
// interchangeable.
std::string_view catalogue_text(const kit::Catalogue& catalogue, std::string_view key) {
  return workbench::interface_text(catalogue.active, key);
}

// One slot's running animation, kept in the context's temporary memory under the slot's effect id.
// The positions are slot indices rather than points, so scrolling the strip does not disturb a
// slide; start is on the clock of context.time().
struct SlotSlide {
  float from = 0.0f;
  float to = 0.0f;
  double start = 0.0;
};

// The displayed index of slot `id`, sliding toward `index`.
float slid_slot_index(ui::Context& context, std::uint32_t id, std::size_t index) {
  const ui::Id key = ui::Id::make("effect-slot").with(id);
  const auto target = static_cast<float>(index);
  const double now = context.time();
  std::optional<SlotSlide> slide = context.memory().get_temp<SlotSlide>(key);
  // A slot seen for the first time starts and ends at its own index, so a newly appended effect
  // appears in place instead of sliding in from elsewhere.
  if (!slide) slide = SlotSlide{target, target, now};
  // Linear interpolation by elapsed time. A slide from index 1 to index 3 that is 0.11 s old has t
  // = 0.5 and shows index 2; the clamp holds the slot at its target once 0.22 s have passed.
  const auto shown_at = [&](const SlotSlide& s) {
    const double t = std::clamp((now - s.start) / kSlideSeconds, 0.0, 1.0);
    return s.from + (s.to - s.from) * static_cast<float>(t);
  };
  // A new target restarts the slide from where the slot is shown now, not from its old target. A
  // slot at 1.0 on its way from 0 to 2 that is sent back to 0 therefore starts from 1.0 and does
  // not jump.
  if (slide->to != target) *slide = SlotSlide{shown_at(*slide), target, now};
  const float shown = shown_at(*slide);
  // Nothing else drives the animation, so another frame is requested for as long as the slot is
  // off its target.
  if (shown != target) context.request_repaint();
  context.memory().insert_temp(key, *slide);
  return shown;
}

// Draws one box of the strip, and also the copy that follows the pointer in a drag. A fixed box,
// used for the input and "Main out", has the flatter fill, centred text and neither highlight nor
// dot; the others have a dot on the left that brightens with selection.
void paint_effect_slot(ui::Painter& painter, const kit::KitTheme& theme, Rect rect,
                       std::string_view text, bool selected, bool fixed) {
  // The soft halo is drawn before the fill, 1.5 points outside the box, and its radius is a little
  // larger than the box's 6 so the two curves stay roughly parallel.
  if (selected) {
    painter.rect_stroke(grown(rect, 1.5f), ui::CornerRadius::same(7.0f),
                        {2.0f, theme.accent.linear_multiply(0.26f)});
  }
  const ui::Color32 fill = fixed ? theme.surface : theme.surface_raised;
  painter.rect_filled(rect, ui::CornerRadius::same(6.0f), fill);
  if (!fixed) {
    // Equal premultiplied channels and alpha make a translucent white: 14 gives white at 14/255 on
    // the dark theme, 90 gives a stronger line on the light one.
    const std::uint8_t grey = theme.dark ? 14 : 90;
    painter.line_segment({rect.min.x + 6.0f, rect.min.y + 1.0f},
                         {rect.max.x - 6.0f, rect.min.y + 1.0f},
                         {1.0f, ui::Color32::from_premultiplied(grey, grey, grey, grey)});
  }
  painter.rect_stroke(rect, ui::CornerRadius::same(6.0f),
                      {1.0f, selected ? theme.accent : theme.border});
  // The room subtracted mirrors the layout below: 24 is 18 on the left for the dot plus 6 on the
  // right, and a fixed box keeps 7 on each side. The floor of 24 keeps the wrap width positive in
  // a very narrow box.
  const float wrap = std::max(24.0f, rect.width() - (fixed ? 14.0f : 24.0f));
  const kit::GalleyRef galley =
      kit::detail::wrapped_galley(painter, text, ui::FontId{11.5f, "proportional"}, wrap);
  if (!galley) return;
  const float cy = rect.center().y;
  if (fixed) {
    kit::kit_paint_text_galley(
        painter, {rect.center().x - galley->size.x / 2.0f, cy - galley->size.y / 2.0f}, galley,
        theme.text);
    return;
  }
  const ui::Color32 dot = selected ? theme.accent : theme.accent.linear_multiply(0.85f);
  painter.circle({rect.min.x + 11.0f, cy}, 5.0f, dot.linear_multiply(0.22f), {});
  painter.circle({rect.min.x + 11.0f, cy}, 2.8f, dot, {});
  const float lo = rect.min.x + 18.0f;
  // Centres the text between the dot and the right margin. If the text is wider than that room,
  // the halved difference is negative and would push it over the dot, so the left limit wins: with
  // 40 points of room and 50 of text, x stays at lo instead of lo - 5.
  const float x = std::max(lo, lo + (rect.max.x - 6.0f - lo - galley->size.x) / 2.0f);
  kit::kit_paint_text_galley(painter, {x, cy - galley->size.y / 2.0f}, galley, theme.text);
}

// A popup near the window's bottom edge moves up once its size is known,
// which may take more than one frame: ask for frames until it stays put, so
// what is drawn is where its rows are.
void settle_popup(ui::Context& context, ui::Id popup) {
  const std::optional<Rect> area = ui::menu_area_rect(context, popup);
  const ui::Id key = popup.with("effects-popup-place");
  const std::optional<Rect> last = context.memory().get_temp<Rect>(key);
  // Without a placed area there is nothing to compare, and the remembered rectangle is left as it
  // was.
  if (!area) return;
  // The first sighting counts as a move as well, so at least one more frame is asked for after a
  // popup gets its area. Once two successive frames agree on all four edges, the requests stop.
  if (!last || last->min.x != area->min.x || last->min.y != area->min.y ||
      last->max.x != area->max.x || last->max.y != area->max.y) {
    context.request_repaint();
  }
  context.memory().insert_temp(key, *area);
}

// Opens `popup` on `open_now` and shows it at the click point while open.
void context_popup(ui::Ui& ui, const ui::Response& response, bool open_now, ui::Id popup,
                   const ui::UiBody& body) {
  ui::Context& context = ui.ctx();
  // The click position is stored under the popup's own id at the moment of opening. Later frames
  // read it back, so the menu stays where it was opened while the pointer moves over its entries.
  if (open_now) {
    ui::open_menu_popup(context, popup);
    context.memory().insert_temp(popup, response.pointer_position.value_or(response.rect.min));
  }
  if (!ui::is_menu_popup_open(context, popup)) return;
  const Vec2 at = context.memory().get_temp<Vec2>(popup).value_or(response.rect.min);
  ui::Response anchor = response;
  // A rectangle without size makes "below the anchor" mean the clicked point itself, rather than
  // the lower edge of the whole slot or strip.
  anchor.rect = Rect{at, at};
  ui::MenuPopupOptions options;
  // The click that opens the menu is still being handled in this pass, and under the
  // close-on-outside-click rule it could otherwise close the menu at once.
  options.ignore_clicks_this_pass = open_now;
  // The palette's search field takes clicks; the entries close the menu themselves.
  options.close_behavior = ui::PopupCloseBehavior::CloseOnClickOutside;
  ui::menu_popup_below(context, popup, anchor, options, body);
}

// The "Add effect" entry whose submenu is the palette, raised when pressed.
ui::Response add_effect_entry(ui::Ui& ui, const sound::SoundEditSession& session,
                              EffectsEditorState& state, WorkbenchFrameEdits& intents,
                              bool editable, std::string_view label) {
  // The disabled state is a bracket on the context and must be ended on the same path, or the
  // widgets drawn afterwards would be disabled too.
  ui.ctx().begin_disabled(!editable);
  const ui::Response response =
      kit::kit_menu_button_show(ui, label, [&](ui::Ui& menu, const kit::MenuBodyContext& body) {
        ui::Context& context = menu.ctx();
        const std::optional<Rect> area = ui::menu_area_rect(context, body.popup_id);
        const std::optional<Vec2> pointer = context.pointer_position();
        // The test uses the pointer being down inside the menu's area rather than a click on an
        // entry, so a press on the search field or on empty space raises the submenu as well.
        if (area && pointer && area->contains(*pointer) &&
            context.pointer_down(ui::PointerButton::Primary)) {
          ui::raise_menu(context, body.popup_id);
        }
        settle_popup(context, body.popup_id);
        draw_effects_palette(menu, session, state, intents);
      });
  ui.ctx().end_disabled();
  return response;
}

// What the strip's helpers share during one pass. Apart from editable, the members are references,
// among them ones to locals of output_effects_pane_show, so the struct must not be kept beyond
// that call.
struct StripFrame {
  const EffectPageContext& context;
  EffectsEditorState& state;
  WorkbenchFrameEdits& intents;
  const kit::Catalogue& catalogue;
  const fx::EffectDocument& document;
  const sound::EffectChain& chain;
  bool editable = false;
};

// The effect slot under the pointer, which is the possible drop target. The input slot is not
// reported, and the rectangle is the one shown in this pass, which may be partway through a slide.
struct HoveredSlot {
  bool present = false;
  std::uint32_t id = 0;
  Rect rect;
};

// Offers edit, delete and add for one slot. The popup id includes the effect id, so each slot has
// a menu state of its own, and no menu opens while a cancelled drag still holds the latch.
void slot_context_menu(ui::Ui& ui, const StripFrame& f, const ui::Response& response,
                       std::uint32_t id, bool input) {
  const ui::Id popup = ui::popup_id("effect-slot-context").with(id);
  context_popup(
      ui, response, response.secondary_clicked && !f.state.cancel_latch, popup, [&](ui::Ui& menu) {
        // The node is looked up again each time the body runs. If it is not found, the title falls
        // back to the input's name instead of reading through a null pointer.
        const fx::EffectNodeSpec* node = find_effect_node(f.document.nodes, id);
        const EffectKindId kind = node ? node->kind.id() : EffectKindId::Input;
        kit::kit_menu_item_show(
            menu, false,
            kit::kit_menu_row_new(std::string(effect_slot_display_name(f.catalogue, kind))));
        const ui::Response edit = kit::kit_menu_item_show(
            menu, true,
            kit::kit_menu_row_new(std::string(workbench_text(f.catalogue, "Edit effect"))));
        record_named_widget_owned(f.intents, fmt::format("effect-context-edit:{}", id), edit);
        // Does the same as a double-click on the slot: selects it, shows its parameters and
        // discards drafts.
        if (edit.clicked) {
          effect_chain_select_slot(f.state, id);
          ui::close_enclosing_menu(menu);
        }
        // The input slot shows the delete entry disabled. The flag is tested again beside the
        // click, so the edit does not depend on the widget alone to hold back a click.
        const bool can_delete = f.editable && !input;
        const ui::Response remove = kit::kit_menu_item_show(
            menu, can_delete,
            kit::kit_menu_row_new(std::string(workbench_text(f.catalogue, "Delete effect"))));
        record_named_widget_owned(f.intents, fmt::format("effect-delete:{}", id), remove);
        if (remove.clicked && can_delete) {
          delete_output_effect(f.context.session, f.state, id, f.intents);
          ui::close_enclosing_menu(menu);
        }
        const ui::Response add =
            add_effect_entry(menu, f.context.session, f.state, f.intents, f.editable,
                             catalogue_text(f.catalogue, "effects.add"));
        record_named_widget(f.intents, "effect-context-add", add);
      });
}

// Paints the slots in chain order, handles their clicks, drag starts and menus, and returns the
// effect slot under the pointer. It needs the slots laid out from the current scroll offset, and
// may itself store a new offset for the next pass.
HoveredSlot draw_effect_chain_slots(ui::Ui& ui, const StripFrame& f, Rect strip, float slot_top,
                                    Rect clip) {
  ui::Context& context = ui.ctx();
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  HoveredSlot hovered;
  const std::optional<Vec2> pointer = context.pointer_position();
  for (std::size_t i = 0; i < f.chain.order.size(); ++i) {
    const std::uint32_t id = f.chain.order[i];
    const fx::EffectNodeSpec* node = find_effect_node(f.document.nodes, id);
    const EffectKindId kind = node ? node->kind.id() : EffectKindId::Input;
    const bool input = kind == EffectKindId::Input;
    // Asked for every slot, including those scrolled out of view, so a slide keeps its timing and
    // is not restarted when the slot comes into sight.
    const float shown = slid_slot_index(context, id, i);
    const Rect rect = Rect::from_min_size({effect_slot_left(strip.min.x, shown), slot_top},
                                          {kEffectSlotWidth, kEffectSlotHeight});
    // The dragged slot stays in its place, faded to 35 percent, while drag_swap_effect_slots
    // paints the copy under the pointer.
    const bool dragged = f.state.drag_transaction && f.state.dragged_effect == id;
    if (!ui.is_sizing_pass()) {
      ui::Painter painter = ui.painter().with_clip_rect(clip);
      if (dragged) painter.set_opacity(0.35f);
      paint_effect_slot(painter, theme, rect, effect_slot_short_name(f.catalogue, kind),
                        f.state.selection_present && f.state.selected_effect == id, input);
    }
    // Has to run before slots outside the clip are skipped, since those are the ones that need
    // revealing. A slot ending at 500 in a clip ending at 460 raises the offset by 48: the 40
    // hidden points and a margin of 8.
    if (f.state.reveal_pending && f.state.reveal_effect == id) {
      // The same id as in draw_effects_chain_pane, built from the same ui. This pass is already
      // laid out, so the new offset takes effect in the next one, where its upper limit is applied
      // too.
      const ui::Id scroll = ui.id().with("effect-strip-scroll");
      float offset = context.memory().get_temp<float>(scroll).value_or(0.0f);
      if (rect.max.x > clip.max.x) offset += rect.max.x - clip.max.x + 8.0f;
      if (rect.min.x < clip.min.x) offset -= clip.min.x - rect.min.x + 8.0f;
      context.memory().insert_temp(scroll, std::max(offset, 0.0f));
      f.state.reveal_pending = false;
    }
    // A slot wholly outside the clip gets no interaction, recorded name, menu or hover text, so it
    // cannot be pressed through whatever lies beside the strip.
    if (!overlaps(rect, clip)) continue;
    const ui::Response response =
        context.interact(rect, ui::Id::make("fixed-effect").with(id), ui::Sense{true, true, false});
    record_named_widget_owned(f.intents, fmt::format("effect-preview-node:{}", id), response);
    // A single click goes through select_effect_slot, which keeps drafts if the slot was already
    // selected. The second click of a double-click goes on to discard them.
    if (response.clicked) select_effect_slot(f.state, id);
    if (response.double_clicked || response.triple_clicked) effect_chain_select_slot(f.state, id);
    // Starting a drag opens an edit transaction but changes nothing in the document. The input
    // slot has to stay first, so it cannot be picked up.
    if (response.drag_started && f.editable && !input) {
      f.state.drag_transaction =
          sound::begin_sound_edit_transaction(f.context.session, kAuthoringBaselineLabel);
      // Kept to be compared on release: if the session has moved to another revision in the
      // meantime, the order seen at the start of the drag may no longer hold and the swap is
      // dropped.
      f.state.drag_revision = f.context.session.revision;
      const Vec2 at = response.pointer_position.value_or(rect.center());
      // The distance from the slot's centre to the grab point. Subtracting it later keeps the copy
      // under the same spot: a slot grabbed 10 points right of its centre is drawn with its centre
      // 10 points left of the pointer.
      f.state.grab_offset_x = response.pointer_position ? at.x - rect.center().x : 0.0f;
      f.state.grab_offset_y = response.pointer_position ? at.y - rect.center().y : 0.0f;
      f.state.dragged_effect = id;
    }
    // Decided by geometry alone, so it also works while another slot holds the press. Slots may
    // overlap during a slide, and then the later one in chain order wins. The dragged slot can be
    // reported too, so the users of the result exclude it.
    if (!input && pointer && rect.contains(*pointer)) hovered = {true, id, rect};
    slot_context_menu(ui, f, response, id, input);
    kit::detail::hover_text_show(
        context, response,
        workbench_text(f.catalogue, input ? "Combined keyboard and MIDI audio"
                                          : "Double-click for parameters · drag onto another "
                                            "effect to swap order"));
  }
  return hovered;
}

// Draws the feedback for a running drag, namely the outlined target with its hint and the copy
// under the pointer. It leaves the drag state alone; the exchange itself happens on release.
void drag_swap_effect_slots(ui::Ui& ui, const StripFrame& f, const HoveredSlot& hovered) {
  ui::Context& context = ui.ctx();
  const std::optional<Vec2> pointer = context.pointer_position();
  if (!f.state.drag_transaction || !pointer) return;
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // Hovering over the dragged slot's own place is not a swap, so it gets no outline and no hint.
  if (hovered.present && hovered.id != f.state.dragged_effect) {
    const Rect target = grown(hovered.rect, 2.0f);
    if (!ui.is_sizing_pass()) {
      ui::Painter painter = ui.painter();
      painter.rect_stroke(target, ui::CornerRadius::same(5.0f), {2.0f, theme.accent});
      const kit::GalleyRef text =
          kit::kit_text_galley_nowrap(painter, workbench_text(f.catalogue, "Release to swap"),
                                      ui::FontId{11.0f, "proportional"});
      if (text) {
        kit::kit_paint_text_galley(painter,
                                   {target.center().x - text->size.x / 2.0f, target.max.y + 3.0f},
                                   text, theme.text_muted);
      }
    }
    context.record_named_widget(fmt::format("effect-swap-target:{}", hovered.id),
                                ui::Id::make("swap-target"), target, target);
  }
  // Undoes the grab offset: with the pointer at x = 210 and an offset of 10, the centre is at 200.
  const Vec2 centre{pointer->x - f.state.grab_offset_x, pointer->y - f.state.grab_offset_y};
  const Rect ghost = centred(centre, {kEffectSlotWidth, kEffectSlotHeight});
  const fx::EffectNodeSpec* node = find_effect_node(f.document.nodes, f.state.dragged_effect);
  const EffectKindId kind = node ? node->kind.id() : EffectKindId::Input;
  if (!ui.is_sizing_pass()) {
    // A separate tooltip layer with the whole screen as its rectangle lets the copy leave the
    // strip without being cut off at the strip's clip.
    const ui::LayerId layer{ui::Order::Tooltip, ui::Id::make("effect-drag-overlay")};
    ui::Painter painter(context.graphics(), layer, context.screen_rect());
    painter.rect_filled(grown(shifted(ghost, {2.0f, 3.0f}), 2.0f), ui::CornerRadius::same(8.0f),
                        ui::Color32::from_premultiplied(0, 0, 0, 60));
    painter.set_opacity(0.93f);
    paint_effect_slot(painter, theme, ghost, effect_slot_short_name(f.catalogue, kind), true,
                      false);
  }
  context.record_named_widget("effect-drag-ghost", ui::Id::make("effect-drag-ghost"), ghost,
                              Rect{ghost.min, ghost.min});
  context.set_cursor(ui::CursorIcon::Grabbing);
}

// Ends a drag, by cancelling it or by queuing the swap. The rectangle it receives is the visible
// part of the strip, so a release over a scrolled-out part does not count.
void exchange_output_effects_on_release(ui::Ui& ui, const StripFrame& f, Rect strip,
                                        const HoveredSlot& hovered) {
  ui::Context& context = ui.ctx();
  if (!f.state.drag_transaction) return;
  // This reads the state of the button, not a release event, so any pass that finds the button up
  // ends the drag.
  const bool released = !context.pointer_down(ui::PointerButton::Primary);
  // Cancelling is checked before releasing, so a pass that sees both drops the drag without an
  // edit.
  if (app::drag_should_cancel(context)) {
    drop_effect_drag(f.state);
    return;
  }
  if (!released || !f.editable) return;
  // Moving out of an optional leaves it engaged with a moved-from value. The reset that follows is
  // what ends the drag, and it comes before the checks so that a refused drop ends the drag as
  // well.
  const sound::SoundEditTransaction transaction = std::move(*f.state.drag_transaction);
  f.state.drag_transaction.reset();
  const std::optional<Vec2> pointer = context.pointer_position();
  // The drop counts only if the session is unchanged since the drag began and the pointer is
  // inside the strip over an effect other than the dragged one. In all other cases the order stays
  // as it was.
  if (f.state.drag_revision != f.context.session.revision ||
      !sound::sound_transaction_is_current(transaction, f.context.session) || !pointer ||
      !strip.contains(*pointer) || !hovered.present || hovered.id == f.state.dragged_effect) {
    return;
  }
  // Builds a complete new document with the two stages exchanged. If that fails, nothing is queued
  // and the selection does not change.
  auto swapped = sound::swap_effect_chain_stages(f.chain, f.state.dragged_effect, hovered.id);
  if (!swapped) return;
  select_effect_slot(f.state, f.state.dragged_effect);
  // The swap travels as one replacement of the document, so no half-exchanged order is ever
  // queued.
  queue_effect_chain_edit(
      f.context.session, f.intents, kExchangeLabel,
      {sound::EffectEdit{sound::EffectEdit::ReplaceDocument{std::move(*swapped)}}});
}

// Lays out the strip in a fixed order: scrolling, drag cancelling, background and connectors,
// slots, drag feedback, release and finally the strip's own menu. Later steps use the offset, the
// latch and the hovered slot set by earlier ones.
void draw_effects_chain_pane(ui::Ui& ui, const StripFrame& f, float available) {
  ui::Context& context = ui.ctx();
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const bool dragging = f.state.drag_transaction.has_value();
  const float extra = dragging ? kDragExtra : 0.0f;
  // With 76 points available the base is 52, or 70 during a drag. With 40 available it is 44, so
  // the strip can ask for more than it was given, and the surrounding clip then cuts it.
  const float h = std::min(52.0f, std::max(44.0f, available - 2.0f)) + extra;
  const float visible_width = std::max(ui.max_rect().width(), 0.0f);
  const std::size_t n = f.chain.order.size();
  // Never less than the visible width, so a short chain has no scroll range.
  const float width = std::max(visible_width, effect_strip_width(n));
  const ui::Id scroll = ui.id().with("effect-strip-scroll");
  const Rect allocated = ui.allocate({visible_width, h});
  const Rect clip = allocated.intersect(ui.clip_rect());
  float offset = context.memory().get_temp<float>(scroll).value_or(0.0f);
  // Hover only: the slots above it take the presses.
  const ui::Response strip_response =
      context.interact(allocated, ui.id().with("effect-strip"), ui::Sense::hover());
  if (strip_response.hovered) {
    const Vec2 wheel = context.consume_scroll();
    // A sideways wheel movement is used if there is one; otherwise the vertical movement scrolls
    // the strip sideways, so an ordinary wheel works too.
    offset -= wheel.x != 0.0f ? wheel.x : wheel.y;
  }
  // For a strip 600 wide with 400 visible, the offset stays within 0 to 200. Clamping on every
  // pass also brings the strip back into view after a deletion has shortened it.
  offset = std::clamp(offset, 0.0f, std::max(width - visible_width, 0.0f));
  context.memory().insert_temp(scroll, offset);
  const Rect strip = Rect::from_min_size({allocated.min.x - offset, allocated.min.y}, {width, h});

  // A secondary press during a drag cancels it until every button is up.
  const std::optional<Vec2> pointer = context.pointer_position();
  const bool any_button = context.pointer_down(ui::PointerButton::Primary) ||
                          context.pointer_down(ui::PointerButton::Secondary) ||
                          context.pointer_down(ui::PointerButton::Middle);
  // Uses the drag state from the start of the pass, and counts only a secondary press inside the
  // visible strip.
  if (dragging && context.pointer_down(ui::PointerButton::Secondary) && pointer &&
      clip.contains(*pointer)) {
    f.state.cancel_latch = true;
  }
  // While the latch is set, the drag is dropped on each pass, so a primary button that is still
  // down cannot carry it on. The latch clears once all three buttons are up.
  if (f.state.cancel_latch) {
    drop_effect_drag(f.state);
    if (!any_button) f.state.cancel_latch = false;
  }

  if (!ui.is_sizing_pass()) {
    ui::Painter painter = ui.painter().with_clip_rect(clip);
    painter.rect_filled(
        allocated, ui::CornerRadius::same(6.0f),
        kit::kit_color_lerp(theme.surface, ui::Color32::black(), theme.dark ? 0.18f : 0.03f));
  }
  // The extra drag height is taken out before centring, so the slots do not jump when a drag
  // begins; the additional room appears below them.
  const float slot_top =
      strip.min.y + std::max(4.0f, std::round((h - extra - kEffectSlotHeight) / 2.0f));
  const float cy = slot_top + kEffectSlotHeight / 2.0f;
  if (!ui.is_sizing_pass()) {
    ui::Painter painter = ui.painter().with_clip_rect(clip);
    const ui::Color32 connector = kit::kit_color_lerp(theme.text_muted, theme.border, 0.35f);
    for (std::size_t i = 0; i < n; ++i) {
      // Each line runs from the right edge of slot i to the left edge of slot i + 1, using the
      // same 8-point margin and pitch as effect_slot_left. There are n lines for n slots, since
      // the last one leads to "Main out". They follow the settled places and do not slide.
      const float x0 = strip.min.x + 8.0f + kEffectSlotWidth + kEffectSlotPitch * i;
      const float x1 = strip.min.x + 8.0f + kEffectSlotPitch * (i + 1);
      painter.line_segment({x0, cy}, {x1, cy}, {3.0f, connector.linear_multiply(0.14f)});
      painter.line_segment({x0, cy}, {x1, cy}, {1.5f, connector});
    }
  }
  const HoveredSlot hovered = draw_effect_chain_slots(ui, f, strip, slot_top, clip);
  // "Main out" is not part of the chain order. It is painted at index n, one place after the last
  // slot, and has no interaction of its own.
  const Rect main_out =
      Rect::from_min_size({effect_slot_left(strip.min.x, static_cast<float>(n)), slot_top},
                          {kEffectSlotWidth, kEffectSlotHeight});
  if (!ui.is_sizing_pass()) {
    ui::Painter painter = ui.painter().with_clip_rect(clip);
    paint_effect_slot(painter, theme, main_out, workbench_text(f.catalogue, "Main out"), false,
                      true);
  }
  // The strip's own menu, for presses beside the slots.
  const ui::Response strip_menu =
      context.interact(allocated, ui.id().with("effect-strip-menu"), ui::Sense::click_only());
  // The feedback has to come before the release handling, which resets the transaction that both
  // of them test.
  drag_swap_effect_slots(ui, f, hovered);
  exchange_output_effects_on_release(ui, f, clip, hovered);
  if (!f.state.cancel_latch) {
    context_popup(ui, strip_menu, strip_menu.secondary_clicked && !hovered.present,
                  ui::popup_id("effect-strip-context"), [&](ui::Ui& menu) {
                    const ui::Response add =
                        add_effect_entry(menu, f.context.session, f.state, f.intents, f.editable,
                                         catalogue_text(f.catalogue, "effects.add"));
                    record_named_widget(f.intents, "effect-context-add", add);
                  });
  }
}

// Title, count line and "Add effect" on one row, so the strip keeps the
// room the sound editor gives the section.
void draw_effects_overview_header(ui::Ui& ui, const kit::Catalogue& catalogue,
                                  const fx::EffectDocument& document, bool serial, bool editable,
                                  const sound::SoundEditSession& session, EffectsEditorState& state,
                                  WorkbenchFrameEdits& intents) {
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    const auto text_width = [&](std::string_view text, float size) {
      return kit::kit_text_width(row.painter(), text, ui::FontId{size, "proportional"}) + 4.0f;
    };
    const std::string_view heading = catalogue_text(catalogue, "effects.title");
    const ui::Response title =
        effect_text_line(row, heading, 14.0f, false, text_width(heading, 14.0f));
    record_named_widget(intents, "effects-overview", title);
    // The input node is not counted as an effect, so four nodes read as three effects. The test
    // for an empty list prevents the unsigned subtraction from wrapping to a huge number.
    const std::uint64_t count = document.nodes.empty() ? 0 : document.nodes.size() - 1;
    // Singular or plural follows the rules of the active language rather than a comparison with 1.
    // Together with the serial or custom routing it selects one of four texts.
    const bool one = kit::plural_category(catalogue.active, count) == kit::PluralCategory::One;
    const std::string_view key = serial ? (one ? "effects.serial_one" : "effects.serial_count")
                                        : (one ? "effects.custom_one" : "effects.custom_count");
    const std::string number = std::to_string(count);
    const kit::CatalogueValue values[] = {{"count", number}};
    const std::string counted = kit::catalog_format_text(catalogue_text(catalogue, key), values);
    const ui::Response line =
        effect_text_line(row, counted, 11.5f, true, text_width(counted, 11.5f));
    record_named_widget(intents, "effects-count", line);
    kit::detail::hover_text_show(ui.ctx(), line,
                                 catalogue_text(catalogue, "effects.connections_help"));
    // Its own popup, so a click into the palette's search field keeps it open.
    ui::Context& context = row.ctx();
    row.ctx().push_id(ui::Id::make("add-effect-arrow"));
    context.begin_disabled(!editable);
    // The caret sits at the inner right edge; the button is wide enough that
    // the label, centred, keeps clear of it by the same room on its left.
    kit::KitButton button;
    button.label = std::string(catalogue_text(catalogue, "effects.add"));
    const kit::ButtonMeasures measures =
        kit::button_measures(button.size, kit::kit_theme_for_ui(row).comfortable);
    const float label_width =
        kit::kit_text_width(row.painter(), button.label,
                            ui::FontId{measures.font_size, row.style()->text_styles.button.family});
    // Reserves the caret's 22 points on both sides of the centred label, so an 80-point label
    // gives a button at least 124 wide.
    button.min_width = label_width + 2.0f * kAddEffectCaretRoom;
    const ui::Response add = kit::kit_button_show(row, button);
    context.end_disabled();
    row.ctx().pop_id();
    const ui::Id popup = ui::popup_id("effects-add-popup");
    // The button toggles: a click opens a closed palette and closes an open one. Losing
    // editability closes it too, a few lines below.
    const bool open_now = add.clicked && editable && !ui::is_menu_popup_open(context, popup);
    if (open_now) {
      ui::open_menu_popup(context, popup);
    } else if (add.clicked) {
      ui::close_menu_popup(context, popup);
    }
    if (!editable) ui::close_menu_popup(context, popup);
    ui::MenuPopupOptions options;
    options.ignore_clicks_this_pass = open_now;
    options.close_behavior = ui::PopupCloseBehavior::CloseOnClickOutside;
    // Opened upward when it would not fit below, so the toolkit never has to
    // move it back onto the screen a frame later. Its place is fixed once its
    // hidden first layout gave its size, so the search field and the list
    // stay where they are while a query shortens the list.
    const ui::Id top_key = popup.with("effects-popup-top");
    if (open_now || !ui::is_menu_popup_open(context, popup)) {
      context.memory().remove<float>(top_key);
    }
    std::optional<float> top = context.memory().get_temp<float>(top_key);
    if (!top) {
      const std::optional<Vec2> fitted = ui::menu_fitted_size(context, popup);
      // In the pass that opens the popup, a fitted size could still be left from an earlier
      // opening, so it is not trusted until the next pass.
      const bool measured = !open_now && fitted && fitted->y > 0.0f;
      // Until a size is known, the estimate uses the same list limit as draw_effects_palette plus
      // 48 for the rest. On a screen 600 high that is 48 + 312 = 360.
      const float expected =
          measured ? fitted->y : 48.0f + std::min(324.0f, 0.52f * context.screen_rect().height());
      // With the button from 470 to 500 on a screen from 0 to 600 and 360 expected, 860 is past
      // the bottom, so the popup starts at 470 - 360 = 110. It does not start above the screen's
      // top edge.
      top = add.rect.max.y + expected > context.screen_rect().max.y
                ? std::max(context.screen_rect().min.y, add.rect.min.y - expected)
                : add.rect.max.y;
      // A place based on the estimate is used for this pass only. Storing it would pin the popup
      // to a guess.
      if (measured) context.memory().insert_temp(top_key, *top);
    }
    ui::Response anchor = add;
    // An anchor without height at the chosen top makes the toolkit's "below" placement start
    // exactly there, whether the palette opens downward or upward.
    anchor.rect = Rect{{add.rect.min.x, *top}, {add.rect.max.x, *top}};
    ui::menu_popup_below(context, popup, anchor, options, [&](ui::Ui& menu) {
      const std::optional<Rect> area = ui::menu_area_rect(context, popup);
      const std::optional<Vec2> pointer = context.pointer_position();
      if (area && pointer && area->contains(*pointer) &&
          context.pointer_down(ui::PointerButton::Primary)) {
        ui::raise_menu(context, popup);
      }
      settle_popup(context, popup);
      draw_effects_palette(menu, session, state, intents);
    });
    if (!row.is_sizing_pass()) {
      const float r = add.rect.max.x - 8.0f;
      const float cy = add.rect.center().y;
      row.painter().convex_polygon({{r - 8.0f, cy - 2.0f}, {r, cy - 2.0f}, {r - 4.0f, cy + 3.0f}},
                                   kit::kit_theme_for_ui(row).text, {});
    }
    record_named_widget(intents, "effect-add", add);
  });
}

}  // namespace

// Counts one box more than the slots, for "Main out", with a gap of 28 before it and between slots
// and 8 at each end. Two slots give three box widths + 56 + 16. It agrees with effect_slot_left
// only while the pitch equals the box width plus 28, so change them together.
float effect_strip_width(std::size_t slots) noexcept {
  const auto n = static_cast<float>(slots);
  return kEffectSlotWidth * (n + 1.0f) + 28.0f * n + 16.0f;
}

// The index is a float because a sliding slot lies between two places; 1.5 is halfway from the
// second to the third.
float effect_slot_left(float left, float index) noexcept {
  return left + 8.0f + kEffectSlotPitch * index;
}

// Selects a slot and points the details panel at it. Drafts are discarded only when the selection
// really changes, so clicking the selected slot again keeps unfinished input. The change flag is
// set in both cases, and the result is always true.
bool select_effect_slot(EffectsEditorState& state, std::uint32_t id) {
  if (!state.selection_present || state.selected_effect != id) clear_effect_drafts(state);
  state.selection_present = true;
  state.selected_effect = id;
  state.details_present = true;
  state.details_effect = id;
  state.selection_changed = true;
  return true;
}

// The stronger form of selecting, used by double-click and "Edit effect": drafts are discarded
// even if the slot was already selected.
void effect_chain_select_slot(EffectsEditorState& state, std::uint32_t id) {
  select_effect_slot(state, id);
  clear_effect_drafts(state);
  state.details_present = true;
  state.details_effect = id;
}

// Adds an effect at the end of the signal path: the new node takes the present output as its input
// and then becomes the output. This works for a custom routing as well as for a serial chain.
void append_output_effect(const sound::SoundEditSession& session, EffectsEditorState& state,
                          const fx::EffectKind& kind, WorkbenchFrameEdits& intents) {
  const fx::EffectDocument& document = effect_document_of(session);
  // The new id is the larger of the session's reserved bound and the highest node id plus one: a
  // bound of 5 with nodes 0, 1 and 7 gives 8. The sum is done in 64 bits, so an id of 0xffffffff
  // does not wrap to 0 but is refused below.
  std::uint64_t next = session.reservations.maximum_effect;
  for (const fx::EffectNodeSpec& node : document.nodes) {
    next = std::max<std::uint64_t>(next, std::uint64_t{node.id} + 1);
  }
  if (next > 0xffffffffu) return;
  const auto id = static_cast<std::uint32_t>(next);
  fx::EffectNodeSpec node;
  node.id = id;
  node.kind = kind;
  node.inputs.push_back(fx::EffectConnection{document.output, 1.0});
  // The order matters: SetOutput names the node that AddNode brings in, so the node has to be
  // added first.
  queue_effect_chain_edit(session, intents, kAppendLabel,
                          {sound::EffectEdit{sound::EffectEdit::AddNode{std::move(node)}},
                           sound::EffectEdit{sound::EffectEdit::SetOutput{id}}});
  select_effect_slot(state, id);
  // The request stays pending until draw_effect_chain_slots meets this id in the chain, so it
  // survives any passes before the queued edit shows up there.
  state.reveal_pending = true;
  state.reveal_effect = id;
}

// GCC 12 at -O3 reports the inactive alternatives of the edits' variant, moved
// when the list grows, as maybe uninitialised (a false positive inside the
// standard vector and variant).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Removes an effect in one of two ways. In a serial chain the whole document is replaced by one
// without that stage; in any other routing the node is removed and, if it was the output, a new
// output is chosen. Unknown ids and the input are ignored.
void delete_output_effect(const sound::SoundEditSession& session, EffectsEditorState& state,
                          std::uint32_t id, WorkbenchFrameEdits& intents) {
  const fx::EffectDocument& document = effect_document_of(session);
  const fx::EffectNodeSpec* node = find_effect_node(document.nodes, id);
  if (node == nullptr || node->kind.id() == EffectKindId::Input) return;
  // A drag in progress refers to the order that is about to change, so it is given up before the
  // edit is built.
  drop_effect_drag(state);
  if (auto chain = sound::project_effect_chain_order(document)) {
    auto removed = sound::remove_effect_chain_stage(*chain, id);
    if (!removed) return;
    queue_effect_chain_edit(
        session, intents, kDeleteLabel,
        {sound::EffectEdit{sound::EffectEdit::ReplaceDocument{std::move(*removed)}}});
    return;
  }
  std::vector<sound::EffectEdit> edits{sound::EffectEdit{sound::EffectEdit::RemoveNode{id}}};
  // The output must not name the removed node. It moves to the source of that node's first input:
  // if effect 5 is the output and is fed by 3 and then 4, the output becomes 3. A node without
  // inputs hands the output to the input node.
  if (document.output == id) {
    std::uint32_t source = 0;
    if (!node->inputs.empty()) {
      source = node->inputs.front().source;
    } else {
      for (const fx::EffectNodeSpec& other : document.nodes) {
        if (other.kind.id() == EffectKindId::Input) source = other.id;
      }
    }
    edits.push_back(sound::EffectEdit{sound::EffectEdit::SetOutput{source}});
  }
  queue_effect_chain_edit(session, intents, kDeleteLabel, std::move(edits));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr float kKindRowHeight = 26.0f;
// The gap is used three times, in the list's height, in scroll_rows and as the item spacing of the
// rows. If these differed, the rows would drift from the places the scroll area computes for them.
constexpr float kKindRowGap = 2.0f;

// The catalogue's entries whose translated or English name holds `filter`.
std::vector<sound::EffectKindCatalogueEntry> matching_effect_kinds(const kit::Catalogue& catalogue,
                                                                   std::string_view filter) {
  // The filter has to be in lower case already, because only the names are lowered here. An empty
  // filter keeps every entry. Matching the English name too lets a user find an effect by it under
  // a translated interface.
  std::vector<sound::EffectKindCatalogueEntry> shown;
  for (const sound::EffectKindCatalogueEntry& entry : sound::effect_kind_catalogue()) {
    const std::string_view label = workbench_text(catalogue, entry.display_name);
    if (!filter.empty() && lower_case_text(label).find(filter) == std::string::npos &&
        lower_case_text(entry.display_name).find(filter) == std::string::npos) {
      continue;
    }
    shown.push_back(entry);
  }
  return shown;
}

// Draws the rows from first up to but not including end, and returns the kind that was clicked or
// kNoEffectKind. A click returns at once, so the rows after it are not laid out in that pass.
std::uint8_t effect_kind_rows_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                                   const std::vector<sound::EffectKindCatalogueEntry>& entries,
                                   std::size_t first, std::size_t end,
                                   WorkbenchFrameEdits& intents) {
  ui::Style style = *ui.style();
  style.spacing.item_spacing.y = kKindRowGap;
  ui.set_style(std::make_shared<const ui::Style>(style));
  for (std::size_t i = first; i < end; ++i) {
    const sound::EffectKindCatalogueEntry& entry = entries[i];
    const EffectKindStyle& kind_style = effect_kind_style(entry.kind.id());
    const std::string name = fmt::format("effect-context-add:{}", entry.key);
    // The catalogue key goes into the id scope, so a row keeps its identity when a query changes
    // its position in the list.
    ui.ctx().push_id(ui::Id::make(name));
    const ui::Response row = kit::kit_palette_row_show(
        ui, kind_style.icon, kind_style.accent, workbench_text(catalogue, entry.display_name), true,
        std::nullopt);
    ui.ctx().pop_id();
    // A menu's hidden measuring pass lays rows out where they are not drawn.
    if (!ui.is_sizing_pass()) record_named_widget_owned(intents, name, row);
    if (row.clicked) return static_cast<std::uint8_t>(entry.kind.id());
  }
  return kNoEffectKind;
}

}  // namespace

// The full list without a search field or scrolling. It only reports the picked kind and leaves
// the edit to its caller; the filter is expected in lower case.
std::uint8_t draw_effect_kind_list(ui::Ui& ui, const kit::Catalogue& catalogue,
                                   std::string_view filter, WorkbenchFrameEdits& intents) {
  ui.set_min_width(kEffectPaletteWidth);
  const std::vector<sound::EffectKindCatalogueEntry> entries =
      matching_effect_kinds(catalogue, filter);
  if (entries.empty()) {
    effect_text_line(ui, workbench_text(catalogue, "No matching effects"), 12.0f, true,
                     kEffectPaletteWidth);
    return kNoEffectKind;
  }
  return effect_kind_rows_show(ui, catalogue, entries, 0, entries.size(), intents);
}

// The searchable palette shared by the header button and the context menus. Picking a row appends
// the effect, clears the query and closes the menu. The query is kept in the editor state, so it
// carries over between these places.
void draw_effects_palette(ui::Ui& ui, const sound::SoundEditSession& session,
                          EffectsEditorState& state, WorkbenchFrameEdits& intents) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  ui.set_min_width(kEffectPaletteWidth);
  ui.ctx().push_id(ui::Id::make("effect-search"));
  const kit::KitSearchField field{kEffectPaletteWidth,
                                  0,
                                  state.palette_search,
                                  std::string(workbench_text(catalogue, "Search effects…")),
                                  std::string(workbench_text(catalogue, "Clear effect search")),
                                  std::nullopt,
                                  std::nullopt,
                                  kit::KitControlSize::Auto};
  const kit::KitSearchFieldResponse search = kit::kit_search_field_show(ui, field);
  ui.ctx().pop_id();
  if (!ui.is_sizing_pass()) {
    record_named_widget(intents, "effect-add-search", search.response);
    // The search field takes the keyboard in the first frame the palette
    // shows after it was closed, so typing finds an effect at once.
    ui::Context& context = ui.ctx();
    const ui::Id shown_key = ui::Id::make("effect-palette-shown-pass");
    const std::uint64_t pass = context.cumulative_pass_nr();
    const std::optional<std::uint64_t> last = context.memory().get_temp<std::uint64_t>(shown_key);
    // A gap in the pass numbers means that the palette was away. Last shown in pass 10, it leaves
    // the focus alone in pass 11 but takes it in pass 14. Asking on every pass would pull the
    // focus back from anything else the user chose.
    if (!last || *last + 1 < pass) context.request_focus(search.response.id);
    context.memory().insert_temp(shown_key, pass);
  }
  const std::string query = lower_case_text(state.palette_search);
  const std::vector<sound::EffectKindCatalogueEntry> entries =
      matching_effect_kinds(catalogue, query);
  std::uint8_t picked = kNoEffectKind;
  if (entries.empty()) {
    effect_text_line(ui, workbench_text(catalogue, "No matching effects"), 12.0f, true,
                     kEffectPaletteWidth);
  } else {
    // Each row takes 28 points with its gap, so five matches give 140. A long list is held to 324
    // points or 52 percent of the screen's height, whichever is less, and scrolls.
    const float content = static_cast<float>(entries.size()) * (kKindRowHeight + kKindRowGap);
    const float height = std::min({content, 324.0f, 0.52f * ui.ctx().screen_rect().height()});
    const std::vector<float> heights(entries.size(), kKindRowHeight);
    ui::scroll_rows(ui, "effects-palette", {kEffectPaletteWidth, height}, heights, kKindRowGap,
                    [&](ui::Ui& list, std::size_t first, std::size_t end) {
                      const std::uint8_t row =
                          effect_kind_rows_show(list, catalogue, entries, first, end, intents);
                      // The rows can be drawn in more than one call, so only a real pick is stored
                      // and a later call without a click does not erase it.
                      if (row != kNoEffectKind) picked = row;
                    });
  }
  if (picked == kNoEffectKind) return;
  // The rows return only the kind's number, so the entry is found again to get the full kind that
  // the append needs. Changing the document after the list is drawn also keeps the edit out of the
  // row callback.
  for (const sound::EffectKindCatalogueEntry& entry : entries) {
    if (static_cast<std::uint8_t>(entry.kind.id()) != picked) continue;
    state.palette_search.clear();
    append_output_effect(session, state, entry.kind, intents);
    ui::close_enclosing_menu(ui);
    return;
  }
}

// Draws the header and then one of two views: the draggable strip if the document can be read as a
// serial chain, otherwise a routing graph in which effects can only be selected. The header goes
// first because its height decides what is left for the view.
void output_effects_pane_show(ui::Ui& ui, const EffectPageContext& context,
                              EffectsEditorState& state, WorkbenchFrameEdits& intents) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  // The pane draws while the inspector shows a module too: it drops a
  // selection whose effect went away by itself.
  const bool held = ui.ctx().pointer_down(ui::PointerButton::Primary) ||
                    ui.ctx().pointer_down(ui::PointerButton::Secondary);
  refresh_effect_authoring_baseline(context, state, intents, held);
  const fx::EffectDocument& document = effect_document_of(context.session);
  const std::optional<sound::EffectChain> chain = sound::project_effect_chain_order(document);
  const bool editable = context.editable();
  const Rect area = ui.max_rect();
  ui.scope(ui::Id::make("output-effects-pane"), area, [&](ui::Ui& pane) {
    pane.set_clip_rect(pane.clip_rect().intersect(area));
    ui::Style style = *pane.style();
    style.spacing.item_spacing.y = 8.0f;
    pane.set_style(std::make_shared<const ui::Style>(style));
    draw_effects_overview_header(pane, catalogue, document, chain.has_value(), editable,
                                 context.session, state, intents);
    const float used = pane.min_rect().max.y - area.min.y;
    const float available = std::max(area.height() - used, 0.0f);
    // There is no strip to drop on in this view, so a drag that began while the chain was still
    // serial is given up.
    if (!chain) {
      drop_effect_drag(state);
      kit::RoutingGraph graph;
      graph.output_id = document.output;
      for (const fx::EffectNodeSpec& node : document.nodes) {
        // The kit's graph knows nothing of effect kinds, so the kind travels as a plain number and
        // the hooks below cast it back.
        kit::RoutingGraphNode shown{node.id, {}, static_cast<std::uint32_t>(node.kind.id())};
        for (const fx::EffectConnection& input : node.inputs) shown.inputs.push_back(input.source);
        graph.nodes.push_back(std::move(shown));
      }
      kit::RoutingGraphParams params;
      if (state.selection_present) params.selected = state.selected_effect;
      params.graph = &graph;
      params.id_source = "effect-routing-graph";
      // Kept between 24 and 120 points: 10 available still gives 24, and 300 gives 120.
      params.height = std::min(120.0f, std::max(available, 24.0f));
      params.hooks.display_name = [&](const kit::RoutingGraphNode& node) {
        return std::string(
            effect_slot_display_name(catalogue, static_cast<EffectKindId>(node.kind)));
      };
      // The box's caption is the kit's "#{id} " before the display name,
      // which is `effect_node_caption`; the hover names the inputs too.
      params.hooks.hover_text = [&](const kit::RoutingGraphNode& node, std::string_view label) {
        for (const fx::EffectNodeSpec& effect : document.nodes) {
          if (effect.id == node.id) return effect_node_description(catalogue, effect);
        }
        return std::string(label);
      };
      params.hooks.is_terminal = [](const kit::RoutingGraphNode& node) {
        return node.kind == static_cast<std::uint32_t>(EffectKindId::Input);
      };
      params.hooks.record_named_widget = [&](ui::Context&, std::string name,
                                             const ui::Response& response) {
        record_named_widget_owned(intents, std::move(name), response);
      };
      const kit::RoutingGraphResponse shown = kit::routing_graph_show(pane, params);
      if (shown.activated) select_effect_slot(state, *shown.activated);
      return;
    }
    // Checked before the strip is drawn, so neither the faded slot nor the copy under the pointer
    // appears for a transaction that can no longer be carried out.
    if (state.drag_transaction && (!editable || !sound::sound_transaction_is_current(
                                                    *state.drag_transaction, context.session))) {
      drop_effect_drag(state);
    }
    // The frame hosting the strip, at most 76 high.
    const float frame_height = std::min(76.0f, available);
    const Rect frame = pane.allocate({std::max(area.width(), 0.0f), frame_height});
    // Leaves the frame's bounds in the editor state for use outside this function.
    state.chain_frame_present = true;
    state.chain_frame = {frame.min.x, frame.min.y, frame.max.x, frame.max.y};
    const ui::Response frame_response =
        pane.ctx().interact(frame, pane.id().with("fixed-output-chain"), ui::Sense::hover());
    record_named_widget(intents, "effect-overview-canvas", frame_response);
    record_named_widget(intents, "effect-chain", frame_response);
    pane.scope(ui::Id::make("fixed-output-chain"), frame, [&](ui::Ui& inner) {
      inner.set_clip_rect(inner.clip_rect().intersect(frame));
      const StripFrame f{context, state, intents, catalogue, document, *chain, editable};
      draw_effects_chain_pane(inner, f, frame_height);
    });
  });
}

// Shows the parameters of the effect chosen for details, in a panel that scrolls by itself.
// Without such an effect it shows only a hint to select one.
void effect_details_panel_show(ui::Ui& ui, const EffectPageContext& context,
                               EffectsEditorState& state, WorkbenchFrameEdits& intents) {
  ui::Context& ctx = ui.ctx();
  const bool held = ctx.pointer_down(ui::PointerButton::Primary) ||
                    ctx.pointer_down(ui::PointerButton::Secondary);
  refresh_effect_authoring_baseline(context, state, intents, held);
  // With no primary or secondary button down, no live change can still be in progress, so the
  // gesture is ended here even if the control that started it is no longer drawn.
  if (!held) end_live_effect_gesture(state, intents);
  const kit::Catalogue catalogue = workbench_catalogue(ctx);
  const fx::EffectDocument& document = effect_document_of(context.session);
  const fx::EffectNodeSpec* node =
      state.details_present ? find_effect_node(shown_effect_nodes(context), state.details_effect)
                            : nullptr;
  // The node comes from shown_effect_nodes, but its id must exist in the document too, so an
  // effect that has been removed does not keep its page.
  if (node == nullptr || find_effect_node(document.nodes, node->id) == nullptr) {
    effect_text_line(ui, workbench_text(catalogue, kSelectEffectText), 12.0f, true);
    return;
  }
  const Rect area = ui.max_rect().intersect(ui.clip_rect());
  // Starts below whatever has already been laid out here, and ends at the visible bottom.
  const Rect panel{{area.min.x, std::max(area.min.y, ui.min_rect().max.y)}, area.max};
  // The effect id is part of the key, so each effect keeps its own scroll position when the user
  // switches between them.
  const ui::Id scroll = ui::Id::make("effect-details").with(node->id);
  const ui::Response response = ctx.interact(panel, ui.id().with("pane"), ui::Sense::hover());
  record_named_widget(intents, "effect-details-panel", response);
  float offset = ctx.memory().get_temp<float>(scroll).value_or(0.0f);
  if (response.hovered) offset -= ctx.consume_scroll().y;
  float content = 0.0f;
  // A copy, so the values drawn stay the same throughout the page while effect_page_show works
  // with the editor state.
  const fx::EffectNodeSpec shown = *node;
  // The page is shifted up by the offset and given a very tall rectangle, so its layout is not
  // squeezed into the panel; the clip set inside limits what is seen. A negative offset from the
  // wheel is treated as 0 here.
  ui.scope(scroll,
           Rect{{panel.min.x, panel.min.y - std::max(offset, 0.0f)},
                {panel.max.x - 6.0f, panel.max.y + 100000.0f}},
           [&](ui::Ui& page) {
             page.set_clip_rect(ui.clip_rect().intersect(panel));
             effect_page_show(page, context, state, shown, context.editable(), intents,
                              context.sample_rate);
             content = page.min_rect().height();
           });
  // The height of the content is known only after the page has been laid out, so the upper limit
  // is applied afterwards and takes effect in the next pass. Content of 900 in a panel of 300
  // allows offsets from 0 to 600.
  offset = std::clamp(offset, 0.0f, std::max(content - panel.height(), 0.0f));
  ctx.memory().insert_temp(scroll, offset);
  // Reserves the panel's own size in the parent, not the tall rectangle the page was laid out in.
  ui.allocate({panel.width(), panel.height()});
}

}  // namespace veltrane::workbench

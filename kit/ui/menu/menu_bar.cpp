#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <variant>

#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_text.hpp"

namespace veltrane::kit {
namespace {

const ui::FontId kHeadingFont{13.0f, "proportional"};

bool only_pointer_motion(const Context& context) {
  for (const ui::InputEvent& event : context.events()) {
    if (!std::holds_alternative<input::PointerMoved>(event) &&
        !std::holds_alternative<input::PointerGone>(event)) {
      return false;
    }
  }
  return true;
}

// A click of the primary pointer button (not Enter or Space on the focused
// widget, which the toolkit reports as a click too).
bool clicked_by_pointer(const Context& context, const ui::Response& response) {
  if (!response.clicked) return false;
  for (const ui::InputEvent& event : context.events()) {
    const auto* button = std::get_if<input::PointerButtonEvent>(&event);
    if (button != nullptr && !button->pressed && button->button == ui::PointerButton::Primary) {
      return true;
    }
  }
  return false;
}

bool is_enabled_in(const std::vector<MenuRowEntry>& headings, Id id) {
  return std::any_of(headings.begin(), headings.end(),
                     [id](const MenuRowEntry& h) { return h.id == id && h.enabled; });
}

void publish_complete_list(Context& context, Id bar, std::vector<MenuRowEntry> headings) {
  context.memory().insert_temp(kit_menu_complete_list_id(bar),
                               MenuCompleteList{std::move(headings)});
}

// The bar that the bar's pass keys its record by: the toolkit's bar UI.
Id bar_id_of(const Ui& ui) {
  const auto root = ui::menu_root_of(ui);
  if (root && root->kind == ui::MenuUiKind::Bar) return ui::menu_root_ui(ui).id();
  return ui.id();
}

// Paints a heading or submenu button: fill, label, and a submenu's arrow.
void paint_menu_button(Ui& ui, const ui::Response& response, std::string_view label,
                       const KitTheme& theme, bool in_menu, bool open, bool transparent) {
  if (!response.rect.intersect(ui.clip_rect()).is_valid()) return;
  ui::Painter painter = ui.painter();
  const ui::Widgets& widgets = ui.style()->visuals.widgets;
  const Color32 content = ui.ctx().enabled() ? theme.text : theme.text_muted;
  if (!in_menu && open && ui.ctx().enabled()) {
    // The selection look of an open heading.
    painter.rect(response.rect, ui::CornerRadius::same(5.0f), theme.accent_soft,
                 ui::Stroke{1.0f, theme.accent_text});
  } else if (!transparent && ((in_menu && open) || response.hovered)) {
    // Menu buttons are flat until hovered or open.
    const ui::WidgetVisuals& visuals = in_menu && open ? widgets.open : widgets.hovered;
    painter.rect(response.rect, visuals.corner_radius, visuals.weak_bg_fill, visuals.bg_stroke);
  }
  const float left = in_menu ? response.rect.min.x + 30.0f
                             : response.rect.min.x + ui.style()->spacing.button_padding.x;
  kit_paint_centered_text(painter, {left, response.rect.center().y},
                          {KitAlign::Min, KitAlign::Center}, label, kHeadingFont, content);
  if (in_menu) {
    const float cy = response.rect.center().y;
    const ui::Rect arrow{{response.rect.max.x - 22.0f, cy - 7.0f},
                         {response.rect.max.x - 8.0f, cy + 7.0f}};
    paint_kit_icon(KitIcon::ChevronRight, painter, arrow, content);
  }
}

}  // namespace

// ---- the bar's pass ----------------------------------------------------------

void kit_menu_bar_show(Ui& ui, const MenuStyleModifier& style_modifier, const ui::UiBody& content) {
  Context& context = ui.ctx();
  if (style_modifier) ui.set_style(ui::rewrite_style(*ui.style(), style_modifier));
  ui.set_min_width(ui.max_rect().width());
  const Id bar = bar_id_of(ui);
  const std::uint64_t pass = context.cumulative_pass_nr();

  // 1. A bar not drawn in the previous pass starts again.
  MenuBarNavigationState state = kit_menu_bar_navigation_state(context, bar);
  if (state.pass + 1 < pass) {
    state.headings.clear();
    state.deferred_focus_menu = Id{};
  } else {
    const Id deferred = state.deferred_focus_menu;
    state.deferred_focus_menu = Id{};
    if (deferred != Id{} && ui::is_menu_popup_open(context, kit_menu_heading_popup_id(deferred))) {
      kit_menu_focus_widget(context, state.deferred_focus_target);
    }
  }

  // 2. Did the pointer move since the bar's last pass?
  const std::optional<ui::Vec2> hover = context.pointer_position();
  const bool moved = hover && (!state.last_pointer || state.last_pointer->x != hover->x ||
                               state.last_pointer->y != hover->y);
  state.last_pointer = hover;

  // 3. Hover switch onto another heading while a menu is open.
  Id switched_from;
  Id switched_to;
  bool immediate = false;
  std::optional<Id> focused_before;
  std::optional<Id> old_submenu;
  if (moved && context.enabled() && only_pointer_motion(context)) {
    Id open_heading;
    for (const MenuRowEntry& heading : state.headings) {
      if (ui::is_menu_popup_open(context, kit_menu_heading_popup_id(heading.id))) {
        open_heading = heading.id;
        break;
      }
    }
    Id hovered;
    for (const MenuRowEntry& heading : state.headings) {
      if (!heading.enabled) continue;
      const auto previous = context.read_response(heading.id);
      if (previous && previous->hovered) {
        hovered = heading.id;
        break;
      }
    }
    if (hovered != Id{} && open_heading != Id{} && open_heading != hovered) {
      immediate = context.pass_index() + 1 < Context::kMaxPasses;
      focused_before = context.focused();
      if (immediate) {
        old_submenu = kit_menu_open_submenu_of(context, kit_menu_heading_popup_id(open_heading));
        state.pending_open = Id{};
        ui::open_menu_popup(context, kit_menu_heading_popup_id(hovered));
        kit_menu_focus_widget(context, hovered);
      }
      switched_from = open_heading;
      switched_to = hovered;
    }
  }

  // 4. and 5.
  publish_complete_list(context, bar, state.headings);
  kit_menu_bar_heading_keys(context, state);

  // 6. The headings register again while drawn.
  state.headings.clear();
  state.pass = pass;
  state.hover_target = switched_to;
  state.hover_switch = switched_to == Id{} ? MenuHoverSwitch::None
                       : immediate         ? MenuHoverSwitch::Immediate
                                           : MenuHoverSwitch::Deferred;
  kit_menu_store_bar_navigation_state(context, bar, state);

  content(ui);

  // 8. Undo or complete the switch.
  MenuBarNavigationState after = kit_menu_bar_navigation_state(context, bar);
  if (switched_to != Id{}) {
    const Id old_popup = kit_menu_heading_popup_id(switched_from);
    if (immediate && !is_enabled_in(after.headings, switched_to)) {
      ui::close_menu_popup(context, kit_menu_heading_popup_id(switched_to));
      context.surrender_focus(switched_to);
      if (is_enabled_in(after.headings, switched_from) && !ui::open_menu_popup_id(context)) {
        if (old_submenu) ui::set_open_submenu(context, old_popup, *old_submenu);
        // The old menu and its open submenus stay shown, on top.
        std::set<Id> visited;
        for (Id menu = old_popup; visited.insert(menu).second;) {
          ui::raise_menu(context, menu);
          const auto submenu = ui::open_submenu_of(context, menu);
          if (!submenu) break;
          ui::mark_submenu_shown(context, menu, *submenu);
          menu = *submenu;
        }
        ui::open_menu_popup(context, old_popup);
        if (focused_before) {
          after.deferred_focus_menu = switched_from;
          after.deferred_focus_target = *focused_before;
          kit_menu_store_bar_navigation_state(context, bar, after);
        }
        context.request_discard("menu hover target became disabled this pass");
        context.request_repaint();
      }
    } else if (!immediate && is_enabled_in(after.headings, switched_to)) {
      if (ui::is_menu_popup_open(context, old_popup)) {
        kit_menu_clear_open_submenu(context, old_popup);
        ui::open_menu_popup(context, kit_menu_heading_popup_id(switched_to));
        kit_menu_focus_widget(context, switched_to);
      }
    }
  }
  // 9.
  publish_complete_list(context, bar, std::move(after.headings));
}

// ---- the menu button ----------------------------------------------------------

KitMenuButtonOutput kit_menu_button_show_body(Ui& ui, std::string_view label,
                                              const MenuBody& body) {
  Context& context = ui.ctx();
  // 1. and 2.
  const KitTheme theme = kit_theme_for_ui(ui);
  const bool in_menu = ui::is_inside_menu(ui);
  const Ui& root_ui = ui::menu_root_ui(ui);
  const auto root = ui::menu_root_of(ui);
  Id bar_id;
  if (in_menu) {
    bar_id = kit_menu_navigation_state(context, root_ui.id()).bar_id;
  } else if (root && root->kind == ui::MenuUiKind::Bar) {
    bar_id = root_ui.id();
  }

  // 3.
  const Id button_id = ui.next_auto_id();
  const Id popup = in_menu ? kit_menu_submenu_id(button_id) : kit_menu_heading_popup_id(button_id);
  const bool was_open = in_menu ? ui::open_submenu_of(context, root_ui.id()) == popup
                                : ui::is_menu_popup_open(context, popup);

  // 4. and 5.
  const ui::Painter measure = ui.painter();
  const float text_width = kit_text_width(measure, label, kHeadingFont);
  const ui::Vec2 padding = ui.style()->spacing.button_padding;
  const float height = ui.style()->spacing.interact_size.y;
  ui::Vec2 size{text_width + 2.0f * padding.x, height};
  if (in_menu) {
    const float wanted = std::max(kMenuRowMinimumWidth, text_width + kMenuRowReserve);
    kit_menu_record_row_width(ui, wanted);
    const float available = ui.max_rect().width();
    size = {std::isfinite(available) ? std::max(wanted, available) : wanted, kMenuRowHeight};
  }
  const ui::Rect rect = ui.allocate(size);
  const auto previous = context.read_response(button_id);
  const ui::Response response = context.interact(rect, button_id, ui::Sense::focusable_click());
  if (ui::AccessNode* node = context.accessibility_node(button_id)) {
    node->role = "menu";
    node->label = std::string(label);
    node->rect = response.rect;
    node->focused = response.has_focus;
    node->disabled = !response.enabled;
  }
  bool transparent = false;
  if (!in_menu && !was_open && previous) {
    transparent = previous->has_focus && context.viewport().focused && !previous->hovered &&
                  !context.pointer_down(ui::PointerButton::Primary);
  }
  const bool submenu_open_look = in_menu && was_open;
  paint_menu_button(ui, response, label, theme, in_menu,
                    in_menu ? submenu_open_look : was_open && response.enabled, transparent);

  // 6.
  bool took_pending = false;
  if (!in_menu && !response.enabled) ui::close_menu_popup(context, popup);
  if (in_menu) {
    with_kit_menu_navigation(ui, response);
  } else if (bar_id != Id{}) {
    MenuBarNavigationState bar = kit_menu_bar_navigation_state(context, bar_id);
    bar.headings.push_back(MenuRowEntry{button_id, response.enabled});
    if (bar.pending_open == button_id) {
      took_pending = true;
      bar.pending_open = Id{};
    }
    kit_menu_store_bar_navigation_state(context, bar_id, std::move(bar));
  }

  // 7. and 8.
  const bool pointer_click = clicked_by_pointer(context, response);
  const bool activated_by_keyboard = response.clicked && !pointer_click;
  bool key_opened = false;
  const MenuFocusEnd end = kit_menu_open_key(ui, response, in_menu, key_opened);
  const bool opened_by_keyboard = (took_pending && response.enabled) || key_opened;
  if (opened_by_keyboard || (activated_by_keyboard && !was_open)) {
    kit_menu_begin_keyboard_open(context, popup, end);
  }
  kit_menu_open_by_key(ui, response, in_menu, popup, opened_by_keyboard);

  // 9.
  MenuHoverSwitch hover_switch = MenuHoverSwitch::None;
  if (bar_id != Id{} && !in_menu && response.enabled) {
    const MenuBarNavigationState bar = kit_menu_bar_navigation_state(context, bar_id);
    if (bar.hover_switch != MenuHoverSwitch::None && bar.hover_target == button_id) {
      hover_switch = bar.hover_switch;
    }
  }
  bool force_show = false;
  if (hover_switch == MenuHoverSwitch::Deferred) {
    const auto area = ui::menu_area_rect(context, popup);
    force_show = !area || !(area->width() > 0.0f) || !(area->height() > 0.0f);
  }

  // 10.
  if (in_menu && !opened_by_keyboard && !activated_by_keyboard && !pointer_click &&
      !kit_menu_pointer_moved(context) &&
      kit_menu_navigation_state(context, popup).closed_by_keyboard) {
    return {response, false};
  }

  // 11. The popup's frame content.
  const MenuBodyContext menu{button_id, popup, in_menu ? root_ui.id() : Id{}, bar_id};
  bool body_ran = false;
  const ui::UiBody frame_content = [&](Ui& menu_ui) {
    if (in_menu && (activated_by_keyboard || pointer_click ||
                    (response.hovered && context.pointer_down(ui::PointerButton::Primary)))) {
      ui::raise_menu(context, popup);
    }
    if (hover_switch == MenuHoverSwitch::Immediate && menu_ui.is_sizing_pass()) {
      context.request_discard("measure the newly hovered menu");
    }
    with_kit_scoped_theme(menu_ui, theme, [&](Ui& body_ui) {
      ui::Style style = *body_ui.style();
      apply_kit_theme_to_style(style, theme);
      body_ui.set_style(std::make_shared<const ui::Style>(std::move(style)));
      body_ui.set_min_width(kit_menu_remembered_width(context, popup));
      kit_menu_body_begin(body_ui, menu);
      body(body_ui, menu);
      kit_menu_body_end(body_ui, menu);
    });
    body_ran = true;
  };
  if (in_menu) {
    const bool shown = ui::submenu_popup(ui, response, popup, frame_content);
    // 12.
    if (shown) kit_menu_keep_submenu_open(ui, popup, activated_by_keyboard, was_open);
  } else {
    MenuHeadingPopupOptions options;
    options.close_behavior = ui::menu_config_of(ui).close_behavior;
    options.activated_by_keyboard = activated_by_keyboard;
    options.clicked = pointer_click;
    options.force_show = force_show;
    kit_menu_heading_popup(context, response, popup, options, frame_content);
    if (!ui::is_menu_popup_open(context, popup)) {
      kit_menu_heading_focus_outline(ui, response, theme, was_open);
    }
  }
  return {response, body_ran};
}

bool kit_menu_heading_popup(Context& context, const ui::Response& heading, Id popup,
                            const MenuHeadingPopupOptions& options, const ui::UiBody& content) {
  const bool activated = options.activated_by_keyboard || options.clicked;
  if (activated) {
    if (ui::is_menu_popup_open(context, popup)) {
      ui::close_menu_popup(context, popup);
    } else {
      ui::open_menu_popup(context, popup);
    }
  }
  ui::MenuPopupOptions popup_options;
  popup_options.close_behavior = options.close_behavior;
  // The click that opens the menu does not also close it.
  popup_options.ignore_clicks_this_pass = activated;
  popup_options.force_show = options.force_show;
  if (activated) ui::raise_menu(context, popup);
  return ui::menu_popup_below(context, popup, heading, popup_options, content);
}

void kit_menu_heading_focus_outline(Ui& ui, const ui::Response& heading, const KitTheme& theme,
                                    bool was_open) {
  Context& context = ui.ctx();
  if (was_open && clicked_by_pointer(context, heading)) context.surrender_focus(heading.id);
  if (!context.viewport().focused || context.focused() != heading.id || heading.hovered) return;
  const ui::Rect r{{heading.rect.min.x + 0.75f, heading.rect.min.y + 0.75f},
                   {heading.rect.max.x - 0.75f, heading.rect.max.y - 0.75f}};
  ui.painter().rect_stroke(r, ui::CornerRadius::same(5.0f), ui::Stroke{1.0f, theme.accent_text},
                           ui::StrokeKind::Inside);
}

}  // namespace veltrane::kit

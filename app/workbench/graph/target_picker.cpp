// The parameter-target picker and its choice list.
#include "app/workbench/graph/target_picker.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/graph/popup_bodies.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::workbench {
namespace {

// The list is kept between these widths whatever the popup offers, so a very narrow popup gets a
// list wider than itself.
constexpr float kChoicesMinWidth = 100.0f;
constexpr float kChoicesMaxWidth = 260.0f;
// A single-line control height and 25 points more.
constexpr float kChoiceRowHeight = 24.0f + 25.0f;

// Salting the id with the node gives each module a popup state of its own. The open test, the
// toggle and the close after a pick must all use this same id.
ui::Id picker_popup_of(synth::NodeId node) {
  return ui::popup_id("graph-parameter-picker-popup").with(node);
}

// Returns a pointer into `patch.nodes`, good only while that list is left unchanged; null when the
// patch holds no such node.
const synth::NodeSpec* find_picker_node(const synth::Patch& patch, synth::NodeId node) {
  for (const synth::NodeSpec& spec : patch.nodes) {
    if (spec.id == node) return &spec;
  }
  return nullptr;
}

}  // namespace

// Insets the clip, caps the size, then slides the popup into the room left. With a clip of 500 by
// 400 and a button from (300, 50) to (400, 70), the size is 320 by 320, x is pulled back from 300
// to 176 and y stays at 74, since it may go up to 76.
std::optional<Rect> parameter_target_popup_rect(Rect button, Rect clip) {
  const Rect available{{clip.min.x + kTargetPopupMargin, clip.min.y + kTargetPopupMargin},
                       {clip.max.x - kTargetPopupMargin, clip.max.y - kTargetPopupMargin}};
  // Written as negated comparisons so that a NaN width or height is turned away too.
  if (!(available.width() > 18.0f) || !(available.height() > 18.0f)) return std::nullopt;
  const Vec2 size{std::min(available.width(), kTargetPopupMaxSide),
                  std::min(available.height(), kTargetPopupMaxSide)};
  // `std::clamp` needs a lower bound no greater than its upper one, which is why the size was
  // first capped to the available room.
  const float x = std::clamp(button.min.x, available.min.x, available.max.x - size.x);
  const float y =
      std::clamp(button.max.y + kTargetPopupMargin, available.min.y, available.max.y - size.y);
  return Rect::from_min_size({x, y}, size);
}

// Builds an entry for every catalogued parameter, then copies out the ones the filter lets
// through. The filter answers with pointers, so `rows` has to stay alive and unchanged until the
// copying is done.
std::vector<ParameterTargetChoice> parameter_target_choices(const synth::NodeKind& kind,
                                                            std::string_view query,
                                                            const kit::Catalogue& catalogue) {
  std::vector<ParameterEntry> rows;
  for (const synth::ParameterDescriptor& descriptor : synth::parameter_catalog_for_node(kind)) {
    rows.push_back({descriptor.label.text(), descriptor});
  }
  std::vector<ParameterTargetChoice> choices;
  for (const ParameterEntry* row : target_picker_eligible(rows, {query, catalogue})) {
    choices.push_back({std::string(row->label), row->descriptor.key});
  }
  return choices;
}

std::string parameter_target_row_text(const kit::Catalogue& catalogue,
                                      const ParameterTargetChoice& choice) {
  return fmt::format("{} \u00b7 {}", kit::catalog_lookup_text(catalogue, choice.label),
                     synth::parameter_name(choice.key));
}

// The node is compared as well as the parameter, so the same parameter targeted on another module
// does not mark a row here.
bool parameter_target_row_selected(const std::optional<synth::ParameterKey>& current,
                                   synth::NodeId node, synth::ParameterId key) {
  if (!current) return false;
  return current->node == node && synth::parameter_key_kind_eq(current->parameter, key);
}

// Draws each row and handles its click in the same pass, writing the pick straight into `current`,
// which the choice list binds to the canvas state's focused target.
bool parameter_target_rail_rows_show(ui::Ui& ui, std::size_t first, std::size_t end,
                                     const std::vector<ParameterTargetChoice>& choices,
                                     synth::NodeId node,
                                     std::optional<synth::ParameterKey>& current,
                                     const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits) {
  // An empty range passes and draws nothing; a reversed one, or one past the end, is treated as a
  // programming error.
  if (first > end || end > choices.size()) base::internal_error("target rows out of range");
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  bool picked = false;
  for (std::size_t i = first; i < end; ++i) {
    const ParameterTargetChoice& choice = choices[i];
    // Read before the click is handled, so a row picked in this pass shows its selected fill from
    // the next frame on.
    const bool selected = parameter_target_row_selected(current, node, choice.key);
    // The name is built from the parameter and not from the row index, so a row keeps its identity
    // when a new query moves it up or down.
    const std::string name =
        fmt::format("graph-target-choice:{}:{}", node, synth::parameter_name(choice.key));
    const Rect rect = ui.allocate({ui.max_rect().width(), kChoiceRowHeight});
    const ui::Response response =
        ui.ctx().interact(rect, ui.id().with(name), ui::Sense::focusable_click());
    ui::Painter painter = ui.painter();
    // The fill goes in before the text, which would otherwise be covered. Selection wins over
    // hover when both hold.
    if (selected || response.hovered) {
      painter.rect_filled(rect, ui::CornerRadius::same(3.0f),
                          selected ? theme.accent_soft : theme.surface_hover);
    }
    kit::kit_paint_centered_text(painter, {rect.min.x + 6.0f, rect.center().y},
                                 {kit::KitAlign::Min, kit::KitAlign::Center},
                                 parameter_target_row_text(catalogue, choice),
                                 ui::FontId{13.0f, "proportional"}, theme.text);
    record_named_widget_owned(edits, name, response);
    if (response.clicked) {
      current = synth::ParameterKey{node, choice.key};
      ui::close_enclosing_menu(ui);
      picked = true;
    }
  }
  return picked;
}

// Runs from top to bottom: search field, count, then rows in whatever height is left. True is also
// returned when the patch lacks the node, so a caller can't take it as proof that a target was
// set.
bool parameter_target_choices_show(ui::Ui& ui, const synth::Patch& patch, GraphCanvasState& state,
                                   synth::NodeId node, Vec2 max_size, WorkbenchFrameEdits& edits) {
  const synth::NodeSpec* spec = find_picker_node(patch, node);
  if (spec == nullptr) return true;
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  // A `max_size.x` of 302 gives 260, one of 180 stays 180, and one of 60 gives 100.
  const float width = std::clamp(max_size.x, kChoicesMinWidth, kChoicesMaxWidth);
  ui.set_min_width(width);

  // The search text lives in the context's temporary memory under a per-node id: read here,
  // offered to the field, and stored again below. Each module therefore keeps its own query
  // between frames.
  const ui::Id query_id = ui::Id::make(fmt::format("graph-target-search:{}", node));
  std::string query = ui.ctx().memory().get_temp<std::string>(query_id).value_or(std::string{});
  kit::KitSearchField field{
      width,       query_id.value(),
      query,       std::string(kit::catalog_lookup_text(catalogue, "Search parameter name or ID")),
      "Clear",     std::nullopt,
      std::nullopt};
  kit::kit_search_field_show(ui, field);
  ui.ctx().memory().insert_temp(query_id, query);

  // Built after the search field has run, so the list and the count below both follow the query as
  // it stands this frame.
  const std::vector<ParameterTargetChoice> choices =
      parameter_target_choices(spec->kind, query, catalogue);
  // The counted key picks the wording that suits the number in the active language. The format
  // string is then known only at run time, hence `fmt::runtime`, and a translation may name no
  // argument other than `count`, or fmt throws.
  const std::string count_key =
      kit::catalog_counted_key(catalogue.active, "{count} eligible parameters",
                               {{"{count} eligible parameters", choices.size()}});
  const std::string count_text =
      fmt::format(fmt::runtime(std::string(kit::catalog_lookup_text(catalogue, count_key))),
                  fmt::arg("count", choices.size()));
  const Rect count_rect = ui.allocate({width, 18.0f});
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui::Painter painter = ui.painter();
  kit::kit_paint_centered_text(painter, {count_rect.min.x, count_rect.center().y},
                               {kit::KitAlign::Min, kit::KitAlign::Center}, count_text,
                               ui::FontId{12.0f, "proportional"}, theme.text_muted);
  // The count is only painted and has no interaction of its own, so a response is filled in by
  // hand to record its place under a name.
  ui::Response count_response;
  count_response.id = ui::Id::make(fmt::format("graph-target-count:{}", node));
  count_response.rect = count_rect;
  count_response.interact_rect = count_rect;
  record_named_widget_owned(edits, fmt::format("graph-target-count:{}", node), count_response);

  bool picked = false;
  // What the field and the count used, and 4 points more, comes off the height. With 302 allowed
  // and 60 used, 238 remain, a little under five rows of 49; the floor of zero covers a popup too
  // short for any.
  const float height = std::max(0.0f, max_size.y - (ui.min_rect().height() + 4.0f));
  // The row height given here must equal what each row allocates, or the range handed to the
  // callback would drift from the rows on screen.
  ui::scroll_rows(ui, fmt::format("graph-target-choices{}", node), {width, height},
                  kChoiceRowHeight, choices.size(),
                  [&](ui::Ui& rows, std::size_t first, std::size_t end) {
                    picked |= parameter_target_rail_rows_show(
                        rows, first, end, choices, node, state.focused_target, catalogue, edits);
                  });
  return picked;
}

// Handles the button first and the popup second, so a click that opens the popup can show it in
// the same frame.
void parameter_target_picker_show(ui::Ui& ui, const synth::Patch& patch, GraphCanvasState& state,
                                  synth::NodeId node, Rect band, Rect clip, bool view_only,
                                  WorkbenchFrameEdits& edits) {
  // A band scrolled out of the canvas leaves no area, and then neither the button nor its popup is
  // drawn.
  const Rect button = band.intersect(clip);
  if (!(button.width() > 0.0f) || !(button.height() > 0.0f)) return;
  ui::Context& context = ui.ctx();
  const ui::Id popup = picker_popup_of(node);
  // Sampled before the click is handled, so the fill and the toggle below both work from the state
  // the user clicked on.
  const bool open = ui::is_menu_popup_open(context, popup);
  // The disabled state must wrap this one interaction and be ended straight after, or later
  // widgets in the context would be disabled too.
  context.begin_disabled(view_only);
  const ui::Response response = context.interact(
      button, ui::Id::make("graph-parameter-picker").with(node), ui::Sense::click_only());
  context.end_disabled();
  record_named_widget_owned(edits, fmt::format("graph-target-picker:{}", node), response);

  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui::Painter painter = ui.painter();
  painter.set_clip_rect(button);
  if (open) {
    painter.rect_filled(button, ui::CornerRadius::same(3.0f), theme.accent_soft);
  } else if (response.hovered) {
    painter.rect_filled(button, ui::CornerRadius::same(3.0f), theme.surface_hover);
  }
  const float centre = button.center().y;
  const kit::Catalogue catalogue = workbench_catalogue(context);
  // A second painter with a tighter clip cuts a long label 20 points before the right edge, clear
  // of the arrow, which starts at 12.
  ui::Painter text_painter = painter;
  text_painter.set_clip_rect(Rect{button.min, {button.max.x - 20.0f, button.max.y}});
  // The text grows with the zoom but never shrinks below 12 points: zoom 1.5 gives 18, zoom 0.5
  // still gives 12.
  kit::kit_paint_centered_text(
      text_painter, {button.min.x + 4.0f, centre}, {kit::KitAlign::Min, kit::KitAlign::Center},
      workbench::interface_text(catalogue.active, "graph.parameter_target"),
      ui::FontId{std::max(12.0f * state.zoom, 12.0f), "proportional"}, theme.text);
  painter.line({{button.max.x - 12.0f, centre - 1.5f},
                {button.max.x - 9.0f, centre + 1.5f},
                {button.max.x - 6.0f, centre - 1.5f}},
               {1.25f, theme.text});

  if (response.clicked && !view_only) {
    if (open) {
      ui::close_menu_popup(context, popup);
    } else {
      ui::open_menu_popup(context, popup);
    }
  }
  const std::optional<Rect> placed = parameter_target_popup_rect(button, clip);
  if (!placed) return;
  // The popup hangs from its anchor, so the button's response is copied and given an empty
  // rectangle at the computed corner. The popup then lands there and not directly under the
  // button.
  ui::Response anchor = response;
  anchor.rect = Rect::from_min_size({placed->min.x, placed->min.y}, {0.0f, 0.0f});
  ui::MenuPopupOptions options;
  options.close_behavior = ui::PopupCloseBehavior::CloseOnClickOutside;
  // The opening click lies outside the popup; unless it is ignored in this pass, the
  // close-on-outside rule would shut the popup at once.
  options.ignore_clicks_this_pass = response.clicked;
  bool picked = false;
  ui::menu_popup_below(context, popup, anchor, options, [&](ui::Ui& inner) {
    picked = parameter_target_picker_body(inner, {placed->width(), placed->height()}, *placed,
                                          patch, state, node, edits);
  });
  // The rows sit in a scroll area of their own, so close the picker by id.
  if (picked) ui::close_menu_popup(context, popup);
}

}  // namespace veltrane::workbench

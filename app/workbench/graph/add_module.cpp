// The add-module palette, its popup and openers, and port help.
#include "app/workbench/graph/add_module.hpp"

#include <algorithm>
#include <limits>

#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/controls/palette_row.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::workbench {
namespace {

// The style of last resort, for an entry with neither a known kind nor one of the labels that
// module_row_style looks for.
constexpr ModuleRowStyle kOtherModuleStyle{kit::KitIcon::Cable, {0x94, 0xA3, 0xB8, 255}};
constexpr ModuleRowStyle kMissingOutputStyle{kit::KitIcon::Speaker, {0xFB, 0x92, 0x3C, 255}};

// The application catalogue's key of why the entry `label` cannot be added.
std::string_view unavailable_reason_key(std::string_view label) {
  // The comparison is exact and on the English label, so callers pass the entry's own label and
  // not its translation. A label that is renamed elsewhere but not here falls through to the
  // general reason.
  if (label == "Granular" || label == "Sample player") return "graph.need_sample";
  if (label == "Wavetable") return "graph.need_wavetable";
  if (label == "Spectral morph") return "graph.need_spectrum";
  if (label == "Stereo output") return "graph.output_exists";
  return "graph.unavailable";
}

// An entry without a module has no tag to read, so it gets the marker number that
// add_module_palette_rows tests for.
std::uint8_t template_kind_number(const sound::ModuleTemplate& module) {
  return module ? static_cast<std::uint8_t>(module->tag()) : kUnavailableModuleKind;
}

// Room for the drop-down arrow after the button's text: no-break spaces,
// since a row's trailing plain spaces take no width.
constexpr std::string_view kArrowRoom = "\u00a0\u00a0\u00a0\u00a0";

// Needs the button's response, so it runs after the button has been laid out. The triangle is 8
// wide and 5 high with its tip down, and its right corner touches the inner edge of the button's
// padding. kArrowRoom keeps the text clear of it.
void paint_down_triangle(ui::Ui& ui, const ui::Response& button) {
  const float x = button.rect.max.x - ui.style()->spacing.button_padding.x - 4.0f;
  const float y = button.rect.center().y;
  const ui::Style& style = *ui.style();
  // Disabled is tested before hovered, so a disabled button keeps the muted colour under the
  // pointer.
  const ui::WidgetVisuals& visuals = !button.enabled  ? style.visuals.widgets.noninteractive
                                     : button.hovered ? style.visuals.widgets.hovered
                                                      : style.visuals.widgets.inactive;
  ui.painter().convex_polygon({{x - 4.0f, y - 2.0f}, {x + 4.0f, y - 2.0f}, {x, y + 3.0f}},
                              visuals.fg_stroke.color, {});
}

}  // namespace

// The kind decides whenever it has a row; the label counts only for entries that have none.
ModuleRowStyle module_row_style(std::uint8_t kind, std::string_view english_label) {
  using T = synth::NodeKindTag;
  // An entry that waits for an asset wears the style of the kind it adds.
  const auto style_of = [](T tag) {
    // The pointer is used without a null test, which holds because the tags passed here are real
    // kinds and each kind has a row.
    return module_kind_row(static_cast<std::uint8_t>(tag))->palette;
  };
  if (const ModuleKindRow* row = module_kind_row(kind)) return row->palette;
  if (english_label == "Granular" || english_label == "Sample player")
    return style_of(T::SamplePlayer);
  if (english_label == "Wavetable" || english_label == "Spectral morph")
    return style_of(T::Wavetable);
  if (english_label == "Stereo output") return kMissingOutputStyle;
  return kOtherModuleStyle;
}

std::vector<AddModulePaletteRow> add_module_palette_rows(
    const std::vector<sound::ModuleTemplateEntry>& entries, const kit::Catalogue& catalogue,
    std::string_view prefix) {
  std::vector<AddModulePaletteRow> rows;
  rows.reserve(entries.size());
  for (const sound::ModuleTemplateEntry& entry : entries) {
    AddModulePaletteRow row;
    const std::uint8_t kind = template_kind_number(entry.module);
    // Only the shown text is translated. The style, the reason and the name work from entry.label
    // or the kind, so they do not change with the language.
    row.text = localize_bank_choice_label(catalogue, entry.label);
    row.style = module_row_style(kind, entry.label);
    // An entry that cannot be added stays in the list, disabled, with the reason both after its
    // text and as its hover text. All such entries share one kind number, so the name is built
    // from the label to tell them apart.
    if (kind == kUnavailableModuleKind) {
      const std::string reason{
          workbench::interface_text(catalogue.active, unavailable_reason_key(entry.label))};
      row.text += " \u00b7 ";
      row.text += reason;
      row.enabled = false;
      row.hover_text = reason;
      row.name = std::string(prefix) + ":unavailable:" + entry.label;
    } else {
      row.name = std::string(prefix) + ":" + module_kind_search_label(kind);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Takes one above the highest id in use and does not fill gaps: ids 0, 2 and 5 give 6, and an
// empty patch gives 0. The sum is held in 64 bits so that the limit test sees it before the
// narrowing cast.
std::optional<synth::NodeId> next_graph_node_identity(const synth::Patch& patch) {
  std::uint64_t highest = 0;
  for (const synth::NodeSpec& node : patch.nodes)
    highest = std::max<std::uint64_t>(highest, node.id);
  const std::uint64_t next = patch.nodes.empty() ? 0 : highest + 1;
  if (next > std::numeric_limits<synth::NodeId>::max()) return std::nullopt;
  return static_cast<synth::NodeId>(next);
}

// Both refusals come before anything is written, so a false result leaves the canvas state and the
// edits untouched. On success the patch itself is still unchanged: the new node exists only as a
// queued edit.
bool pick_graph_module(const synth::Patch& patch, GraphCanvasState& state,
                       const sound::ModuleTemplateEntry& entry, std::optional<Vec2> requested,
                       WorkbenchFrameEdits& edits) {
  if (!entry.module) return false;
  const std::optional<synth::NodeId> identity = next_graph_node_identity(patch);
  if (!identity) return false;
  const Vec2 position = choose_new_module_position(patch, state, *entry.module, requested);
  // The focus request names a node that is not in the patch yet. It has to carry the same id as
  // the AddNode edit below, or the canvas could not match the two.
  state.pending_module_focus = PendingModuleFocus{*identity, position};
  sound::DesignEdit edit{
      sound::DesignEdit::AddNode{sound::default_node(*identity, *entry.module, patch)}};
  queue_labelled_workbench_edit(edits, "Add graph module", std::move(edit));
  return true;
}

namespace {

constexpr float kPaletteRowHeight = 26.0f;
constexpr float kPaletteRowGap = 2.0f;

// rows[i] and entries[i] describe the same module, so the two lists must have equal length and
// order. The range first..end, end excluded, comes from the scroll region.
void add_module_rows_show(ui::Ui& ui, const std::vector<AddModulePaletteRow>& rows,
                          const std::vector<sound::ModuleTemplateEntry>& entries, std::size_t first,
                          std::size_t end, const AddModulePaletteInputs& inputs) {
  // The shared style is constant, so a copy is changed and installed. Its gap has to equal the one
  // given to scroll_rows, or the rows would drift from the places the region computed for them.
  ui::Style style = *ui.style();
  style.spacing.item_spacing.y = kPaletteRowGap;
  ui.set_style(std::make_shared<const ui::Style>(style));
  for (std::size_t i = first; i < end; ++i) {
    const AddModulePaletteRow& row = rows[i];
    // A view into the row's own string, valid as long as the rows are.
    std::optional<std::string_view> hover;
    if (row.hover_text) hover = *row.hover_text;
    // The id comes from the row's name and not its index, so it stays with the entry when the list
    // scrolls or changes. Each push needs its pop.
    ui.ctx().push_id(ui::Id::make(row.name));
    const ui::Response response = kit::kit_palette_row_show(ui, row.style.icon, row.style.color,
                                                            row.text, row.enabled, hover);
    ui.ctx().pop_id();
    record_named_widget_owned(inputs.edits, row.name, response);
    if (response.clicked && row.enabled) {
      // An exhausted identity adds nothing, but the pick still closes the popup.
      pick_graph_module(inputs.patch, inputs.state, entries[i], inputs.requested, inputs.edits);
      ui::close_enclosing_menu(ui);
    }
  }
}

// The palette in a scroll region as wide as the popup and at most 360 high.
void add_module_palette_region(ui::Ui& ui, std::string_view prefix,
                               const AddModulePaletteInputs& inputs) {
  // Entries and rows are rebuilt on each call from the current patch, so an entry's availability
  // follows the patch. Both live in this function and the callback refers to them, so they must
  // outlast the scroll region's use of it.
  const std::vector<sound::ModuleTemplateEntry> entries = sound::module_templates(inputs.patch);
  const std::vector<AddModulePaletteRow> rows =
      add_module_palette_rows(entries, inputs.catalogue, prefix);
  ui.set_min_width(kAddModulePopupWidth);
  const std::vector<float> heights(rows.size(), kPaletteRowHeight);
  // Counts one gap per row, including the last. One row makes 28 and is raised to 64; ten rows
  // make 280 and fit as they are; longer lists stop at the maximum and scroll.
  const float content = static_cast<float>(rows.size()) * (kPaletteRowHeight + kPaletteRowGap);
  const float height = std::clamp(content, 64.0f, kAddModulePopupMaxHeight);
  ui::scroll_rows(ui, std::string(prefix) + "-palette", {kAddModulePopupWidth, height}, heights,
                  kPaletteRowGap, [&](ui::Ui& inner, std::size_t first, std::size_t end) {
                    add_module_rows_show(inner, rows, entries, first, end, inputs);
                  });
}

}  // namespace

// Shows the button, and its popup while open, then draws the arrow and records the button by name.
// The palette's prefix differs from that of the context entry, which keeps the row names of the
// two openers apart.
ui::Response add_module_toolbar_button(ui::Ui& ui, bool enabled,
                                       const AddModulePaletteInputs& inputs) {
  const std::string label{workbench::interface_text(inputs.catalogue.active, "graph.add")};
  ui.ctx().push_id(ui::Id::make("add-module-arrow"));
  ui.ctx().begin_disabled(!enabled);
  const ui::Response response = kit::kit_menu_button_show(
      ui, label + std::string(kArrowRoom), [&](ui::Ui& menu, const kit::MenuBodyContext&) {
        add_module_palette_region(menu, "graph-add", inputs);
      });
  ui.ctx().end_disabled();
  ui.ctx().pop_id();
  // Drawn after the disabled scope has ended; the arrow takes its disabled look from the response
  // instead.
  paint_down_triangle(ui, response);
  record_named_widget(inputs.edits, "graph-palette", response);
  return response;
}

// Offers the same palette from the context menu, without arrow room or triangle.
ui::Response add_module_context_entry(ui::Ui& ui, bool enabled,
                                      const AddModulePaletteInputs& inputs) {
  const std::string label{workbench::interface_text(inputs.catalogue.active, "graph.add")};
  ui.ctx().begin_disabled(!enabled);
  const ui::Response response =
      kit::kit_menu_button_show(ui, label, [&](ui::Ui& menu, const kit::MenuBodyContext&) {
        add_module_palette_region(menu, "graph-context-add", inputs);
      });
  ui.ctx().end_disabled();
  record_named_widget(inputs.edits, "graph-context-add", response);
  return response;
}

// Draws the help straight onto a layer of its own rather than through a widget, so it takes no
// space in the layout. The first tests decide whether it may appear at all.
void port_help_show(ui::Ui& ui, const ui::Response& response, const std::string& text) {
  ui::Context& context = ui.ctx();
  if (!response.hovered) return;
  const std::optional<Vec2> pointer = context.pointer_position();
  if (!pointer) return;
  const std::optional<ui::LayerId> over = ui::layer_at(context, *pointer);
  // While a popup is open and a foreground layer lies under the pointer, the help stays hidden, so
  // it does not cover the popup.
  if (over && over->order == ui::Order::Foreground && ui::any_popup_open(context)) return;
  // With a menu open, the help appears only if the layer under the pointer has the same order as
  // this ui's own.
  if (ui::open_menu_popup_id(context) && over && over->order != ui.layer().order) return;

  // The text is part of the layer's id, so a change of text gives a different layer.
  const ui::LayerId layer{ui::Order::Foreground, response.id.with("port-help").with(text)};
  const ui::Style& style = *ui.style();
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // The clip is the whole screen and not the ui's own, so the help may reach beyond the canvas.
  ui::Painter painter(context.graphics(), layer, context.screen_rect());
  const ui::FontId font{13.0f, "proportional"};
  // The text is measured unwrapped first, because the placement below needs the final size.
  const kit::GalleyRef galley = kit::kit_text_galley_nowrap(painter, text, font);
  const Vec2 text_size = galley->size;
  const ui::Margin margin = style.spacing.menu_margin;
  const Vec2 size{text_size.x + margin.left + margin.right,
                  text_size.y + margin.top + margin.bottom};
  const Rect screen = context.screen_rect();
  constexpr float kGap = 4.0f;
  float x = pointer->x + kGap;
  float y = pointer->y + kGap;
  // Flips the box to the other side of the pointer when it would cross the edge. With the pointer
  // at x 790 on a screen 800 wide, a box 100 wide would end at 894, so it starts at 686.
  if (x + size.x > screen.max.x) x = pointer->x - kGap - size.x;
  if (y + size.y > screen.max.y) y = pointer->y - kGap - size.y;
  // The outer max wins, so a box larger than the screen keeps its left and top edges in view and
  // runs off the far side.
  x = std::max(screen.min.x, std::min(x, screen.max.x - size.x));
  y = std::max(screen.min.y, std::min(y, screen.max.y - size.y));
  const Rect frame = Rect::from_min_size({x, y}, size);
  // Fill, border and text go in this order, since each is painted over the one before.
  painter.rect_filled(frame, style.visuals.menu_corner_radius, style.visuals.window_fill);
  painter.closed_path(
      {frame.min, {frame.max.x, frame.min.y}, frame.max, {frame.min.x, frame.max.y}},
      {1.0f, theme.border});
  kit::kit_paint_text_galley(painter, {x + margin.left, y + margin.top}, galley, theme.text);
}

}  // namespace veltrane::workbench

/*
 * Draws four groups of paired precise and original choices as menu rows and turns a click on the
 * unselected one into a single design edit. The edit is left in the context's result for the
 * caller to apply; the context's current values are read but not changed here. The submenu button
 * opens the menu, which fixes its width and then draws the rows. That width is remembered between
 * frames, because the labels are measured after the rows have been laid out.
 */
#include "app/workbench/panels/inspector/signal_path_menu.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::workbench {
namespace {

// The value is both what the context's byte is compared with for the check mark and what edit_of
// receives: 1 for precise, 0 for original.
struct Row {
  std::string_view label;
  std::uint8_t value;
  std::string_view tooltip;
};

enum class Group : std::uint8_t { Signal, Mapping, Target, Parameter };

// An empty header draws no heading. The prefix is completed with "precise" or "original" to form a
// row's recorded name, for example "mapping-path:precise".
struct GroupRows {
  Group group;
  std::string_view header;
  std::string_view prefix;
  std::array<Row, 2> rows;
};

constexpr std::array<GroupRows, 4> kGroups{{
    {Group::Signal,
     {},
     "signal-path:",
     {{{"Precise", 1,
        "Retains precise tuning and control signals through graph routing and histories. Audio "
        "processors keep their documented sample boundaries."},
       {"Original", 0, "Preserves the graph arithmetic of older saved sounds."}}}},
    {Group::Mapping,
     "Macros and routing",
     "mapping-path:",
     {{{"Precise mapping", 1,
        "Retains finer macro values, depths and cable mappings. Enables the precise signal and "
        "parameter paths. Existing module value storage stays selected separately."},
       {"Original mapping", 0,
        "Preserves the source and mapping resolution of older sounds. Finer mappings round to "
        "that resolution; Undo restores the preceding sound."}}}},
    {Group::Target,
     "Stored controls",
     "target-path:",
     {{{"Precise values", 1,
        "Keep finer parameter edits in saved sounds and automation. Enables the precise signal, "
        "parameter and control paths."},
       {"Original values", 0,
        "Use the stored resolution of older sounds. Existing finer values round to this "
        "resolution; Undo restores the preceding sound."}}}},
    {Group::Parameter,
     "Parameters",
     "parameter-path:",
     {{{"Precise parameters", 1,
        "Retains small smoothing and modulation values at native precise parameter inputs. "
        "Selects the precise signal path; processors keep their documented control boundaries."},
       {"Original parameters", 0,
        "Preserves the effective parameter arithmetic of older saved sounds while keeping the "
        "selected signal path."}}}},
}};

// The groups are matched by enumerator, so the display order of kGroups can change without
// affecting which setting a group reads.
std::uint8_t current_of(const SignalPathMenuContext& context, Group group) {
  switch (group) {
    case Group::Signal:
      return context.signal;
    case Group::Mapping:
      return context.mapping;
    case Group::Target:
      return context.target;
    case Group::Parameter:
      return context.parameter;
  }
  return 0;
}

// Only the lowest bit decides, so 1 selects the precise path and 0 the original one.
sound::DesignEdit edit_of(Group group, std::uint8_t value) {
  const bool precise = (value & 1u) != 0;
  switch (group) {
    case Group::Signal:
      return {sound::SignalPrecisionSelection{precise}};
    case Group::Mapping:
      return {sound::MappingPrecisionSelection{precise}};
    case Group::Target:
      return {sound::TargetPrecisionSelection{precise}};
    case Group::Parameter:
      return {sound::ParameterPrecisionSelection{precise}};
  }
  return {sound::SignalPrecisionSelection{precise}};
}

void header_label(ui::Ui& ui, std::string_view text) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // The space is claimed before the sizing pass leaves, so the menu's measured height includes the
  // heading even though nothing is painted then.
  const ui::Rect rect = ui.allocate({ui.max_rect().width(), 22.0f});
  if (ui.is_sizing_pass()) return;
  ui::Painter painter = ui.painter();
  kit::kit_paint_centered_text(painter, {rect.min.x + 12.0f, rect.center().y},
                               {kit::KitAlign::Min, kit::KitAlign::Center}, text,
                               ui::FontId{11.0f, "proportional"}, theme.text_muted);
}

void separator(ui::Ui& ui) {
  const ui::Rect rect = ui.allocate({ui.max_rect().width(), 7.0f});
  if (ui.is_sizing_pass()) return;
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui.painter().line_segment({rect.min.x + 6.0f, rect.center().y},
                            {rect.max.x - 6.0f, rect.center().y}, {1.0f, theme.border});
}

// The width a row needs for its label: the label's start and the row's
// reserve for the check mark and the arrow.
float row_width(const ui::Ui& ui, std::string_view label) {
  return 30.0f + kit::kit_text_width(ui.painter(), label, ui::FontId{13.0f, "proportional"}) +
         kit::kMenuRowReserve;
}

}  // namespace

void draw_signal_path_precision(ui::Ui& ui, SignalPathMenuContext& context) {
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    const GroupRows& group = kGroups[g];
    if (!group.header.empty()) header_label(ui, group.header);
    const std::uint8_t current = current_of(context, group.group);
    for (const Row& row : group.rows) {
      kit::MenuRow item = kit::kit_menu_row_new(std::string(row.label));
      item.enabled = context.editable;
      // The check mark follows the value held on entry. A byte other than 0 or 1 would leave both
      // rows of the group unchecked.
      item.check_mark = current == row.value;
      const ui::Response response = kit::kit_menu_item_paint(std::move(item), ui);
      record_named_widget_owned(
          context.edits, std::string(group.prefix) + (row.value != 0 ? "precise" : "original"),
          response);
      kit::detail::hover_text_show(ui.ctx(), response, row.tooltip, true);
      // Recording and hover help come before this test, so rows of a menu that cannot be edited
      // are still recorded and explained.
      if (!context.editable || !response.enabled || !response.clicked) continue;
      // Clicking the choice already in force closes the menu and leaves the result as it was, so
      // no empty edit arises.
      if (current != row.value) context.result = edit_of(group.group, row.value);
      ui::close_enclosing_menu(ui);
    }
    // Separators go between groups and not after the last, which makes three for the four groups.
    if (g + 1 < kGroups.size()) separator(ui);
  }
}

void show_signal_path_menu(ui::Ui& ui, SignalPathMenuContext& context) {
  ui::Context& gui = ui.ctx();
  const ui::Id key = ui.id().with("vevud-menu-navigation").with("row-width");
  // This is the width measured in an earlier frame; the first time there is none and the minimum
  // stands in.
  const float stored = gui.memory().get_temp<float>(key).value_or(kSignalPathRowMinimumWidth);
  ui.set_min_width(std::max(stored, kSignalPathRowMinimumWidth));
  draw_signal_path_precision(ui, context);
  // Measuring starts from the minimum and not from the stored width, so the menu can also become
  // narrower when the labels do.
  float widest = kSignalPathRowMinimumWidth;
  for (const GroupRows& group : kGroups) {
    for (const Row& row : group.rows) widest = std::max(widest, row_width(ui, row.label));
  }
  widest = std::ceil(widest);
  // The tolerance ends the cycle of measuring and repainting. A widest row of 212.3 is rounded up
  // to 213 and stored with a repaint request; the next frame finds 213 again and asks for nothing
  // more.
  if (std::fabs(widest - stored) > 0.5f) {
    gui.memory().insert_temp(key, widest);
    gui.request_repaint();
  }
}

// The returned response belongs to the button that opens the submenu. A pick inside it reaches the
// caller through the context's result.
ui::Response signal_path_submenu(ui::Ui& ui, SignalPathMenuContext& context) {
  const ui::Response response =
      kit::kit_menu_button_show_body(
          ui, workbench_text(workbench_catalogue(ui.ctx()), "Signal path"),
          [&](ui::Ui& menu, const kit::MenuBodyContext&) { show_signal_path_menu(menu, context); })
          .response;
  record_named_widget(context.edits, "signal-path", response);
  return response;
}

}  // namespace veltrane::workbench

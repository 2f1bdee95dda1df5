// The control target list: a query and scope chips over a virtual list of
// check box rows, shared by the exposure panel and the import dialog, and
// the import dialog's automation section built on it.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "app/workbench/hosted/hosted_panels.hpp"
#include "app/workbench/hosted/hosted_support.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "core/synth_host/host_state/target_debug.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::workbench {
namespace {

using namespace hosted_detail;

// control_list_show uses this both for the heights it gives scroll_rows and for placing the rows
// by hand; the two must agree or rows drift from their scroll positions.
constexpr float kControlRowHeight = 48.0f;
// Height of the strip that holds the check box and texts, centred in the taller row.
constexpr float kControlRowBoxHeight = 24.0f;

bool hosted_row_passes_scope(const ExposureRow& row, ControlScope scope, SelectedModule module) {
  switch (scope) {
    case ControlScope::All:
      return true;
    case ControlScope::SelectedModule: {
      const auto* parameter = std::get_if<Target::Parameter>(&row.target.kind);
      // Without a selected module no row passes, and targets that are not module parameters never
      // do.
      return parameter != nullptr && module && parameter->key.node == *module;
    }
    case ControlScope::Global:
      return std::holds_alternative<Target::Global>(row.target.kind);
    case ControlScope::Effects:
      return std::holds_alternative<Target::OutputEffect>(row.target.kind);
    case ControlScope::Macros:
      return std::holds_alternative<Target::Macro>(row.target.kind);
  }
  // Reached only by a value outside the enumeration, which then matches nothing.
  return false;
}

}  // namespace

// The English text doubles as the key that control_search_row_show looks up in the catalogue, so a
// changed label needs its catalogue entry changed as well.
std::string_view control_scope_label(ControlScope scope) noexcept {
  switch (scope) {
    case ControlScope::All:
      return "All";
    case ControlScope::SelectedModule:
      return "Selected module";
    case ControlScope::Global:
      return "Global";
    case ControlScope::Effects:
      return "Effects";
    case ControlScope::Macros:
      return "Macros";
  }
  return "All";
}

// Fixed, untranslated names used in the recorded widget names, such as
// "host-import-filter:module". They stay the same whatever the language, so anything that finds a
// chip by name depends on them.
std::string_view control_scope_slug(ControlScope scope) noexcept {
  switch (scope) {
    case ControlScope::All:
      return "all";
    case ControlScope::SelectedModule:
      return "module";
    case ControlScope::Global:
      return "global";
    case ControlScope::Effects:
      return "effects";
    case ControlScope::Macros:
      return "macros";
  }
  return "all";
}

// Returns positions in `rows`, in ascending order, so the result is valid only for the same,
// unchanged rows. The scope and the query must both pass; an empty query lets through whatever the
// scope allows.
std::vector<std::size_t> control_list_matches(const ControlSearch& search,
                                              std::span<const ExposureRow> rows,
                                              SelectedModule module) {
  const std::string query = lower_case_text(search.query);
  std::vector<std::size_t> passing;
  std::string debug;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ExposureRow& row = rows[i];
    if (!hosted_row_passes_scope(row, search.scope, module)) continue;
    if (!query.empty()) {
      // The label is tried first, and the target's debug text is written only when the label
      // misses. That second text is what lets a search find a control by its module ID. Both sides
      // are lowered, so case does not matter.
      if (lower_case_text(row.label).find(query) == std::string::npos) {
        // The buffer is shared by all rows and the writer appends to it, so without the clear a
        // row could match on the text of an earlier one.
        debug.clear();
        synth_host::write_target_debug_text(row.target, debug);
        if (lower_case_text(debug).find(query) == std::string::npos) continue;
      }
    }
    passing.push_back(i);
  }
  return passing;
}

std::string exposure_row_status_text(const kit::Catalogue& catalogue, const ExposureRow& row) {
  // An exposed slot is reported first, even if the row also has a reserved one. Slots count from
  // zero but are shown from one: slot 0 reads as Control 1.
  if (row.exposed_slot) {
    return hosted_format(catalogue, "Exposed · Control {slot}", "slot",
                         fmt::format("{}", *row.exposed_slot + 1u));
  }
  if (row.reserved_slot) {
    return hosted_format(catalogue, "Hidden · reserved Control {slot}", "slot",
                         fmt::format("{}", *row.reserved_slot + 1u));
  }
  return std::string(hosted_text(catalogue, "Private · no parameter ID"));
}

float control_list_height(float requested, float available) noexcept {
  // The request is raised to at least 96, then cut to the available room, but never below 48, even
  // when less room is left. A request of 50 with 300 available gives 96; 200 with 120 available
  // gives 120; with 10 available the result is 48.
  return std::max(std::min(available, std::max(requested, 96.0f)), 48.0f);
}

NewParameterIds count_new_parameter_ids(std::span<const ExposureRow> rows, std::uint64_t available,
                                        const TargetSet& selection) {
  NewParameterIds count;
  for (const ExposureRow& row : rows) {
    // A target with a reserved slot gets that slot back, so selecting it uses up no new ID.
    if (!row.reserved_slot && selection.count(row.target) != 0) ++count.required;
  }
  // Two separate limits: new IDs against the free ones, and the whole selection against the host's
  // slot total. Four selected rows without a reserved slot and three free IDs are over the limit,
  // however small the selection is otherwise.
  count.over_limit = count.required > available || selection.size() > kHostParameterSlots;
  return count;
}

// Walks the rows and not the set, so the targets come out in row order and a selected target that
// no longer has a row is left out.
std::vector<Target> selected_row_targets(std::span<const ExposureRow> rows,
                                         const TargetSet& selection) {
  std::vector<Target> targets;
  for (const ExposureRow& row : rows) {
    if (selection.count(row.target) != 0) targets.push_back(row.target);
  }
  return targets;
}

void control_search_row_show(ui::Ui& ui, ControlSearch& search, SelectedModule module,
                             std::string_view prefix, WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = hosted_catalogue(ui.ctx());
  const float width = std::max(ui.max_rect().width(), 1.0f);
  const ui::Response field =
      hosted_text_field(ui, width, ui::Id::make(prefix).with("search").value(), search.query,
                        hosted_text(catalogue, "Find a control or module ID"));
  record_named_widget_owned(edits, fmt::format("{}-search", prefix), field);
  // The chips in order, as many on a row as fit the width (at least one), so
  // every chip stays reachable in a narrow column.
  const float gap = ui.style()->spacing.item_spacing.x;
  std::size_t next = 0;
  while (next < kControlScopes.size()) {
    // A row starts with one chip whatever its width, which also guarantees that the outer loop
    // moves on.
    std::size_t end = next + 1;
    float used =
        hosted_button_width(ui, hosted_text(catalogue, control_scope_label(kControlScopes[next])));
    while (end < kControlScopes.size()) {
      const float chip =
          hosted_button_width(ui, hosted_text(catalogue, control_scope_label(kControlScopes[end])));
      // With a width of 200 and a gap of 8, chips of 60, 100 and 60 break after the second: 60 + 8
      // + 100 is 168, and the third would bring it to 236.
      if (used + gap + chip > width) break;
      used += gap + chip;
      ++end;
    }
    ui.scope([&](ui::Ui& chips) {
      chips.set_horizontal(true);
      for (std::size_t i = next; i < end; ++i) {
        const ControlScope scope = kControlScopes[i];
        // Only the chip is disabled without a selected module. A scope chosen earlier stays in
        // force, and the list is then empty until a module is selected or another chip is clicked.
        const bool usable = scope != ControlScope::SelectedModule || module.has_value();
        const ui::Response chip =
            hosted_button(chips, hosted_text(catalogue, control_scope_label(scope)), usable,
                          kit::ButtonVariant::Ghost, search.scope == scope);
        record_named_widget_owned(
            edits, fmt::format("{}-filter:{}", prefix, control_scope_slug(scope)), chip);
        // Takes effect at once, so a list drawn after this row with the same search is already
        // filtered by the new scope.
        if (chip.clicked) search.scope = scope;
      }
    });
    next = end;
  }
}

// Edits `selection` in place and returns whether a check box changed it during this call. Targets
// hidden by the search keep their state, since only drawn rows are touched.
bool control_list_show(ui::Ui& ui, const ControlSearch& search, TargetSet& selection,
                       std::span<const ExposureRow> rows, SelectedModule module,
                       std::string_view prefix, float requested_max_height,
                       WorkbenchFrameEdits& edits) {
  ui::Context& context = ui.ctx();
  const kit::Catalogue catalogue = hosted_catalogue(context);
  const std::vector<std::size_t> passing = control_list_matches(search, rows, module);
  hosted_label(ui, hosted_format(catalogue, "{count} matching controls", "count",
                                 fmt::format("{}", passing.size())));
  const float gap = ui.style()->spacing.item_spacing.y;
  // Room from where the next widget would start down to the bottom of the area. The inner maximum
  // covers an area whose used part does not yet reach its own top.
  const float left = ui.max_rect().max.y - std::max(ui.min_rect().max.y + gap, ui.max_rect().min.y);
  const float max_height = control_list_height(requested_max_height, std::max(left, 0.0f));

  // The last row has no gap after it: three rows with a gap of 4 need 3 * 52 - 4 = 152.
  const float content =
      passing.empty() ? 0.0f : static_cast<float>(passing.size()) * (kControlRowHeight + gap) - gap;
  const float width = std::max(ui.max_rect().width(), 1.0f);
  const std::vector<float> heights(passing.size(), kControlRowHeight);
  bool changed = false;
  const std::string salt = fmt::format("{}-targets", prefix);
  const bool enabled = context.enabled();
  // The view is as tall as its rows when they fit and otherwise scrolls at max_height. The minimum
  // of 1 keeps its size positive when nothing matches.
  const ui::ScrollOutput output = ui::scroll_rows(
      ui, salt, {width, std::max(std::min(max_height, content), 1.0f)}, heights, gap,
      [&](ui::Ui& list, std::size_t first, std::size_t end) {
        const ui::Vec2 origin = list.max_rect().min;
        std::string row_id;
        for (std::size_t i = first; i < end; ++i) {
          const ExposureRow& row = rows[passing[i]];
          // The id comes from the target and not from the row's position, so a check box keeps its
          // identity while the search changes which rows are shown around it.
          row_id.assign(prefix);
          row_id.append("-target:");
          synth_host::write_target_debug_text(row.target, row_id);
          // Positions count from `first`, because the list's origin is the top of the first row
          // drawn, not of the whole list.
          const float top = origin.y + static_cast<float>(i - first) * (kControlRowHeight + gap);
          const ui::Rect slot = ui::Rect::from_min_size(
              {origin.x, top}, {list.max_rect().width(), kControlRowHeight});
          const float middle = slot.center().y;
          // For a slot from y 100 to 148 the middle is 124 and the line runs from 112 to 136.
          const ui::Rect line{{slot.min.x, middle - kControlRowBoxHeight / 2.0f},
                              {slot.max.x, middle + kControlRowBoxHeight / 2.0f}};
          list.scope(ui::Id::make(row_id), line, [&](ui::Ui& cells) {
            cells.set_horizontal(true);
            // A copy for the check box to flip; the set remains the source and is updated below
            // only on a real change.
            bool checked = selection.count(row.target) != 0;
            const ui::Response box = ui::checkbox(cells, cells.id().with("check"), checked, "");
            record_named_widget_text(edits, row_id, box);
            if (box.changed && box.enabled) {
              if (checked) {
                selection.insert(row.target);
              } else {
                selection.erase(row.target);
              }
              changed = true;
            }
            const ui::Response label = hosted_line(cells, row.label);
            if (enabled) {
              kit::detail::hover_text_show(context, label,
                                           synth_host::target_debug_text(row.target));
            }
            hosted_label(cells, exposure_row_status_text(catalogue, row), HostedTone::Muted);
          });
        }
        // The rows were given explicit rectangles, so their whole span is claimed here at once,
        // with a gap after the last one too.
        list.allocate(
            {list.max_rect().width(), static_cast<float>(end - first) * (kControlRowHeight + gap)});
      });
  record_named_widget_owned(edits, fmt::format("{}-list", prefix),
                            hosted_area_response(ui, salt, output.inner_rect));
  return changed;
}

void import_automation_section_show(ui::Ui& ui, std::span<const ExposureRow> rows,
                                    std::uint64_t available, TargetSet& selection, bool& expose_new,
                                    ControlSearch& search, SelectedModule module,
                                    WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = hosted_catalogue(ui.ctx());
  hosted_label(ui, hosted_format(catalogue, "{count} editable controls", "count",
                                 fmt::format("{}", rows.size())));
  hosted_label(ui, hosted_text(catalogue,
                               "Choose what your host can automate. All other "
                               "controls stay in the sound."));
  // Counted before the list below is drawn, so a box ticked in this call shows in these numbers on
  // the next one.
  const NewParameterIds count = count_new_parameter_ids(rows, available, selection);
  const std::string selected_text = fmt::format("{}", selection.size());
  const std::string new_text = fmt::format("{}", count.required);
  const std::string available_text = fmt::format("{}", available);
  // The names must match the placeholders in the text, which a translation may put in another
  // order.
  const std::array<kit::CatalogueValue, 3> values{kit::CatalogueValue{"count", selected_text},
                                                  kit::CatalogueValue{"new", new_text},
                                                  kit::CatalogueValue{"available", available_text}};
  const std::string counts = kit::catalog_format_text(
      hosted_text(catalogue, "{count} selected · {new} new IDs · {available} available"), values);
  hosted_label(ui, counts, count.over_limit ? HostedTone::Alert : HostedTone::Normal);
  bool automatic = expose_new;
  const ui::Response choice =
      ui::checkbox(ui, ui.id().with("host-import-new-targets-automatic"), automatic,
                   hosted_text(catalogue, "Expose controls added later automatically"));
  record_named_widget(edits, "host-import-new-targets-automatic", choice);
  if (choice.changed && choice.enabled) expose_new = automatic;
  const float before = ui.min_rect().max.y;
  control_search_row_show(ui, search, module, "host-import", edits);
  // The chips may wrap onto several rows, so the search row is measured and the list gets what
  // remains of 260. If 60 is taken the list asks for 200; if 200 is taken it asks for 60, which
  // control_list_height raises to 96.
  const float taken = std::max(ui.min_rect().max.y - before, 0.0f);
  control_list_show(ui, search, selection, rows, module, "host-import", 260.0f - taken, edits);
}

}  // namespace veltrane::workbench

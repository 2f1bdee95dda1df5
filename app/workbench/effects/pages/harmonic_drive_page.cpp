// The harmonic drive's page.
#include "app/workbench/effects/pages/harmonic_drive_page.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "app/workbench/effects/pages/multiband_page.hpp"
#include "app/workbench/effects/pages/page_services.hpp"
#include "app/workbench/text/workbench_text.hpp"

namespace veltrane::workbench {
namespace {

using P = fx::EffectParameterId;

// Draws the harmonic drive's page from a fixed table that assigns each listed parameter to a tab
// and may give it a shorter label. The monitor parameter is turned into a band name first and
// shown beside the heading or below it, depending on the width. The tab strip then yields the
// selected tab, which picks both the highlighted band of the crossover plot and the rows
// underneath. Values come from the page's node, and the rows are handed the edit collection.
struct DriveRow {
  P key;
  std::size_t tab;
  // The short label on a band tab; empty keeps the descriptor's.
  std::string_view label;
};

// The order here does not set the order on screen, because the page walks the node's descriptors
// and looks each one up. A parameter missing from the table is not drawn on any tab. The array
// size must match the entries, since a larger one would add zeroed rows that belong to tab 0.
constexpr std::array<DriveRow, 21> kDriveRows{{
    {P::LowCrossoverHz, 0, {}},
    {P::HighCrossoverHz, 0, {}},
    {P::DriveMonitor, 0, {}},
    {P::LowDriveDb, 1, "Drive"},
    {P::LowDriveCurve, 1, "Curve"},
    {P::LowDriveMix, 1, "Band mix"},
    {P::LowDriveLevelDb, 1, "Band level"},
    {P::LowTransientProtect, 1, "Transient protection"},
    {P::MidDriveDb, 2, "Drive"},
    {P::MidDriveCurve, 2, "Curve"},
    {P::MidDriveMix, 2, "Band mix"},
    {P::MidDriveLevelDb, 2, "Band level"},
    {P::MidTransientProtect, 2, "Transient protection"},
    {P::HighDriveDb, 3, "Drive"},
    {P::HighDriveCurve, 3, "Curve"},
    {P::HighDriveMix, 3, "Band mix"},
    {P::HighDriveLevelDb, 3, "Band level"},
    {P::HighTransientProtect, 3, "Transient protection"},
    {P::Mix, 4, "Parallel mix"},
    {P::GainDb, 4, "Output gain"},
    {P::DriveCompensation, 4, {}},
}};

// Returns null for a key without an entry. The pointer refers to the constant table, so it stays
// valid after the call.
const DriveRow* drive_row(P key) noexcept {
  for (const DriveRow& row : kDriveRows) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

}  // namespace

// The fraction is cut off, so 2.9 reads as 2 and gives "Low band", while 0.9 gives no name.
std::optional<std::string_view> drive_monitor_name(double value) noexcept {
  std::uint64_t index = 0;
  // Casting a double that does not fit the integer is undefined, so large values are caught first.
  // The limit rounds up to 2^64 as a double, hence the "or equal". Negative values and NaN fail
  // both tests and leave the index at 0.
  if (value >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    index = std::numeric_limits<std::uint64_t>::max();
  } else if (value > 0.0) {
    index = static_cast<std::uint64_t>(value);
  }
  switch (index) {
    case 1:
      return "Difference";
    case 2:
      return "Low band";
    case 3:
      return "Mid band";
    case 4:
      return "High band";
    default:
      return std::nullopt;
  }
}

void draw_harmonic_drive_page(ui::Ui& ui, const EffectPageContext& context,
                              EffectsEditorState& state, const fx::EffectNodeSpec& node,
                              WorkbenchFrameEdits& intents, std::uint32_t sample_rate) {
  const std::optional<EffectPageFrame> frame = begin_effect_page(ui, context, node, sample_rate);
  if (!frame) return;
  const EffectPageNode& page = frame->page;
  const std::optional<std::string_view> monitor =
      drive_monitor_name(effect_page_value(page, P::DriveMonitor, kMultibandControl));
  const bool narrow = ui.max_rect().width() < kEffectPageNarrowWidth;
  ui.scope([&](ui::Ui& header) {
    header.set_horizontal(true);
    draw_effect_page_heading(header, *page.node);
    // A narrow page puts the status in the heading's row, and a wide one gives it a row of its own
    // below.
    if (narrow)
      draw_effect_monitor_status(header, true, monitor, *page.node, frame->rate, frame->catalogue);
  });
  if (!narrow) {
    ui.scope([&](ui::Ui& status) {
      status.set_horizontal(true);
      draw_effect_monitor_status(status, false, monitor, *page.node, frame->rate, frame->catalogue);
    });
  }
  const std::size_t tab = effect_page_tabs_show(
      ui, state, EffectPageFamily::HarmonicDrive, "harmonic-drive-page", node,
      {"Bands", "Low", "Mid", "High", "Output"}, frame->catalogue, "effect-drive-pages", intents);
  // Tabs 1 to 3 map to bands 0 to 2, so "Mid" is tab 2 and highlights band 1. "Bands" and "Output"
  // highlight none, and the band index passed for them has no effect.
  const bool band_tab = tab >= 1 && tab <= 3;
  ui.ctx().record_named_widget(
      "effect-drive-response",
      draw_crossover_response_plot(
          ui, static_cast<float>(frame->rate),
          effect_page_value(page, P::LowCrossoverHz, kMultibandControl),
          effect_page_value(page, P::HighCrossoverHz, kMultibandControl), band_tab,
          band_tab ? tab - 1 : 0,
          workbench_text(frame->catalogue,
                         "Crossover response before saturation. The bands sum at unity gain."),
          narrow ? 42.0f : 76.0f));
  ui.scope([&](ui::Ui& rows) {
    set_effect_page_gap(rows, narrow ? 1.0f : 3.0f);
    for (const fx::EffectParameterDescriptor& descriptor : page.descriptors) {
      const DriveRow* row = drive_row(descriptor.key);
      // The null test has to come before the tab is read, because the lookup fails for unlisted
      // keys.
      if (row == nullptr || row->tab != tab) continue;
      // A copy takes the short label, and an empty label in the table leaves the descriptor's own
      // text.
      fx::EffectParameterDescriptor shown = descriptor;
      if (!row->label.empty()) shown.label = row->label;
      effect_page_row_show(rows, context, state, *page.node, shown, intents, frame->rate);
    }
  });
}

}  // namespace veltrane::workbench

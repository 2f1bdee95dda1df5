/*
 * Turns lists and index ranges into screen points, test data, row boxes and dialog rows, working
 * in input order, with two folds that give a single number. The functions do not call one another
 * and keep no state between calls. Two of them write into a vector of the caller's:
 * periodic_test_frames appends to it, and copy_library_rows replaces its contents.
 */
#include "app/workbench/glyphs/view_measures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

namespace {

// Row boxes and the graph's right edge both use this width, so they have to change together.
constexpr float kRoutingNodeWidth = 116.0f;

}  // namespace

std::vector<ui::Vec2> scale_sixty_fourths_into_rect(ui::Rect rect,
                                                    std::span<const ui::Vec2> points) {
  std::vector<ui::Vec2> out;
  out.reserve(points.size());
  for (const ui::Vec2 p : points) {
    // In a rectangle 200 wide that starts at x 10, a point with x 32 lands at 110.
    out.push_back(
        {rect.min.x + p.x / 64.0f * rect.width(), rect.min.y + p.y / 64.0f * rect.height()});
  }
  return out;
}

void periodic_test_frames(std::uint64_t first, std::uint64_t end, std::vector<float>& out) {
  for (std::uint64_t i = first; i < end; ++i) {
    // Taking the remainder before converting to double makes frame 256 exactly equal to frame 0,
    // however large the index grows. At frame 64 the left sample is 0.5 - 0.1 = 0.4.
    const double a = 2.0 * std::numbers::pi * static_cast<double>(i % 256) / 256.0;
    out.push_back(static_cast<float>(0.5 * std::sin(a) + 0.1 * std::sin(3.0 * a)));
    out.push_back(static_cast<float>(0.25 * std::sin(a + 0.2)));
  }
}

std::vector<TestPartial> harmonic_test_partials(std::size_t first, std::size_t end,
                                                std::span<const std::int32_t> phase_steps) {
  std::vector<TestPartial> out;
  // The range also ends with phase_steps, so a partial without a phase step is left out. Index 1
  // gives ratio 2 and level 0.05.
  for (std::size_t i = first; i < end && i < phase_steps.size(); ++i) {
    const double n = static_cast<double>(i + 1);
    out.push_back(TestPartial{n, 0.1 / n, 0.125 * phase_steps[i]});
  }
  return out;
}

std::vector<std::string> indexed_fixture_names(std::size_t first, std::size_t end,
                                               std::string_view format) {
  std::vector<std::string> out;
  // fmt::runtime admits a format known only at run time; a malformed one throws fmt::format_error.
  for (std::size_t i = first; i < end; ++i) out.push_back(fmt::format(fmt::runtime(format), i));
  return out;
}

std::vector<FixtureRowBox> fixture_row_boxes(std::span<const FixtureRowOffset> rows, float x0,
                                             float y0, float y1) {
  std::vector<FixtureRowBox> out;
  out.reserve(rows.size());
  for (const FixtureRowOffset& row : rows) {
    out.push_back(FixtureRowBox{row.id, x0 + row.dx, y0 + row.dy, x0 + row.dx + kRoutingNodeWidth,
                                y1 + row.dy});
  }
  return out;
}

float routing_graph_right_edge(std::span<const ui::Vec2> positions, float start) {
  float edge = start;
  // fmax returns the other operand when one is NaN, so a NaN position leaves the edge as it was.
  for (const ui::Vec2 p : positions) edge = std::fmax(edge, p.x + kRoutingNodeWidth);
  return edge;
}

std::vector<ui::Vec2> expander_curve_points(const ExpanderCurve& curve, ui::Rect rect) {
  std::vector<ui::Vec2> out;
  out.reserve(97);
  const double k = curve.knee_db;
  for (int i = 0; i <= 96; ++i) {
    const double level = static_cast<double>(i) - 96.0;
    double excess = curve.threshold_db - level;
    // Soft knee: zero below it, a parabola inside, the plain excess above. The parts meet: at k/2
    // the parabola gives k/2. With a knee of 6 and an excess of 0 it gives 0.75. A zero knee never
    // reaches the division.
    if (excess <= -k / 2.0) {
      excess = 0.0;
    } else if (excess < k / 2.0) {
      excess = (excess + k / 2.0) * (excess + k / 2.0) / (2.0 * k);
    }
    const double product = (curve.ratio - 1.0) * excess;
    const double reduction =
        std::isnan(product) ? curve.range_db : std::min(curve.range_db, product);
    out.push_back({static_cast<float>(rect.min.x + (rect.max.x - rect.min.x) * i / 96.0),
                   static_cast<float>(rect.min.y + (rect.max.y - rect.min.y) * reduction /
                                                       curve.full_scale_db)});
  }
  return out;
}

double pattern_delay_longest_tap(std::span<const DelayTapMeasure> taps, std::size_t selected,
                                 bool editing, std::size_t edited) {
  double longest = 0.0;
  for (std::size_t i = 0; i < taps.size(); ++i) {
    // An index beyond the taps matches none, so neither index needs a bounds check.
    if (taps[i].level > 0.0 || i == selected || (editing && i == edited)) {
      longest = std::max(longest, taps[i].time);
    }
  }
  return longest;
}

std::vector<FactoryListEntry> factory_list_entries(std::span<const std::uint8_t> categories) {
  std::vector<FactoryListEntry> entries;
  entries.reserve(categories.size());
  for (const std::uint8_t category : categories) {
    entries.push_back(FactoryListEntry{category, sound::factory_category_record(category, 3)});
  }
  return entries;
}

void copy_library_rows(std::span<const LibraryItemFields> items,
                       std::vector<LibraryDialogRow>& rows) {
  // Resizing first keeps the strings of rows that remain, so assign can reuse their storage. It
  // copies the characters, so the rows do not depend on the items' views.
  rows.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    rows[i].name.assign(items[i].name);
    rows[i].detail.assign(items[i].detail);
    rows[i].size = items[i].size;
    rows[i].flag = items[i].flag;
  }
}

}  // namespace veltrane::workbench

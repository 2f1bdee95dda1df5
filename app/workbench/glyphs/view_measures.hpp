// Per-element point and measure helpers that other views draw from: each
// takes the elements of one list (or an index range) and returns one value
// per element, or one fold over all of them; the calling view owns what the
// result means. They share the unit-square and screen-point conventions of
// the glyphs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/sound/factory/factory_sounds.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::ui {
class Ui;
}

namespace veltrane::workbench {

// Points given in 64ths of the rectangle, as screen points.
std::vector<ui::Vec2> scale_sixty_fourths_into_rect(ui::Rect rect,
                                                    std::span<const ui::Vec2> points);

// Appends frames first..end (end excluded) of a stereo test signal that
// repeats every 256 frames, interleaved left and right.
void periodic_test_frames(std::uint64_t first, std::uint64_t end, std::vector<float>& out);

struct TestPartial {
  double ratio = 0.0;
  double level = 0.0;
  double phase = 0.0;
};
// Partial i (first..end): ratio i + 1, level 0.1 / (i + 1), phase 0.125 b[i].
std::vector<TestPartial> harmonic_test_partials(std::size_t first, std::size_t end,
                                                std::span<const std::int32_t> phase_steps);

// The fixture's name for each index first..end; `format` holds one "{}".
std::vector<std::string> indexed_fixture_names(std::size_t first, std::size_t end,
                                               std::string_view format);

struct FixtureRowOffset {
  std::uint32_t id = 0;
  float dx = 0.0f;
  float dy = 0.0f;
};
struct FixtureRowBox {
  std::uint32_t id = 0;
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
  friend bool operator==(const FixtureRowBox&, const FixtureRowBox&) = default;
};
// Each row's box, 116 wide, moved from the base box (x0, y0, y1).
std::vector<FixtureRowBox> fixture_row_boxes(std::span<const FixtureRowOffset> rows, float x0,
                                             float y0, float y1);

// The largest x + 116 over the node positions, from `start` (a NaN start
// yields the first).
float routing_graph_right_edge(std::span<const ui::Vec2> positions, float start);

struct ExpanderCurve {
  double threshold_db = 0.0;
  double knee_db = 0.0;
  double ratio = 1.0;
  double range_db = 0.0;
  // The reduction the plot's full height stands for.
  double full_scale_db = 1.0;
};
// 97 points over input levels −96..0 dB: x along the rectangle, y down by
// the gain reduction.
std::vector<ui::Vec2> expander_curve_points(const ExpanderCurve& curve, ui::Rect rect);

struct DelayTapMeasure {
  double time = 0.0;
  double level = 0.0;
};
// The longest time among the taps with a positive level, the selected one
// and, while editing, the edited one; 0 when none counts.
double pattern_delay_longest_tap(std::span<const DelayTapMeasure> taps, std::size_t selected,
                                 bool editing, std::size_t edited);

// One entry of the factory sound list: a category byte with what the
// library tells of that category in full detail.
struct FactoryListEntry {
  std::uint8_t category = 0;
  sound::FactoryCategoryRecord record;
  friend bool operator==(const FactoryListEntry&, const FactoryListEntry&) = default;
};
// One entry per category byte, in the list's order.
std::vector<FactoryListEntry> factory_list_entries(std::span<const std::uint8_t> categories);

// A library item as the library dialogs list it, and the dialog's own row.
struct LibraryItemFields {
  std::string_view name;
  std::string_view detail;
  std::uint64_t size = 0;
  bool flag = false;
};
struct LibraryDialogRow {
  std::string name;
  std::string detail;
  std::uint64_t size = 0;
  bool flag = false;
  friend bool operator==(const LibraryDialogRow&, const LibraryDialogRow&) = default;
};
// The dialog's rows become one copy of each item, in order.
void copy_library_rows(std::span<const LibraryItemFields> items,
                       std::vector<LibraryDialogRow>& rows);

}  // namespace veltrane::workbench

// Painting the whole icon catalogue at 16 points, as every visible row does
// each frame: ns per icon as a ratio to one filled rounded rect per icon
// through the same painter, the costliest ten icons, and the shapes and
// points each icon hands the painter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <variant>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace {

using namespace veltrane;
using ui::Rect;

// Cells start 20 points apart, so a 16 point icon leaves a gap of 4 points to its neighbours and
// no two overlap.
constexpr float kSide = 16.0f;
constexpr ui::Color32 kInk = ui::Color32::opaque(220, 220, 230);

// Lays ids out row by row, twenty to a row: id 25 falls in column 5 of row 1, a rect from (100,
// 20) to (116, 36). The integer division comes before the cast, so icons of one row share the same
// y.
Rect cell(int id) {
  const float x = static_cast<float>(id % 20) * 20.0f;
  const float y = static_cast<float>(id / 20) * 20.0f;
  return {{x, y}, {x + kSide, y + kSide}};
}

const ui::LayerId kLayer{ui::Order::Middle, ui::Id::make("icons")};
// Twenty columns of 20 points fill the width of 400 and twelve rows fill the height of 240, so ids
// 0 to 239 lie inside the clip. A change to the grid in cell needs a matching change here.
const Rect kClip{{0, 0}, {400, 240}};

void BM_PaintAllIcons(benchmark::State& state) {
  ui::Graphics graphics;
  for (auto _ : state) {
    graphics.clear();
    ui::Painter painter(graphics, kLayer, kClip);
    for (int id = 0; id < kit::kKitIconCount; ++id) {
      kit::paint_kit_icon(static_cast<kit::KitIcon>(id), painter, cell(id), kInk);
    }
    benchmark::DoNotOptimize(graphics.find(kLayer));
  }
  // The rate is icons per second and the inversion turns it into seconds per icon: 1000 iterations
  // of 200 icons in 0.01 s give 5e-8, which is 50 ns.
  state.counters["ns/icon"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kit::kKitIconCount,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaintAllIcons)->Unit(benchmark::kMicrosecond);

// Keeps the clear, the painter, the cells and the loop of BM_PaintAllIcons, so the two times
// differ only by what is drawn in a cell.
void BM_RectPerIconReference(benchmark::State& state) {
  ui::Graphics graphics;
  for (auto _ : state) {
    graphics.clear();
    ui::Painter painter(graphics, kLayer, kClip);
    for (int id = 0; id < kit::kKitIconCount; ++id) {
      painter.rect_filled(cell(id), ui::CornerRadius::same(3), kInk);
    }
    benchmark::DoNotOptimize(graphics.find(kLayer));
  }
  state.counters["ns/rect"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kit::kKitIconCount,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RectPerIconReference)->Unit(benchmark::kMicrosecond);

// A path counts its own points; a shape of another kind counts as one.
std::size_t points_of(const ui::Shape& shape) {
  if (const auto* p = std::get_if<ui::PathShape>(&shape)) return p->points.size();
  return 1;
}

// Per-icon cost by repetition, and the shapes and points of each icon.
void report_per_icon() {
  constexpr int kRepeats = 2000;
  std::vector<std::pair<double, int>> cost;
  std::size_t shapes_total = 0, points_total = 0, shapes_max = 0, points_max = 0;
  int shapes_max_id = 0, points_max_id = 0;
  ui::Graphics graphics;
  for (int id = 0; id < kit::kKitIconCount; ++id) {
    const auto icon = static_cast<kit::KitIcon>(id);
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRepeats; ++r) {
      // Clearing inside the loop leaves the shapes of a single paint after the last repeat, and
      // the counting below relies on that.
      graphics.clear();
      ui::Painter painter(graphics, kLayer, kClip);
      kit::paint_kit_icon(icon, painter, cell(id), kInk);
      benchmark::DoNotOptimize(graphics.find(kLayer));
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    cost.emplace_back(took.count() / kRepeats, id);
    std::size_t shapes = 0, points = 0;
    if (const auto* list = graphics.find(kLayer)) {
      shapes = list->size();
      for (const auto& s : *list) points += points_of(s.shape);
    }
    shapes_total += shapes;
    points_total += points;
    // The strict comparison keeps the lowest id when several icons share the maximum.
    if (shapes > shapes_max) shapes_max = shapes, shapes_max_id = id;
    if (points > points_max) points_max = points, points_max_id = id;
  }
  // Pairs compare by nanoseconds first and by id on a tie, so the costliest icon comes first.
  std::sort(cost.begin(), cost.end(), std::greater<>());
  std::printf("costliest icons at %.0f points (ns, id):", kSide);
  // Reads ten entries without a bounds check, so the catalogue must hold at least ten icons.
  for (int i = 0; i < 10; ++i)
    std::printf(" %.0f (%d)", cost[static_cast<std::size_t>(i)].first,
                cost[static_cast<std::size_t>(i)].second);
  std::printf("\nshapes per icon: mean %.2f, max %zu (id %d)\n",
              static_cast<double>(shapes_total) / kit::kKitIconCount, shapes_max, shapes_max_id);
  std::printf("points per icon: mean %.1f, max %zu (id %d)\n",
              static_cast<double>(points_total) / kit::kKitIconCount, points_max, points_max_id);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_PaintAllIcons", "BM_RectPerIconReference", 24);
  report_per_icon();
  benchmark::Shutdown();
  return 0;
}

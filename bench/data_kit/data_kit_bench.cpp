// Graph-widget costs: the pointer's distance to 600 cables of 33 points (the
// canvas's background pick) against a plain point-to-segment loop over the
// same points; the routing layout of a 32-effect chain and of a 64-node
// graph with a cycle against one topological sort of the same graph; label
// fitting for 100 nodes; and one frame painting 61 piano keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/workbench/keyboard/piano_keyboard.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "kit/data/node_graph/node_graph.hpp"
#include "kit/data/routing_graph/routing_graph.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace {

using namespace veltrane;
using ui::Vec2;

constexpr int kCables = 600;

const std::vector<std::vector<Vec2>>& cables() {
  // Built on first use and then kept, so both pick benchmarks measure the same curves.
  static const std::vector<std::vector<Vec2>> all = [] {
    std::vector<std::vector<Vec2>> out;
    for (int i = 0; i < kCables; ++i) {
      const float f = static_cast<float>(i);
      // The remainders scatter the ends without random numbers, so runs are repeatable. Cable 30
      // starts at x = 1110 - 900 = 210, y = 39 and ends at x = 1590 - 1200 = 390, y = 670.
      out.push_back(kit::node_graph_cable_curve({std::fmod(f * 37.0f, 900.0f), f * 1.3f},
                                                {std::fmod(f * 53.0f, 1200.0f), 700.0f - f}));
    }
    return out;
  }();
  return all;
}

float plain_distance(const std::vector<Vec2>& points, Vec2 q, float best) {
  // Writing i + 1 < size rather than i < size - 1 keeps an empty list from wrapping the unsigned
  // size; with fewer than two points best comes back unchanged.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Vec2 a = points[i];
    const float dx = points[i + 1].x - a.x;
    const float dy = points[i + 1].y - a.y;
    const float len = dx * dx + dy * dy;
    // len is the squared length, so the quotient is the fraction along the segment. From (0,0) to
    // (10,0), q = (4,3) gives 40 / 100 = 0.4 and a distance of 3. Two equal points would divide by
    // zero, so t is 0 and the distance to the point itself is taken.
    float t = len > 0.0f ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len : 0.0f;
    // Clamping keeps the nearest point on the segment: q = (15,0) in the same example gives 1.5,
    // becomes 1, and measures 5 to the end point.
    t = std::min(1.0f, std::max(0.0f, t));
    const float ex = q.x - a.x - t * dx;
    const float ey = q.y - a.y - t * dy;
    best = std::min(best, std::sqrt(ex * ex + ey * ey));
  }
  return best;
}

// Both distance functions go through this one loop, so the minimum search and the walk over the
// cables cost the same on either side of the ratio.
template <class Distance>
void run_pick(benchmark::State& state, Distance distance) {
  const auto& all = cables();
  Vec2 q{400.0f, 300.0f};
  for (auto _ : state) {
    float best = std::numeric_limits<float>::infinity();
    for (const auto& c : all) best = std::min(best, distance(c, q));
    benchmark::DoNotOptimize(best);
    // Passing q as a modifiable value makes the compiler assume it may have changed, so the
    // distances cannot be computed once and reused by later iterations.
    benchmark::DoNotOptimize(q);
  }
  // Rate and invert together give elapsed seconds divided by cables. 600 cables in 60 us make
  // 1e-7, which the console shows with an SI prefix as 100n.
  state.counters["ns/cable"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCables,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CurveDistance600(benchmark::State& state) {
  run_pick(state, [](const std::vector<Vec2>& c, Vec2 q) {
    // The third argument is infinity for both functions, so the nearest distance found so far is
    // not handed on to the next cable; run_pick takes the minimum itself.
    return kit::node_graph_curve_distance(c, q, std::numeric_limits<float>::infinity());
  });
}
void BM_PlainSegmentLoop600(benchmark::State& state) {
  run_pick(state, [](const std::vector<Vec2>& c, Vec2 q) {
    return plain_distance(c, q, std::numeric_limits<float>::infinity());
  });
}
BENCHMARK(BM_CurveDistance600);
BENCHMARK(BM_PlainSegmentLoop600);

// Makes effects + 2 nodes, as a source and an output surround the effects: 32 effects give ids 0
// to 33. A node's id equals its position in the vector, which cycle_graph relies on when it
// indexes by id.
kit::RoutingGraph chain_graph(std::uint32_t effects) {
  kit::RoutingGraph g;
  g.nodes.push_back({0, {}, 0});
  for (std::uint32_t i = 1; i <= effects + 1; ++i) g.nodes.push_back({i, {i - 1}, 0});
  g.output_id = effects + 1;
  return g;
}

// 64 nodes in a chain with a branch and a back edge from 40 to 20.
kit::RoutingGraph cycle_graph() {
  kit::RoutingGraph g = chain_graph(62);
  // Inputs list the sources of a node, so adding 40 to node 20 closes the loop 20, 21, ... 40, 20.
  g.nodes[20].inputs.push_back(40);
  // Node 30 now has two sources, 29 and 5, the second bypassing nodes 6 to 29.
  g.nodes[30].inputs.push_back(5);
  return g;
}

// One Kahn topological sort over ordered maps, as a layout pass would keep them.
std::size_t topological_sort(const kit::RoutingGraph& g) {
  std::map<std::uint32_t, std::uint32_t> in_degree;
  std::map<std::uint32_t, std::vector<std::uint32_t>> users;
  // Ids are entered in a pass of their own because the next loop drops inputs whose id is unknown.
  // In a single pass the edge from 40 to 20 would be lost, as node 40 comes later in the list.
  for (const auto& n : g.nodes) in_degree[n.id] = 0;
  for (const auto& n : g.nodes) {
    for (const std::uint32_t s : n.inputs) {
      if (in_degree.count(s) == 0) continue;
      ++in_degree[n.id];
      users[s].push_back(n.id);
    }
  }
  std::vector<std::uint32_t> ready;
  for (const auto& [id, d] : in_degree) {
    if (d == 0) ready.push_back(id);
  }
  std::size_t placed = 0;
  while (!ready.empty()) {
    const std::uint32_t id = ready.back();
    ready.pop_back();
    ++placed;
    for (const std::uint32_t u : users[id]) {
      // A source listed twice was counted twice and also stands twice in users, so the count still
      // reaches zero exactly once.
      if (--in_degree[u] == 0) ready.push_back(u);
    }
  }
  // Nodes on a cycle or behind it never become ready. The 32-effect chain places its 34 nodes,
  // while cycle_graph places only 0 to 19 and returns 20.
  return placed;
}

void BM_RoutingLayoutChain32(benchmark::State& state) {
  const kit::RoutingGraph g = chain_graph(32);
  for (auto _ : state) benchmark::DoNotOptimize(kit::routing_graph_layout(g, 120.0f));
}
void BM_TopologicalSortChain32(benchmark::State& state) {
  const kit::RoutingGraph g = chain_graph(32);
  for (auto _ : state) benchmark::DoNotOptimize(topological_sort(g));
}
void BM_RoutingLayoutCycle64(benchmark::State& state) {
  const kit::RoutingGraph g = cycle_graph();
  for (auto _ : state) benchmark::DoNotOptimize(kit::routing_graph_layout(g, 120.0f));
}
void BM_TopologicalSortCycle64(benchmark::State& state) {
  const kit::RoutingGraph g = cycle_graph();
  for (auto _ : state) benchmark::DoNotOptimize(topological_sort(g));
}
BENCHMARK(BM_RoutingLayoutChain32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TopologicalSortChain32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoutingLayoutCycle64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TopologicalSortCycle64)->Unit(benchmark::kMicrosecond);

// 100 nodes of mixed widths and label lengths; a third only fit a short label.
void BM_FitLabel100(benchmark::State& state) {
  ui::Context context;
  kit::install_kit_fonts(context);
  std::vector<std::string> labels;
  // The labels are built before timing starts, so making the strings is not part of the result.
  for (int i = 0; i < 100; ++i) {
    labels.push_back(i % 3 == 0 ? "Oscillator bank " + std::to_string(i)
                                : "Node " + std::to_string(i));
  }
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      // Widths cycle through 60, 90, 120, 150 and 180. As 3 and 5 share no factor, both label
      // forms meet each width: 15 is a long label at 60, 10 a short one.
      const float width = 60.0f + static_cast<float>(i % 5) * 30.0f;
      benchmark::DoNotOptimize(
          kit::node_graph_fit_label(context, labels[static_cast<std::size_t>(i)], "Osc",
                                    {{0, 0}, {width, 40.0f}}, ui::Color32::white()));
    }
  }
}
BENCHMARK(BM_FitLabel100)->Unit(benchmark::kMicrosecond);

void BM_PianoPaint61(benchmark::State& state) {
  ui::Context context;
  kit::install_kit_fonts(context);
  std::array<std::uint8_t, workbench::kPianoKeys> notes{};
  for (std::size_t i = 0; i < notes.size(); ++i) notes[i] = static_cast<std::uint8_t>(36 + i);
  const workbench::KeyboardLayout layout = workbench::piano_keyboard_layout(1240, 140, notes);
  workbench::PianoKeyboardState keys;
  // Matches the first entry of notes, so the key state and the layout describe the same range.
  keys.first_note = 36;
  for (const std::uint8_t held : {48, 52, 55}) keys.held.set(held);
  workbench::PianoColours colours{};
  colours.fill(ui::Color32::gray(128));
  double time = 0.0;
  for (auto _ : state) {
    // Each frame gets a later time, one sixtieth of a second on, as on a 60 Hz display.
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [&](ui::Context& c) {
      // The rectangle is larger than the keyboard, which was laid out at 1240 x 140 and is painted
      // from (20, 20).
      ui::Painter painter(c.graphics(), ui::LayerId::background(), {{0, 0}, {2000, 2000}});
      for (const auto& key : layout.keys) {
        workbench::paint_piano_key(c, painter, {20, 20}, key, keys, colours, false, true, false);
      }
    });
  }
}
BENCHMARK(BM_PianoPaint61)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names must equal the registered function names; these benchmarks take no range argument,
  // so no suffix follows. The ratios come after the run because they use the times the reporter
  // recorded.
  reporter.print_ratio("BM_CurveDistance600", "BM_PlainSegmentLoop600", 26);
  reporter.print_ratio("BM_RoutingLayoutChain32", "BM_TopologicalSortChain32", 26);
  reporter.print_ratio("BM_RoutingLayoutCycle64", "BM_TopologicalSortCycle64", 26);
  benchmark::Shutdown();
  return 0;
}

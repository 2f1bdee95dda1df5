// Canvas layout costs, each as a ratio to what it builds on: automatic
// placement against a plain topological sort of the same graph, and wire
// routing against the cable curve alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "app/workbench/graph/placement.hpp"
#include "app/workbench/graph/wires.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "kit/data/node_graph/node_graph.hpp"

namespace {

using namespace veltrane;

// Starts from a fixed state, so every default-constructed generator yields the same sequence. The
// benchmarks on both sides of a ratio rely on this to work on identical input.
struct Lcg {
  std::uint64_t state = 0x2545F4914F6CDD1Du;
  std::uint32_t next(std::uint32_t bound) {
    // Unsigned arithmetic wraps modulo 2^64, which the generator depends on.
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Drops the low 33 bits, which repeat with short periods in a generator of this form, and
    // reduces the remaining 31. The bound must not be zero.
    return static_cast<std::uint32_t>((state >> 33) % bound);
  }
};

// Mostly forward cables with a few loops back, and one modulation in eight.
synth::Patch synthetic_patch(std::uint32_t nodes, std::uint32_t links) {
  using K = synth::NodeKind;
  const synth::NodeKind kinds[] = {synth::NodeKind{K::Oscillator{}}, synth::NodeKind{K::Filter{}},
                                   synth::NodeKind{K::Envelope{}}, synth::NodeKind{K::Mixer{}},
                                   synth::NodeKind{K::Lfo{}}};
  synth::Patch patch;
  Lcg random;
  for (std::uint32_t i = 0; i < nodes; ++i) {
    synth::NodeSpec node;
    // Ids cover 1 to nodes without repeats as long as nodes shares no factor with 7919, which
    // holds for 128 and 1024. With 128 nodes, i = 0 gives id 1 and i = 1 gives 7919 % 128 + 1 =
    // 112.
    node.id = (i * 7919u) % nodes + 1;  // patch order is not identity order
    // The bound has to equal the number of entries in kinds.
    node.kind = kinds[random.next(5)];
    patch.nodes.push_back(node);
  }
  for (std::uint32_t i = 0; i < links; ++i) {
    std::uint32_t a = random.next(nodes) + 1;
    std::uint32_t b = random.next(nodes) + 1;
    // A link from a higher to a lower id is turned round nine times in ten, so roughly one link in
    // twenty still points back. Equal ends are left alone and make a node link to itself.
    if (a > b && random.next(10) != 0) std::swap(a, b);
    // Picks i = 7, 15, 23 and so on: 512 links become 64 modulations and 448 cables.
    if (i % 8 == 7) {
      synth::ParameterModulation m;
      m.from = {a, 0};
      m.target = {b, synth::ParameterId::fixed(synth::ParameterKind::Cutoff)};
      patch.modulations.push_back(m);
    } else {
      synth::Cable c;
      c.from = {a, 0};
      c.to = {b, 0};
      patch.cables.push_back(c);
    }
  }
  return patch;
}

// Kahn's algorithm over the same connections, from the patch.
std::vector<synth::NodeId> plain_topological_order(const synth::Patch& patch) {
  std::uint32_t largest = 0;
  for (const synth::NodeSpec& node : patch.nodes) largest = std::max(largest, node.id);
  // Node ids index these vectors directly, hence one slot more than the largest id; slot 0 stays
  // unused because the ids start at 1.
  std::vector<std::vector<std::uint32_t>> out(largest + 1);
  std::vector<std::uint32_t> in_degree(largest + 1, 0);
  const auto link = [&](std::uint32_t a, std::uint32_t b) {
    if (a > largest || b > largest) return;
    // Parallel links are entered once per link on both sides, so the countdown below still reaches
    // zero exactly when the last one is taken.
    out[a].push_back(b);
    ++in_degree[b];
  };
  for (const synth::Cable& c : patch.cables) link(c.from.node, c.to.node);
  for (const synth::ParameterModulation& m : patch.modulations) link(m.from.node, m.target.node);
  std::deque<std::uint32_t> ready;
  for (const synth::NodeSpec& node : patch.nodes) {
    if (in_degree[node.id] == 0) ready.push_back(node.id);
  }
  std::vector<synth::NodeId> order;
  order.reserve(patch.nodes.size());
  // Nodes on a loop, or reachable from one, never drop to zero and are left out. The order can
  // therefore be shorter than the patch.
  while (!ready.empty()) {
    const std::uint32_t n = ready.front();
    ready.pop_front();
    order.push_back(n);
    for (const std::uint32_t m : out[n]) {
      if (--in_degree[m] == 0) ready.push_back(m);
    }
  }
  return order;
}

void BM_PlaceGraphModules(benchmark::State& state) {
  const synth::Patch patch = synthetic_patch(static_cast<std::uint32_t>(state.range(0)),
                                             static_cast<std::uint32_t>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(workbench::place_graph_modules(patch, 1280.0f, 720.0f));
  }
}
// Both sizes keep four links per node, so they differ in scale and not in density. The arguments
// become part of the names main looks up, and the sort below must use the same pairs.
BENCHMARK(BM_PlaceGraphModules)->Args({128, 512})->Args({1024, 4096});

void BM_PlainTopologicalSort(benchmark::State& state) {
  const synth::Patch patch = synthetic_patch(static_cast<std::uint32_t>(state.range(0)),
                                             static_cast<std::uint32_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(plain_topological_order(patch));
}
BENCHMARK(BM_PlainTopologicalSort)->Args({128, 512})->Args({1024, 4096});

// 128 module boxes in a 16 × 8 grid and 600 links between random ports.
struct WireScene {
  std::vector<workbench::Rect> boxes;
  std::vector<std::pair<workbench::Vec2, workbench::Vec2>> links;
  WireScene() {
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 16; ++column) {
        // Boxes are 300 by 180 on a pitch of 370 by 216, leaving gaps of 70 between columns and 36
        // between rows for wires to pass through.
        const float x = 24.0f + 370.0f * static_cast<float>(column);
        const float y = 24.0f + 216.0f * static_cast<float>(row);
        boxes.push_back({{x, y}, {x + 300.0f, y + 180.0f}});
      }
    }
    Lcg random;
    for (int i = 0; i < 600; ++i) {
      // The bound 128 must match the 16 by 8 boxes built above. Both ends may fall on the same
      // box.
      const workbench::Rect& from = boxes[random.next(128)];
      const workbench::Rect& to = boxes[random.next(128)];
      // A link leaves the right edge of one box and enters the left edge of another, so it runs
      // backwards when the target lies further left.
      links.push_back({{from.max.x, from.min.y + 53.5f}, {to.min.x, to.min.y + 76.5f}});
    }
  }
};

void BM_RouteModulationWire(benchmark::State& state) {
  const WireScene scene;
  for (auto _ : state) {
    for (const auto& [start, end] : scene.links) {
      // The router is given all the boxes besides the two ends, while the curve alone takes just
      // the ends; the ratio shows what that adds.
      benchmark::DoNotOptimize(workbench::route_modulation_wire(start, end, 1.0f, scene.boxes));
    }
  }
  // One iteration handles all 600 links, so the item rate is per wire.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(scene.links.size()));
}
BENCHMARK(BM_RouteModulationWire);

void BM_CableCurveAlone(benchmark::State& state) {
  const WireScene scene;
  for (auto _ : state) {
    for (const auto& [start, end] : scene.links) {
      benchmark::DoNotOptimize(kit::node_graph_cable_curve(start, end));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(scene.links.size()));
}
BENCHMARK(BM_CableCurveAlone);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A mistyped flag ends the program with status 1 before anything is measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_PlaceGraphModules/128/512", "BM_PlainTopologicalSort/128/512");
  reporter.print_ratio("BM_PlaceGraphModules/1024/4096", "BM_PlainTopologicalSort/1024/4096");
  reporter.print_ratio("BM_RouteModulationWire", "BM_CableCurveAlone");
  benchmark::Shutdown();
  return 0;
}

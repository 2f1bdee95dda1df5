// Player node costs per sample: the wavetable node as a ratio to the bank
// read alone, the sample player (forward loop with and without a seam, at
// speeds 1 and 3) as a ratio to one sample read per output sample, the grain
// cloud at 8, 32 and 64 active grains (with and without a prepared window
// table) as a ratio to as many sample reads and window values, and a memo
// lookup as a ratio to the window value it replaces. Memory: the bytes a
// granular voice holds at 4 and 64 grains and the window bytes of a program
// of four granular nodes; and the time to plan and reserve its resources.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/nodes/players/players.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/sources/grain_cloud.hpp"
#include "core/synth/sources/grain_window.hpp"
#include "core/synth/sources/sample_asset.hpp"
#include "core/synth/sources/sample_read.hpp"

namespace {

using namespace veltrane::synth;

// Times the wavetable, sample and grain players one output sample per iteration, next to reference
// loops that do just the reads and window values. bank and asset make the fixed input that a
// player and its reference share, so their times can be divided. Several runs first check that
// they measure what their name says, such as a full cloud or a memoized window, and skip with an
// error if not. four_granular_program feeds the planning and reservation runs and the window byte
// count. main registers the runs, then rebuilds their names for the ratios.
std::shared_ptr<const WavetableBank> bank() {
  WavetableSpec spec;
  spec.id = 1;
  for (int h = 1; h <= 3; ++h) {
    std::vector<float> frame(2048);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      double sum = 0.0;
      // Sums sin(kx)/k over 8, 16 or 24 harmonics, so later frames are brighter. Such sums stay
      // below about 1.86 in size, and the factor 0.5 keeps the frame within 1.
      for (int k = 1; k <= 8 * h; ++k) sum += std::sin(k * 6.283185307179586 * i / 2048.0) / k;
      frame[i] = static_cast<float>(0.5 * sum);
    }
    spec.frames.push_back(std::move(frame));
  }
  return std::make_shared<const WavetableBank>(build_wavetable_bank(spec));
}

PreparedSampleAsset asset() {
  SampleSpec spec;
  spec.id = 1;
  spec.sample_rate = 44100;
  spec.root_frequency = 220.0f;
  spec.channels = 2;
  for (std::size_t i = 0; i < 44100; ++i) {
    // Left goes before right in each frame, 88200 values for one second. The two steps give about
    // 219.7 Hz and 218.3 Hz, close to the root of 220 Hz, and make the channels differ.
    spec.pcm.push_back(static_cast<float>(0.3 * std::sin(0.0313 * i)));
    spec.pcm.push_back(static_cast<float>(0.3 * std::sin(0.0311 * i)));
  }
  return *prepare_sample_from_spec(spec);
}

void wavetable_node(benchmark::State& state) {
  WavetablePointState node = wavetable_source_new(bank(), 48000.0f, 0.0);
  const std::array<float, 8> controls = {1, 0, 0, 1, 0.4f, 0, 0, 1};
  const std::array<float, 5> inputs = {220.0f, 0, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(wavetable_point_sample(node, inputs, controls));
}

void wavetable_read(benchmark::State& state) {
  const auto b = bank();
  double phase = 0.0;
  for (auto _ : state) {
    phase += 220.0 / 48000.0;
    if (phase >= 1.0) phase -= 1.0;
    benchmark::DoNotOptimize(wavetable_bank_read(*b, phase, 0.4f, 220.0f, 48000.0f));
  }
}

// Forward loop over the middle of the sample; `seam_ms` 0 plays no seam.
void sample_player(benchmark::State& state, float seam_ms, float speed) {
  const PreparedSampleAsset a = asset();
  SamplePlayerNodeState node = sample_player_node_new(a, 48000.0);
  // 0.2 and 0.8 are the same bounds that sample_read loops between, as fractions of the sample;
  // speed and seam_ms are what tells the four runs apart.
  std::array<float, 15> controls = {1, 0, 0, 1, speed, 0.2f, 0.8f, 0, 1, seam_ms, 1, 1, 0, 0, 1};
  std::array<float, 10> inputs = {220.0f, 0, 0, 0, 0, 1, 0, 0, 1, 0};
  std::array<float, 4> outputs{};
  for (auto _ : state) {
    sample_player_node_step(node, inputs, controls, outputs);
    benchmark::DoNotOptimize(outputs);
  }
}

void sample_read(benchmark::State& state, double speed) {
  const PreparedSampleAsset a = asset();
  const double frames = static_cast<double>(a.sample->source->left.size());
  double position = 0.2 * frames;
  for (auto _ : state) {
    // Source frames per output sample: 0.91875 at speed 1 and 2.75625 at speed 3, from the 44100
    // Hz asset played at 48000 Hz.
    position += speed * 44100.0 / 48000.0;
    // Tested before the read, so the read stays inside the loop. With 44100 frames the position
    // runs from 8820 to 35280, 28800 iterations per pass at speed 1.
    if (position >= 0.8 * frames) position = 0.2 * frames;
    benchmark::DoNotOptimize(read_sample_at_rate(*a.sample, position, speed));
  }
}

// Grains of 200 ms (9600 samples at 48 kHz) born a thousand times a second
// keep any cloud of up to 64 slots full; a Hann window of width and peak 0.5.
constexpr std::uint64_t kGrainLength = 9600;

GrainSettings full_cloud_settings() {
  GrainSettings s;
  // 1000 births a second times 0.2 s would be 200 grains at once, about three times the largest
  // cloud of 64, so a freed slot soon gets a new grain.
  s.density = 1000.0f;
  s.duration = 200.0f;
  s.position_spread = 0.6f;
  s.scan_rate = 0.1f;
  s.pan_spread = 1.0f;
  s.seed = 5;
  s.window_shape = static_cast<std::uint8_t>(GrainWindowShape::Hann);
  return s;
}

void grain_cloud(benchmark::State& state, std::uint64_t grains, bool table) {
  const PreparedSampleAsset a = asset();
  const GrainSettings s = full_cloud_settings();
  auto prepared = table ? build_prepared_grain_window(kGrainLength, s.window_width, s.window_peak,
                                                      s.window_shape, kGrainLength)
                        : nullptr;
  GrainCloudState cloud =
      grain_cloud_new(a.sample, 48000.0,
                      new_grain_cloud_storage(*grain_storage_layout(grains), prepared), grains, 1);
  // Fills the slots outside the timed loop, since a half-empty cloud has fewer grains to compute.
  // 64 births at 1000 a second need about 64 ms; the limit of 48000 steps, one second, ends the
  // loop for a cloud that does not fill, and the check below catches it.
  for (int i = 0; i < 48000 && cloud.counters.active < grains; ++i)
    grain_cloud_step(cloud, s, 1.0, true, false);
  if (cloud.counters.active != grains) {
    state.SkipWithError("the cloud did not fill");
    return;
  }
  // Each slot has to hold a full-length grain on the wanted window path, or the run would time the
  // wrong path under its name. This comes after the active check so that empty slots are not
  // judged.
  for (const GrainSlot& slot : cloud.slots) {
    if (slot.window.length != kGrainLength || slot.window.prepared != table) {
      state.SkipWithError("grains do not read the intended window");
      return;
    }
  }
  std::uint64_t active = 0;
  for (auto _ : state) {
    const GrainCloudOutput out = grain_cloud_step(cloud, s, 1.0, true, false);
    active += out.active;
    benchmark::DoNotOptimize(out.left);
    benchmark::DoNotOptimize(out.right);
  }
  // Births come about every 48 samples and a grain lives 9600, so a slot is empty for roughly 0.5%
  // of the time. The limit of 95% is 60.8 of 64 or 7.6 of 8 grains and leaves room for that wait.
  const double mean = static_cast<double>(active) / static_cast<double>(state.iterations());
  state.counters["active"] = mean;
  // A refill waits for the next birth; anything near empty is a broken run.
  if (mean < 0.95 * static_cast<double>(grains)) state.SkipWithError("the cloud ran thin");
}

// `grains` reads at their own positions plus as many window values.
void grain_reads(benchmark::State& state, std::uint64_t grains) {
  const PreparedSampleAsset a = asset();
  // These window values are written out, while grain_cloud takes its own from full_cloud_settings.
  // A change to one needs the same change in the other, or the ratio compares different windows.
  const GrainWindow window = make_grain_window(kGrainLength, 0.5f, 0.5f, 0);
  const double frames = static_cast<double>(a.sample->source->left.size());
  std::vector<double> positions(grains);
  std::vector<std::uint64_t> ages(grains);
  for (std::uint64_t g = 0; g < grains; ++g) {
    // Start positions spread from 0.1 to just under 0.8 of the sample, and ages over the whole
    // window. Eight grains get the ages 0, 1200 and so on up to 8400, so they restart at different
    // times instead of all together.
    positions[g] = frames * (0.1 + 0.7 * static_cast<double>(g) / static_cast<double>(grains));
    ages[g] = g * kGrainLength / grains;
  }
  const double step = 44100.0 / 48000.0;
  for (auto _ : state) {
    double left = 0.0;
    double right = 0.0;
    for (std::uint64_t g = 0; g < grains; ++g) {
      const veltrane::dsp::SincPair read = read_sample_at_rate(*a.sample, positions[g], 1.0);
      const double w = grain_window_value(window, ages[g]);
      left += static_cast<double>(read.left) * w;
      right += static_cast<double>(read.right) * w;
      positions[g] += step;
      // The age wraps before the next read, so it stays below the window length. A whole grain
      // moves 9600 * 0.91875 = 8820 frames, a fifth of a 44100 frame sample, so a restart at 0.1
      // ends near 0.3, clear of the end.
      if (++ages[g] == kGrainLength) {
        ages[g] = 0;
        positions[g] = 0.1 * frames;
      }
    }
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
  }
}

// Window lengths the memo of an eight-grain cloud holds whole.
constexpr std::uint64_t kMemoLength = 1000;

void memo_lookup(benchmark::State& state, GrainWindowShape shape) {
  // The null argument gives the cache no prepared table, so the values have to come from the memo.
  GrainWindowCache cache = grain_window_cache_new(*grain_storage_layout(8), nullptr);
  const GrainWindow window =
      grain_window_lookup(cache, 0.5f, 0.4f, static_cast<std::uint8_t>(shape), kMemoLength, 10.0);
  if (window.id == 0 || !window.memo_index) {
    state.SkipWithError("the window is not memoized");
    return;
  }
  // The first pass fills the memo; every value must be the direct one.
  for (std::uint64_t age = 0; age < kMemoLength; ++age) {
    // The comparison is exact, with no tolerance. This pass also keeps the filling out of the
    // timed loop, which would otherwise pay for it in its first 1000 reads.
    if (grain_window_read(cache, window, age, 8) != grain_window_value(window, age)) {
      state.SkipWithError("memo value differs from the direct value");
      return;
    }
  }
  std::uint64_t age = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(grain_window_read(cache, window, age, 8));
    if (++age == kMemoLength) age = 0;
  }
}

void direct_value(benchmark::State& state, GrainWindowShape shape) {
  // Same width, peak, shape, length and age cycle as in memo_lookup, so the two runs differ only
  // in where the value comes from.
  const GrainWindow window =
      make_grain_window(kMemoLength, 0.5f, 0.4f, static_cast<std::uint8_t>(shape));
  std::uint64_t age = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(grain_window_value(window, age));
    if (++age == kMemoLength) age = 0;
  }
}

// Four granular nodes of eight grains with 300 ms grains and a timing spread
// (so the memo does not cover them), each with its own window width: four
// tables of 14400 values fit the program's grant at 48 kHz.
std::optional<SharedProgram> four_granular_program() {
  Patch patch;
  patch.schema_version = 27;
  patch.name = "Four clouds";
  NodeSpec output;
  // The output takes id 0 and goes in first, so the clouds with ids 1 to 4 also sit at positions 1
  // to 4. four_windows_planned and the reservation check index by those numbers.
  output.id = 0;
  output.kind = default_node_kind(NodeKindTag::Output);
  patch.nodes.push_back(output);
  patch.output = 0;
  patch.voice.envelope = AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f};
  patch.voice.velocity_amount = 1.0f;
  patch.voice.gain = 1.0f;
  SampleSpec sample;
  sample.id = 1;
  sample.sample_rate = 48000;
  sample.root_frequency = 440.0f;
  sample.channels = 1;
  sample.pcm.assign(4800, 0.25f);
  patch.samples.push_back(std::move(sample));
  // No two widths are equal, so no two clouds ask for the same window. Cloud ids start at 1, hence
  // the index id - 1 below.
  const std::array<float, 4> widths = {0.2f, 0.3f, 0.4f, 0.6f};
  for (NodeId id = 1; id <= 4; ++id) {
    NodeSpec node;
    node.id = id;
    node.kind = NodeKind{NodeKind::Granular{1, 8}};
    node = node_spec_with_parameter(std::move(node), ParameterId::fixed(ParameterKind::GrainSize),
                                    300.0f);
    node = node_spec_with_parameter(std::move(node),
                                    ParameterId::fixed(ParameterKind::GrainTimingSpread), 0.2f);
    node = node_spec_with_parameter(
        std::move(node), ParameterId::fixed(ParameterKind::GrainWindowWidth), widths[id - 1]);
    patch.nodes.push_back(std::move(node));
    patch.cables.push_back(
        Cable{{id, 0}, {0, 0}, MappingValue::binary32(1.0f), MappingValue::binary32(0.0f)});
  }
  auto program = compile_patch(patch);
  // The reason goes to stderr; the callers see only an empty result and skip their run or, for the
  // byte count, make main return 1.
  if (!program) {
    std::fprintf(stderr, "four clouds: %s\n", fmt_patch_document_error(program.error()).c_str());
    return std::nullopt;
  }
  return std::move(*program);
}

// The rate each plan below is made at.
constexpr float kPlanRate = 48000.0f;

// Whether a plan gives each of the four clouds a table of its own.
bool four_windows_planned(const NodeResourcePlan& plan) {
  // Starts at 1 because entry 0 belongs to the output node.
  for (std::size_t i = 1; i <= 4; ++i) {
    if (plan.grain_windows[i].kind != GrainWindowPlanEntry::Kind::Own) return false;
  }
  return plan.window_bytes > 0;
}

void resource_plan(benchmark::State& state) {
  const auto program = four_granular_program();
  if (!program) {
    state.SkipWithError("the program did not compile");
    return;
  }
  // A plan made before timing shows that the four windows are there, so the timed loop can do
  // without the check.
  const auto first = plan_node_resources(**program, kPlanRate);
  if (!first || !four_windows_planned(*first)) {
    state.SkipWithError("the plan holds no four windows");
    return;
  }
  for (auto _ : state) {
    // The plan is destroyed at the end of the iteration, so the time includes freeing it.
    auto plan = plan_node_resources(**program, kPlanRate);
    benchmark::DoNotOptimize(plan);
  }
}

void resource_reservation(benchmark::State& state) {
  const auto program = four_granular_program();
  if (!program) {
    state.SkipWithError("the program did not compile");
    return;
  }
  const auto plan = plan_node_resources(**program, kPlanRate);
  if (!plan || !four_windows_planned(*plan)) {
    state.SkipWithError("the plan holds no four windows");
    return;
  }
  const ProgramAssetCounts counts = program_asset_counts(**program);
  // One budget serves all iterations, so a reservation that outlived its iteration would count
  // against the later ones.
  auto budget = veltrane::storage::new_synthesis_budget(veltrane::storage::kSynthesisBudgetLimits);
  for (auto _ : state) {
    auto backing = veltrane::storage::try_reserve_synthesis_resources(budget, plan->total());
    // SkipWithError does not leave the loop by itself, so the return is needed.
    if (!backing) {
      state.SkipWithError("the budget refused the plan");
      return;
    }
    NodeResources resources = reserve_node_resources(*plan, counts, std::move(*backing));
    if (resources.grain_windows[4] == nullptr) {
      state.SkipWithError("the last window was not built");
      return;
    }
    benchmark::DoNotOptimize(resources);
  }
}

// Window bytes of the four-cloud program, or nothing when it did not plan
// its four windows.
std::optional<std::uint64_t> four_granular_window_bytes() {
  const auto program = four_granular_program();
  if (!program) return std::nullopt;
  const auto plan = plan_node_resources(**program, kPlanRate);
  if (!plan || !four_windows_planned(*plan)) return std::nullopt;
  return plan->window_bytes;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("wavetable_node", wavetable_node);
  benchmark::RegisterBenchmark("reference/wavetable_bank_read", wavetable_read);
  benchmark::RegisterBenchmark("sample_player/no_seam/speed1", sample_player, 0.0f, 1.0f);
  benchmark::RegisterBenchmark("sample_player/seam/speed1", sample_player, 12.0f, 1.0f);
  benchmark::RegisterBenchmark("sample_player/no_seam/speed3", sample_player, 0.0f, 3.0f);
  benchmark::RegisterBenchmark("sample_player/seam/speed3", sample_player, 12.0f, 3.0f);
  benchmark::RegisterBenchmark("reference/read_sample_at_rate/speed1", sample_read, 1.0);
  benchmark::RegisterBenchmark("reference/read_sample_at_rate/speed3", sample_read, 3.0);
  // The ratio loop below lists the same sizes as text, so a size added here has to be added there
  // too.
  for (const std::uint64_t grains : {8u, 32u, 64u}) {
    const std::string n = std::to_string(grains);
    benchmark::RegisterBenchmark(("grain_cloud/" + n + "/no_table").c_str(), grain_cloud, grains,
                                 false);
    benchmark::RegisterBenchmark(("grain_cloud/" + n + "/table").c_str(), grain_cloud, grains,
                                 true);
    benchmark::RegisterBenchmark(("reference/grain_reads/" + n).c_str(), grain_reads, grains);
  }
  const std::array<std::pair<const char*, GrainWindowShape>, 3> memoized = {
      {{"hann", GrainWindowShape::Hann},
       {"gaussian", GrainWindowShape::Gaussian},
       {"tukey", GrainWindowShape::Tukey}}};
  for (const auto& [name, shape] : memoized) {
    benchmark::RegisterBenchmark((std::string("memo_lookup/") + name).c_str(), memo_lookup, shape);
    benchmark::RegisterBenchmark((std::string("reference/grain_window_value/") + name).c_str(),
                                 direct_value, shape);
  }
  benchmark::RegisterBenchmark("resources/plan/4_granular", resource_plan);
  benchmark::RegisterBenchmark("resources/reserve/4_granular", resource_reservation);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nns per sample above (one sample per iteration)\nratios (same run)\n");
  reporter.print_ratio("wavetable_node", "reference/wavetable_bank_read");
  for (const char* seam : {"no_seam", "seam"}) {
    for (const char* speed : {"speed1", "speed3"}) {
      // Runs with and without a seam are divided by the same reference, chosen by speed alone.
      reporter.print_ratio(std::string("sample_player/") + seam + "/" + speed,
                           std::string("reference/read_sample_at_rate/") + speed);
    }
  }
  for (const char* grains : {"8", "32", "64"}) {
    for (const char* table : {"no_table", "table"}) {
      reporter.print_ratio(std::string("grain_cloud/") + grains + "/" + table,
                           std::string("reference/grain_reads/") + grains);
    }
  }
  for (const char* shape : {"hann", "gaussian", "tukey"}) {
    reporter.print_ratio(std::string("memo_lookup/") + shape,
                         std::string("reference/grain_window_value/") + shape);
  }
  std::printf("(triangle windows are computed directly, never memoized)\n");
  std::printf("\nresources/* above: ns per plan and per reservation of four granular nodes\n");
  std::printf("\nbytes per granular voice (state + owned)\n");
  for (const std::uint64_t grains : {4u, 64u}) {
    std::printf("  %-40llu %zu + %llu\n", static_cast<unsigned long long>(grains),
                sizeof(GranularNodeState),
                static_cast<unsigned long long>(granular_owned_bytes(grains)));
  }
  std::printf("\nwindow bytes per program, four granular nodes of 300 ms grains at %.0f Hz\n",
              static_cast<double>(kPlanRate));
  // The program is compiled and planned again here, apart from the benchmarks, so the byte count
  // appears even when a filter leaves out the resources runs. Without four windows the exit code
  // is 1.
  if (const auto bytes = four_granular_window_bytes()) {
    std::printf("  %-40s %llu\n", "window_bytes", static_cast<unsigned long long>(*bytes));
  } else {
    std::printf("  the program did not plan its four windows\n");
    return 1;
  }
  return 0;
}

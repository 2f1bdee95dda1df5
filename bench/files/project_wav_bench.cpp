// Rendering a project into a stereo float WAV file: a 60 s project of the
// warm modular patch (a four-note chord struck every two seconds, 48 kHz)
// rendered to a file, against the offline render of the same project without
// one in the same run: the ratio is what the file costs. Peak heap while
// rendering 15 s and 60 s shows that memory does not grow with the length.
// Every run checks the frames it rendered (and for the file, its size and
// header) before any figure is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "bench/support/heap_peak.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/replay/graph_replay.hpp"
#include "engine/files/project_wav_render.hpp"

namespace veltrane::engine {
namespace {

constexpr std::uint32_t kRate = 48000;
// A 64-bit constant, so std::min can compare it with the remaining frames without a cast.
constexpr std::uint64_t kBlock = 1024;
constexpr std::uint8_t kChord[] = {48, 55, 60, 64};

// Gives nullopt as soon as one step fails, and the benchmarks turn that into a skipped run.
std::optional<synth::PerformanceProject> make_project(std::uint64_t seconds) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  auto program = synth::compile_patch(patch);
  if (!program) return std::nullopt;
  synth::SceneTimeline timeline;
  // The patch may be moved only now, since compile_patch() above still had to read it.
  timeline.sources.push_back(synth::make_scene_source(
      synth::ModularSceneSource(std::move(patch), std::move(*program)), 8, 1.0f, std::nullopt));
  auto scene = synth::encode_scene_document(kRate, timeline, synth::SceneEngineSettings{});
  if (!scene) return std::nullopt;
  std::vector<synth::RecordedCommand> commands;
  // Strikes a chord only if its full two seconds fit. 60 s give 30 chords and 240 commands; 15 s
  // give 7 chords and 56 commands, the last struck at 12 s and released at 13 s.
  for (std::uint64_t at = 0; at + 2 <= seconds; at += 2) {
    for (std::uint8_t key : kChord) {
      // The size before the append serves as the sequence number, so it equals the command's
      // index.
      commands.push_back(
          {synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{key, 0.0f, 0.8f}}},
           at * kRate, commands.size()});
    }
    for (std::uint8_t key : kChord) {
      commands.push_back({synth::engine_command::Note{0, {synth::NoteCommand::NoteOff{key}}},
                          at * kRate + kRate, commands.size()});
    }
  }
  const std::uint64_t count = commands.size();
  auto take =
      synth::validate_recorded_take({0, seconds * kRate, count, count, kRate, 0, true}, commands);
  if (!take) return std::nullopt;
  auto project = synth::assemble_validated_performance_project(
      std::make_shared<const synth::ColdScene>(std::move(*scene)), std::move(*take), std::nullopt);
  if (!project) return std::nullopt;
  return std::move(*project);
}

const synth::PerformanceProject* project(std::uint64_t seconds) {
  // Each length is built once, and a failed build is remembered as well. A std::map does not move
  // its elements on insertion, so pointers handed out earlier stay valid.
  static std::map<std::uint64_t, std::optional<synth::PerformanceProject>> made;
  auto it = made.find(seconds);
  if (it == made.end()) it = made.emplace(seconds, make_project(seconds)).first;
  return it->second ? &*it->second : nullptr;
}

std::uint32_t header_u32(const std::vector<char>& header, std::size_t at) {
  std::uint32_t value = 0;
  // Little-endian, read from the highest byte down: 44 AC 00 00 gives 0x0000AC44, or 44100. The
  // cast stops a negative char from spreading its sign over the upper bits.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(header[at + i]);
  return value;
}

// The file holds every frame: its size and both header sizes agree.
bool file_holds_frames(const std::filesystem::path& path, std::uint64_t frames) {
  // 68 header bytes, then 8 per frame for two floats. For 60 s that is 2880000 frames, 23040000
  // data bytes and a file of 23040068; the size at offset 4 leaves out the first 8 bytes and reads
  // 23040060. A missing file returns false and does not throw.
  std::error_code error;
  if (std::filesystem::file_size(path, error) != 68 + frames * 8 || error) return false;
  std::vector<char> header(68);
  std::ifstream in(path, std::ios::binary);
  if (!in.read(header.data(), 68)) return false;
  return header_u32(header, 4) == frames * 8 + 60 && header_u32(header, 64) == frames * 8;
}

// Carries the peaks from the benchmark to main(). A length gets an entry only when its run came
// through, so a skipped one stays absent.
std::map<std::uint64_t, std::size_t> g_peak_by_seconds;

void BM_RenderProjectToFloatWavFile(benchmark::State& state) {
  const auto seconds = static_cast<std::uint64_t>(state.range(0));
  const synth::PerformanceProject* performance = project(seconds);
  if (performance == nullptr) return state.SkipWithError("the project does not build");
  // The process number keeps two runs at the same time from writing to one file.
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("vt_bench_project_" + std::to_string(::getpid()) + ".wav");
  std::size_t peak = 0;
  for (auto _ : state) {
    // A new measurement for each render, read straight after it, so the check of the file below
    // does not enter the peak.
    const bench::HeapPeak heap;
    auto rendered = render_project_to_float_wav_file(path, *performance);
    peak = std::max(peak, heap.bytes());
    if (!rendered) {
      std::filesystem::remove(path);
      return state.SkipWithError(rendered.error().c_str());
    }
    // Reading the file back is not part of rendering it, so the clock stops here.
    state.PauseTiming();
    const bool whole = file_holds_frames(path, seconds * kRate);
    state.ResumeTiming();
    if (!whole) {
      std::filesystem::remove(path);
      return state.SkipWithError("the file does not hold every frame");
    }
  }
  std::filesystem::remove(path);
  g_peak_by_seconds[seconds] = peak;
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}
// Real time, because waiting for the disk does not show up as CPU time.
BENCHMARK(BM_RenderProjectToFloatWavFile)
    ->ArgName("seconds")
    ->Arg(15)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// The same block loop with the samples dropped, so what the file version takes beyond this is the
// cost of the file.
void BM_OfflineRender(benchmark::State& state) {
  const auto seconds = static_cast<std::uint64_t>(state.range(0));
  const synth::PerformanceProject* performance = project(seconds);
  if (performance == nullptr) return state.SkipWithError("the project does not build");
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    auto replay = synth::start_graph_replay(
        *performance,
        std::max<std::uint64_t>(1, synth::take_commands_per_block(*performance->take, kBlock)));
    if (!replay) return state.SkipWithError("the replay does not start");
    while (!synth::graph_replay_is_finished(*replay)) {
      const auto n =
          static_cast<std::size_t>(std::min(kBlock, synth::graph_replay_remaining_frames(*replay)));
      if (!synth::render_graph_replay_block_offline(*replay, std::span(left).first(n),
                                                    std::span(right).first(n))) {
        return state.SkipWithError("a replay block failed");
      }
      benchmark::DoNotOptimize(left.data());
      benchmark::DoNotOptimize(right.data());
    }
    // 60 s must come to 2880000 frames, made of 2812 blocks of 1024 and a last one of 512.
    if (replay->rendered_frames != seconds * kRate) {
      return state.SkipWithError("the take was not rendered whole");
    }
  }
}
BENCHMARK(BM_OfflineRender)
    ->ArgName("seconds")
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
}  // namespace veltrane::engine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The library builds these names from the argument, the iteration count and UseRealTime, so a
  // change to either registration must be repeated here.
  reporter.print_ratio("BM_RenderProjectToFloatWavFile/seconds:60/iterations:2/real_time",
                       "BM_OfflineRender/seconds:60/iterations:2/real_time", 66);
  const auto& peaks = veltrane::engine::g_peak_by_seconds;
  // Prints only when both lengths ran. A quotient near 1 means that four times the length needs no
  // more heap.
  if (peaks.count(15) != 0 && peaks.count(60) != 0) {
    std::printf("peak heap while rendering to the file: 15 s %zu bytes, 60 s %zu bytes (%.3f)\n",
                peaks.at(15), peaks.at(60),
                static_cast<double>(peaks.at(60)) / static_cast<double>(peaks.at(15)));
  }
  return 0;
}

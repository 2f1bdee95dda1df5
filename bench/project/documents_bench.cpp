// Saved documents against the bare work on the same bytes: a scene holding a
// 64 MiB stereo sample encoded and decoded (MB/s), each as a ratio to SHA-256
// plus memcpy of its document; a project of a million commands read and
// written, as a ratio to reading the same command records bare; 100,000
// commands composed into a project, as a ratio to a stable sort and merge of
// the same keys; and the peak memory each decode holds above its input, over
// the input's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bench/support/heap_blocks.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/digest/sha256.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/scene/scene.hpp"

namespace {
// Bytes now held in blocks from the replaced operator new, and the highest such total since a
// decode benchmark last reset the peak. The benchmarks read both through plain load and store, so
// the figures cover the whole process, its other threads included.
std::atomic<std::int64_t> g_documents_live{0};
std::atomic<std::int64_t> g_documents_peak{0};
}  // namespace

// Replacing the global operator new catches what standard containers and smart pointers allocate
// anywhere in the program, because the library's default array form forwards here too. Each block
// counts at the size block_size reports for it, so that operator delete, which has only the
// pointer, can subtract the same amount.
void* operator new(std::size_t size) {
  // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
  // request asks for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  // fetch_add returns the total before the addition, so the block's size is added once more to get
  // the total after it: 100 bytes live and a block of 32 give 132.
  const std::int64_t live =
      g_documents_live.fetch_add(static_cast<std::int64_t>(veltrane::bench::block_size(p)),
                                 std::memory_order_relaxed) +
      static_cast<std::int64_t>(veltrane::bench::block_size(p));
  // Raises the peak to live without a lock. When another thread changed the peak first,
  // compare_exchange_weak reloads it, and the loop ends once this total is stored or the peak is
  // already as high. With live 132 and a peak of 120 it stores 132, but if another thread has
  // meanwhile put 140 there, nothing is written.
  std::int64_t peak = g_documents_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_documents_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
// GCC pairs the replaced new with free here and warns, though both are ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  // Deleting null is legal and has no block to subtract.
  if (p == nullptr) return;
  // The size has to be read before free, after which the pointer may no longer be examined.
  g_documents_live.fetch_sub(static_cast<std::int64_t>(veltrane::bench::block_size(p)),
                             std::memory_order_relaxed);
  std::free(p);
}
// The size passed in is the one requested, while the counter was raised by block_size. Forwarding
// to the unsized form keeps both sides in the same measure, so the live total doesn't drift.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using namespace veltrane;
using namespace veltrane::synth;

// One stereo frame is two 4-byte floats, so 64 MiB / 8 gives 8,388,608 frames, or 32 MiB per
// channel and about 175 s at 48 kHz.
constexpr std::size_t kSceneAssetFrames = (64u << 20) / 8;

struct SceneBenchInput {
  SceneTimeline timeline;
  std::vector<std::uint8_t> document;
};

const SceneBenchInput& scene_input() {
  // Built on the first call and shared by the three scene benchmarks. Each of them calls this
  // before its timing loop, so building and encoding the sample never enters a measured time.
  static const SceneBenchInput input = [] {
    std::vector<float> left(kSceneAssetFrames), right(kSceneAssetFrames);
    for (std::size_t i = 0; i < kSceneAssetFrames; ++i) {
      // A ramp that restarts every 4801 frames: frame 0 gives -0.5, frame 4800 just under 0.5,
      // frame 4801 -0.5 again. The right channel is its negation, so the two channels hold
      // different bytes, and they are the same on each run.
      left[i] = static_cast<float>(i % 4801) / 4801.0f - 0.5f;
      right[i] = -left[i];
    }
    SceneBenchInput built;
    SamplerInstrumentSpec sampler;
    sampler.sample = build_stereo_sample_pcm(std::move(left), std::move(right), 48000).value();
    built.timeline.sources.push_back(make_scene_source(
        std::move(sampler), 0, 1.0f, std::vector<SceneNote>{{0, 48000, 60, 0.0f, 1.0f}}));
    // The encoded scene is a temporary that ends with this statement, so its bytes are kept in the
    // input's own vector.
    built.document = *encode_scene_document(48000, built.timeline, {}).value().document;
    return built;
  }();
  return input;
}

void BM_SceneEncode(benchmark::State& state) {
  const SceneBenchInput& input = scene_input();
  for (auto _ : state) {
    // The result is destroyed at the end of the loop body, so releasing the encoded document is
    // part of the measured time.
    auto scene = encode_scene_document(48000, input.timeline, {});
    if (!scene) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(scene);
  }
  // All three scene benchmarks count the document's size per iteration, even the encoder, which
  // starts from the timeline. Their MB/s therefore compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.document.size()));
}

void BM_SceneDecode(benchmark::State& state) {
  const SceneBenchInput& input = scene_input();
  double peak_ratio = 0;
  for (auto _ : state) {
    // The input document is already live here, so subtracting this level leaves just what the
    // decode adds. Setting the peak back to it drops higher peaks from earlier iterations or from
    // building the input.
    const std::int64_t before = g_documents_live.load();
    g_documents_peak.store(before);
    {
      // The context is new for each iteration and dies with the scene at the closing brace, so a
      // decode can't find state left by the one before, and the live total comes back down before
      // the next starting level is read.
      SceneDecodeContext context;
      auto scene = decode_scene_document(input.document, context);
      if (!scene) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(scene);
    }
    // With 200 MB live before, a peak of 330 MB and a document of 65 MB, the ratio is 2.0. It is
    // assigned, not accumulated, so the counter shows the last iteration.
    peak_ratio = static_cast<double>(g_documents_peak.load() - before) /
                 static_cast<double>(input.document.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.document.size()));
  state.counters["peak/input"] = peak_ratio;
}

// The bare work: hash the document and copy it once.
void BM_SceneSha256Copy(benchmark::State& state) {
  const SceneBenchInput& input = scene_input();
  // Allocated and zeroed before the loop, so the iterations measure the copy and not the
  // allocation or the first touch of its pages.
  std::vector<std::uint8_t> copy(input.document.size());
  for (auto _ : state) {
    auto digest = veltrane::digest::sha256(std::span<const std::uint8_t>(input.document));
    std::memcpy(copy.data(), input.document.data(), copy.size());
    benchmark::DoNotOptimize(digest);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.document.size()));
}

// The registered names are the function names, and main looks up the recorded times by these
// strings. Renaming a benchmark means changing its print_ratio call as well.
BENCHMARK(BM_SceneEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneSha256Copy)->Unit(benchmark::kMillisecond);

constexpr std::uint64_t kProjectCommands = 1000000;
constexpr std::uint64_t kComposedCommands = 100000;

// A scene with a single FM source and no note list, so that the commands and not the scene fill
// the project documents.
std::shared_ptr<const ColdScene> bench_scene() {
  SceneTimeline timeline;
  timeline.sources.push_back(make_scene_source(FmConfig{}, 0, 1.0f, std::nullopt));
  return std::make_shared<const ColdScene>(
      encode_scene_document(48000, timeline, SceneEngineSettings{}).value());
}

// Even numbers give a note-on, odd ones a master gain: 130 is a note-on for key 2, and 3 is a gain
// of 3/7. The result depends on i alone, which is what lets BM_ReadEngineCommands write the very
// records that bench_project puts into its take.
EngineCommand bench_command(std::uint64_t i) {
  if (i % 2 == 0) {
    return engine_command::Note{
        0, NoteCommand{NoteCommand::NoteOn{static_cast<std::uint8_t>(i % 128), 0.0f, 0.5f}}};
  }
  return engine_command::MasterGain{static_cast<float>(i % 7) / 7.0f};
}

PerformanceProject bench_project(std::uint64_t count) {
  std::vector<RecordedCommand> commands;
  commands.reserve(count);
  // Four commands share each frame and the sequence number tells them apart: commands 4 to 7 all
  // fall on frame 1. Frames and sequences both rise with i, so the list is already in (frame,
  // sequence) order, which BM_StableSortMerge relies on when it merges these keys unsorted. For a
  // million commands the last frame is 249,999.
  for (std::uint64_t i = 0; i < count; ++i) commands.push_back({bench_command(i), i / 4, i});
  auto take = validate_recorded_take({0, count, count, count, 48000, 0, true}, std::move(commands));
  return assemble_validated_performance_project(bench_scene(), std::move(take.value()),
                                                std::nullopt)
      .value();
}

const std::vector<std::uint8_t>& project_bytes() {
  // Only the encoded bytes stay alive. The project they came from is a temporary and is gone
  // before a decode takes its starting level, so it doesn't count towards the peak.
  static const std::vector<std::uint8_t> bytes =
      encode_performance_project(bench_project(kProjectCommands)).value();
  return bytes;
}

void BM_ProjectDecode(benchmark::State& state) {
  const auto& bytes = project_bytes();
  double peak_ratio = 0;
  for (auto _ : state) {
    // Same measurement as in BM_SceneDecode: the project bytes are already in the starting level,
    // so the peak shows what decoding holds beyond them.
    const std::int64_t before = g_documents_live.load();
    g_documents_peak.store(before);
    {
      auto project = decode_performance_project(bytes);
      if (!project) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(project);
    }
    peak_ratio =
        static_cast<double>(g_documents_peak.load() - before) / static_cast<double>(bytes.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["peak/input"] = peak_ratio;
}
BENCHMARK(BM_ProjectDecode)->Unit(benchmark::kMillisecond);

void BM_ProjectEncode(benchmark::State& state) {
  // Built once outside the loop, so an iteration covers encoding and the release of its result,
  // but not making the commands.
  const PerformanceProject project = bench_project(kProjectCommands);
  for (auto _ : state) benchmark::DoNotOptimize(encode_performance_project(project));
}
BENCHMARK(BM_ProjectEncode)->Unit(benchmark::kMillisecond);

// The same command records, back to back, read with the engine's reader.
void BM_ReadEngineCommands(benchmark::State& state) {
  // The bare reference holds the records alone, with no scene, frame or sequence number around
  // them, written once before timing.
  binary::DocumentBuffer out;
  for (std::uint64_t i = 0; i < kProjectCommands; ++i) {
    if (!write_engine_command(bench_command(i), out)) state.SkipWithError("write failed");
  }
  const std::vector<std::uint8_t> bytes = out.release();
  for (auto _ : state) {
    binary::DocumentCursor in(bytes);
    std::vector<EngineCommand> commands;
    // Room for all the commands is reserved up front, so the loop measures reading and one
    // allocation instead of repeated growth.
    commands.reserve(kProjectCommands);
    while (!in.empty()) commands.push_back(read_engine_command(in).value());
    benchmark::DoNotOptimize(commands.data());
  }
}
BENCHMARK(BM_ReadEngineCommands)->Unit(benchmark::kMillisecond);

struct ComposeInput {
  std::shared_ptr<const PerformanceProject> base;
  std::vector<std::uint64_t> frames;
};

const ComposeInput& compose_input() {
  static const ComposeInput input = [] {
    ComposeInput in;
    in.base = std::make_shared<const PerformanceProject>(bench_project(kComposedCommands));
    for (std::uint64_t i = 0; i < kComposedCommands; ++i) {
      // 7919 and 25,000 share no factor, so the frames jump about yet cover 0 to 24,999 exactly
      // once in each run of 25,000 commands: 0, 7919, 15838, 23757, 6676 and so on. The 100,000
      // added commands therefore put four on each frame, beside the four the base take has there,
      // and they arrive out of order.
      in.frames.push_back((i * 7919) % (kComposedCommands / 4));
    }
    return in;
  }();
  return input;
}

void BM_Compose(benchmark::State& state) {
  const ComposeInput& in = compose_input();
  for (auto _ : state) {
    // Each iteration opens a new composer on the shared base, so commands added earlier don't pile
    // up. Opening, adding and composing are all timed.
    PerformanceComposer composer = open_performance_composer(in.base);
    for (std::uint64_t i = 0; i < kComposedCommands; ++i) {
      if (!composer_add_command(composer, in.frames[i], engine_command::MasterGain{1.0f})) {
        state.SkipWithError("add failed");
      }
    }
    benchmark::DoNotOptimize(compose_performance_timeline(composer));
  }
}
BENCHMARK(BM_Compose)->Unit(benchmark::kMillisecond);

// Keys of the added commands stably sorted, then merged with the take's.
void BM_StableSortMerge(benchmark::State& state) {
  const ComposeInput& in = compose_input();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> base;
  // Taken out of the take once, before timing. std::merge needs this list sorted, which it is
  // because bench_project numbers its commands in rising order.
  for (const auto& c : in.base->take->commands()) base.push_back({c.frame, c.sequence});
  for (auto _ : state) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> added;
    added.reserve(in.frames.size());
    // The second half of the key is the order of adding, so commands on the same frame keep that
    // order when pairs are compared.
    for (std::uint64_t i = 0; i < in.frames.size(); ++i) added.push_back({in.frames[i], i});
    std::stable_sort(added.begin(), added.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged(base.size() + added.size());
    // On equal keys std::merge takes from its first range. On frame 0 the added key (0, 0) comes
    // out before the take's (0, 0), then the take's sequences 1 to 3 follow, then the added key
    // (0, 25000).
    std::merge(added.begin(), added.end(), base.begin(), base.end(), merged.begin());
    benchmark::DoNotOptimize(merged.data());
  }
}
BENCHMARK(BM_StableSortMerge)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Keeps each benchmark's time by name, which the ratios below need. They can only be printed
  // after the run has filled it.
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("BM_SceneEncode", "BM_SceneSha256Copy", 24);
  reporter.print_ratio("BM_SceneDecode", "BM_SceneSha256Copy", 24);
  reporter.print_ratio("BM_ProjectDecode", "BM_ReadEngineCommands", 24);
  // Encoding a project has no bare writer of its own: it is set against reading the records, the
  // same reference as decoding.
  reporter.print_ratio("BM_ProjectEncode", "BM_ReadEngineCommands", 24);
  reporter.print_ratio("BM_Compose", "BM_StableSortMerge", 24);
  return 0;
}

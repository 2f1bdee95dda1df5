// Saved documents against the bare work on the same bytes: a scene holding a
// 64 MiB stereo sample encoded and decoded (MB/s), each as a ratio to SHA-256
// plus memcpy of its document; and the peak memory a decode holds above its
// input, over the input's size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/digest/sha256.hpp"
#include "core/synth/project/scene/scene.hpp"

namespace {
std::atomic<std::int64_t> g_documents_live{0};
std::atomic<std::int64_t> g_documents_peak{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::int64_t live =
      g_documents_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)),
                                 std::memory_order_relaxed) +
      static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_documents_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_documents_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
// GCC pairs the replaced new with free here and warns, though both are ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_documents_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)),
                             std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using namespace veltrane::synth;

constexpr std::size_t kSceneAssetFrames = (64u << 20) / 8;

struct SceneBenchInput {
  SceneTimeline timeline;
  std::vector<std::uint8_t> document;
};

const SceneBenchInput& scene_input() {
  static const SceneBenchInput input = [] {
    std::vector<float> left(kSceneAssetFrames), right(kSceneAssetFrames);
    for (std::size_t i = 0; i < kSceneAssetFrames; ++i) {
      left[i] = static_cast<float>(i % 4801) / 4801.0f - 0.5f;
      right[i] = -left[i];
    }
    SceneBenchInput built;
    SamplerInstrumentSpec sampler;
    sampler.sample = build_stereo_sample_pcm(std::move(left), std::move(right), 48000).value();
    built.timeline.sources.push_back(make_scene_source(
        std::move(sampler), 0, 1.0f, std::vector<SceneNote>{{0, 48000, 60, 0.0f, 1.0f}}));
    built.document = *encode_scene_document(48000, built.timeline, {}).value().document;
    return built;
  }();
  return input;
}

void BM_SceneEncode(benchmark::State& state) {
  const SceneBenchInput& input = scene_input();
  for (auto _ : state) {
    auto scene = encode_scene_document(48000, input.timeline, {});
    if (!scene) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(scene);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.document.size()));
}

void BM_SceneDecode(benchmark::State& state) {
  const SceneBenchInput& input = scene_input();
  double peak_ratio = 0;
  for (auto _ : state) {
    const std::int64_t before = g_documents_live.load();
    g_documents_peak.store(before);
    {
      SceneDecodeContext context;
      auto scene = decode_scene_document(input.document, context);
      if (!scene) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(scene);
    }
    peak_ratio = static_cast<double>(g_documents_peak.load() - before) /
                 static_cast<double>(input.document.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.document.size()));
  state.counters["peak/input"] = peak_ratio;
}

// The bare work: hash the document and copy it once.
void BM_SceneSha256Copy(benchmark::State& state) {
  const SceneBenchInput& input = scene_input();
  std::vector<std::uint8_t> copy(input.document.size());
  for (auto _ : state) {
    auto digest = veltrane::digest::sha256(std::span<const std::uint8_t>(input.document));
    std::memcpy(copy.data(), input.document.data(), copy.size());
    benchmark::DoNotOptimize(digest);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.document.size()));
}

BENCHMARK(BM_SceneEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneSha256Copy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("BM_SceneEncode", "BM_SceneSha256Copy", 24);
  reporter.print_ratio("BM_SceneDecode", "BM_SceneSha256Copy", 24);
  return 0;
}

// Host state codec throughput on a state of about 1 MB and one of about
// 60 MB (a patch carrying a large sample), each against nlohmann::json
// parsing the same text, the peak bytes a validating decode allocates, and
// document replacement over all 1024 slots: hiding every bound slot, and
// bringing 1024 dormant bindings back.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/state_json.hpp"

// Live and peak heap bytes of this program, for the decode's peak.
namespace {
// Both counters are constant-initialized, so allocations made before main are counted correctly
// too. They hold requested sizes, without the 16-byte headers.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
}  // namespace

// Puts the size in front of each block so that delete can subtract it without being told. The
// header is 16 bytes, though the size needs fewer, to keep the 16-byte alignment malloc gives on
// 64-bit platforms. The default array forms end up here as well.
void* operator new(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t live = g_live.fetch_add(size) + size;
  std::size_t peak = g_peak.load();
  // Raises the peak without a lock. A failed exchange reloads peak: with live at 500 and peak at
  // 400, another thread storing 600 makes the exchange fail, and the loop ends because 500 is no
  // longer higher.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + 16;
}
void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  // Steps back to the header written by operator new; the address malloc returned is the one free
  // needs.
  void* block = static_cast<char*>(pointer) - 16;
  g_live.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}
// The header already has the size, so the argument is not used.
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }

namespace veltrane::synth_host {
namespace {

// Builds a state whose size is nearly all sample data. The noise comes from a fixed seed, so each
// run encodes the same text.
State state_with_sample(std::size_t pcm_values) {
  State state;
  state.patch.schema_version = 46;
  state.patch.name = "Benchmark";
  synth::NodeSpec player;
  player.id = 1;
  player.kind = synth::default_node_kind(synth::NodeKindTag::SamplePlayer);
  synth::NodeSpec output;
  output.id = 2;
  output.kind = synth::default_node_kind(synth::NodeKindTag::Output);
  state.patch.nodes = {player, output};
  state.patch.output = 2;
  synth::SampleSpec sample;
  sample.id = 1;
  sample.sample_rate = 48000;
  sample.root_frequency = 261.62558f;
  sample.channels = 2;
  sample.pcm.resize(pcm_values);
  std::uint64_t seed = 0x5eed;
  for (float& value : sample.pcm) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The top 24 bits give 0 to 16777215, mapped to -1.0 up to just below 1.0: 0 becomes -1.0 and
    // 8388608 becomes 0.0. A float holds 24 significant bits, so the conversion is exact, and the
    // varied values need many digits in the text.
    value = static_cast<float>(seed >> 40) / 8388608.0f - 1.0f;
  }
  state.patch.samples.push_back(std::move(sample));
  state.bindings.resize(kHostSlotCount);
  // The bit pattern of the double 0.5, one for each slot.
  state.normalized_bits.assign(kHostSlotCount, 0x3FE0000000000000u);
  return state;
}

// Encodes a size once and keeps the text for all three codec benchmarks. References into a
// std::map stay valid when other sizes are added, so callers may hold on to the result. The trial
// decode shows that the text is accepted, which BM_Encode relies on when it dereferences its own
// decode unchecked.
const std::string& text_of(std::size_t pcm_values) {
  static std::map<std::size_t, std::string> texts;
  auto& text = texts[pcm_values];
  if (text.empty()) {
    auto encoded = host_state_encode_json(state_with_sample(pcm_values));
    if (!encoded || !host_state_decode_json(*encoded)) std::abort();
    text = std::move(*encoded);
  }
  return text;
}

// Decode, encode and nlohmann all count the length of the text as their bytes, so their rates
// compare directly. MB here is a million bytes.
void rate(benchmark::State& run, std::size_t bytes) {
  run.counters["MB/s"] = benchmark::Counter(static_cast<double>(run.iterations() * bytes) / 1e6,
                                            benchmark::Counter::kIsRate);
  run.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Decode(benchmark::State& run, std::size_t pcm_values) {
  const std::string& text = text_of(pcm_values);
  std::size_t peak = 0;
  for (auto _ : run) {
    // The cached texts are live as well, so the peak is restarted from the current level and that
    // level is subtracted afterwards: 70 MB before and a peak of 250 MB report 180. The figure
    // kept is the last iteration's.
    const std::size_t before = g_live.load();
    g_peak.store(before);
    auto state = host_state_decode_json(text);
    benchmark::DoNotOptimize(state);
    peak = g_peak.load() - before;
  }
  rate(run, text.size());
  run.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

void BM_Encode(benchmark::State& run, std::size_t pcm_values) {
  const std::string& text = text_of(pcm_values);
  const State state = *host_state_decode_json(text);
  for (auto _ : run) {
    auto written = host_state_encode_json(state);
    benchmark::DoNotOptimize(written);
  }
  rate(run, text.size());
}

// Parses into a generic tree and does not check that the text is a valid host state, so it is a
// reference for parsing alone.
void BM_Nlohmann(benchmark::State& run, std::size_t pcm_values) {
  const std::string& text = text_of(pcm_values);
  for (auto _ : run) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  rate(run, text.size());
}

// A patch whose catalogue is exactly 1024 controls (macros fill it up), all
// bound.
const ValidatedHostState& all_bound() {
  static const ValidatedHostState state = [] {
    synth::Patch patch;
    patch.schema_version = 46;
    synth::NodeSpec output;
    output.id = 1;
    output.kind = synth::default_node_kind(synth::NodeKindTag::Output);
    patch.nodes = {output};
    patch.output = 1;
    // Global values within their ranges, so that hidden globals keep them.
    patch.voice = synth::VoiceConfig{synth::AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f}, 1.0f, 0.5f};
    const fx::EffectDocument passthrough = fx::effect_document_passthrough();
    // The catalogue is counted again on each pass, so the number of macros adapts to what the rest
    // of the patch takes up. If the rest came to 24 controls and a macro adds one, 1000 macros
    // would be added.
    for (synth::MacroId id = 8; host_control_catalogue(patch, passthrough).size() < kHostSlotCount;
         ++id) {
      synth::MacroSpec macro;
      macro.id = id;
      macro.name = "m";
      patch.macros.push_back(macro);
    }
    auto built = initial_host_state_automatic(patch);
    if (!built) {
      std::fprintf(stderr, "%s\n", host_error_text(built.error()).c_str());
      std::abort();
    }
    return std::move(*built);
  }();
  return state;
}

const BindingSelection kHideAll{BindingSelection::Replace{}};

void BM_ReplaceHidingAll(benchmark::State& run) {
  const ValidatedHostState& state = all_bound();
  const fx::EffectDocument passthrough = fx::effect_document_passthrough();
  for (auto _ : run) {
    // Replaces the document with itself under an empty selection, so the bindings are all that
    // changes. The check confirms that all 1024 went dormant, or the time would be for less work.
    auto next = host_document_replace(state, state.state.patch, passthrough, kHideAll);
    if (!next || next->state.dormant_bindings.size() != kHostSlotCount) std::abort();
    benchmark::DoNotOptimize(next);
  }
}

void BM_ReplaceRestoringAll(benchmark::State& run) {
  const fx::EffectDocument passthrough = fx::effect_document_passthrough();
  // Static because the library may call this function several times to settle the iteration count;
  // the hidden state is built once, outside the loop.
  static const ValidatedHostState hidden =
      *host_document_replace(all_bound(), all_bound().state.patch, passthrough, kHideAll);
  // Names the whole catalogue, so that every dormant binding is wanted back; the check in the loop
  // fails if one stays dormant.
  const BindingSelection every{
      BindingSelection::Explicit{host_control_catalogue(hidden.state.patch, passthrough)}};
  for (auto _ : run) {
    auto next = host_document_replace(hidden, hidden.state.patch, passthrough, every);
    if (!next || !next->state.dormant_bindings.empty()) std::abort();
    benchmark::DoNotOptimize(next);
  }
}

// A value takes about 11 bytes of text: 90000 come to about 1 MB and 5400000 to about 59 MB.
constexpr std::size_t kSmall = 90000;    // about 1 MB of text
constexpr std::size_t kLarge = 5400000;  // about 60 MB

BENCHMARK_CAPTURE(BM_Decode, small, kSmall)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, small, kSmall)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Nlohmann, small, kSmall)->Unit(benchmark::kMillisecond);
// The fixed count keeps the large runs short. It also adds "/iterations:2" to the name, which main
// spells out when it looks up the large results.
BENCHMARK_CAPTURE(BM_Decode, large, kLarge)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Encode, large, kLarge)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Nlohmann, large, kLarge)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReplaceHidingAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceRestoringAll)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltrane::synth_host

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"small", "large/iterations:2"}) {
    for (const char* what : {"BM_Decode", "BM_Encode"}) {
      reporter.print_ratio(std::string(what) + "/" + size, std::string("BM_Nlohmann/") + size);
    }
  }
  benchmark::Shutdown();
  return 0;
}

// The hosted editor's Live signals client and sound import: one sub-pump
// pass taking a 16-packet answer (its checks, the ring append and the
// window's view) against decoding the same payload alone, the allocations
// of an idle pass, preparing a large preset against reading it alone, and
// polling a running import on the UI thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/import.hpp"
#include "app/plugin/editor/signals.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/sound/factory/initial_sound.hpp"
#include "core/sound/preset/preset_file.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth_host/host_state/prepare.hpp"

// Allocations of this program, for the idle pass.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
[[gnu::noinline]] void release_block(void* block) noexcept { std::free(block); }
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* pointer) noexcept { release_block(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release_block(pointer); }

namespace veltrane::plugin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const Clock::time_point kStart = Clock::time_point{} + 100s;
constexpr std::uint64_t kSelection = 4;

bridge::ObservationProbe probe() {
  bridge::ObservationProbe made;
  made.taps[0].target = synth::ProbeTarget::NodeOutput{7, 1};
  made.taps[1].target = synth::ProbeTarget::NodeOutput{7, 0};
  return made;
}

// Sixteen packets of the newest voice, two binary32 outputs each.
bridge::ObservationSnapshot sixteen_packets() {
  bridge::ObservationSnapshot snapshot;
  snapshot.stream = {5, 2};
  snapshot.latest_admitted = {5, 3};
  snapshot.rate = 48000;
  snapshot.status = {{5, 3}, {5, 2}, std::nullopt};
  snapshot.ticket = kSelection;
  snapshot.token = 2;
  snapshot.applied_token = 2;
  snapshot.selection = probe();
  for (std::uint64_t i = 0; i < bridge::kObservationPacketSlots; ++i) {
    bridge::ObservedSample sample;
    sample.pitch = 60;
    sample.activation = 1;
    for (std::size_t tap = 0; tap < 2; ++tap) {
      sample.values[tap] = bridge::ObservedValue{false,
                                                 std::bit_cast<std::uint64_t>(0.25 * double(i)),
                                                 std::nullopt,
                                                 std::nullopt,
                                                 bridge::ObservedPrecision::binary32,
                                                 std::nullopt};
    }
    snapshot.packets.push_back(bridge::ObservedPacket{
        {5, 3}, ~std::uint64_t{0}, 2, 255 + 256 * i, 48000, 0, 11, probe(), sample});
  }
  return snapshot;
}

const std::string& payload() {
  static const std::string text = [] {
    auto encoded = bridge::observation_response_encode(sixteen_packets());
    if (!encoded) {
      const std::string text(encoded.error().message());
      std::fprintf(stderr, "snapshot: %s\n", text.c_str());
      std::abort();
    }
    return *encoded;
  }();
  return text;
}

// A controller that answers every poll with the payload, decoded.
struct AnswerServices final : CoordinatorServices {
  std::uint64_t connection_generation() override { return 1; }
  editor::SessionResult<bridge::RequestTicket> submit(const bridge::RequestWire&,
                                                      bridge::RetainedStorage) override {
    return bridge::RequestTicket{1, 1, 1};
  }
  editor::SessionResult<std::optional<bridge::EditorOutcome>> take_response(
      const bridge::RequestTicket&) override {
    return std::optional<bridge::EditorOutcome>();
  }
  editor::SessionResult<void> retransmit(const bridge::RequestTicket&) override { return {}; }
  editor::SessionResult<bridge::RequestTicket> send_observation_request() override {
    return bridge::RequestTicket{1, 1, 1};
  }
  editor::SessionResult<std::optional<ObservationAnswer>> take_observation(
      const bridge::RequestTicket&) override {
    return std::optional<ObservationAnswer>();
  }
  void abandon(const bridge::RequestTicket&) override {}
  bool cancel(const bridge::RequestTicket&) override { return false; }
  void refresh_host_parameters() override {}
  editor::ResourceHandle resources() override { return nullptr; }
  ControllerSelection observation_selection() override { return selection; }
  editor::SessionResult<LiveSignalsPoll> live_signals_poll(const bridge::RequestTicket&) override {
    if (!answer) return LiveSignalsPoll{};
    auto decoded = bridge::observation_response_decode(payload());
    if (!decoded) return editor::refuse(std::string(decoded.error().message()));
    return LiveSignalsPoll{
        LiveSignalsPoll::Kind::answer,
        {},
        {},
        std::make_shared<const bridge::ObservationSnapshot>(std::move(*decoded))};
  }

  ControllerSelection selection{kSelectionNewest, probe(), {0, 0}, kSelection};
  bool answer = true;
};

void outstanding(EditorCoordinator& coordinator) {
  coordinator.live_signals.request = LiveSignalsRequest{kStart, {1, 1, 2}, {0, 0}, kSelection};
}

void BM_SubPumpSixteenPackets(benchmark::State& run) {
  AnswerServices services;
  EditorCoordinator coordinator;
  coordinator.live_signals.selection = services.selection;
  payload();
  std::size_t shown = 0;
  for (auto _ : run) {
    outstanding(coordinator);
    live_signals_pump(coordinator, services, kStart + 1ms, false);
    const LiveSignalsView view = live_signals_view(coordinator, services);
    shown = view.ring ? view.ring->size() : 0;
    benchmark::DoNotOptimize(view);
  }
  if (coordinator.live_signals.status != kSignalsShowing ||
      shown < bridge::kObservationPacketSlots) {
    run.SkipWithError("the answer was not taken");
  }
}
BENCHMARK(BM_SubPumpSixteenPackets);

void BM_DecodeSixteenPackets(benchmark::State& run) {
  const std::string& text = payload();
  for (auto _ : run) {
    auto decoded = bridge::observation_response_decode(text);
    if (!decoded || decoded->packets.size() != 16) {
      run.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_DecodeSixteenPackets);

void BM_IdlePassAllocations(benchmark::State& run) {
  AnswerServices services;
  services.answer = false;
  EditorCoordinator coordinator;
  coordinator.live_signals.selection = services.selection;
  outstanding(coordinator);
  live_signals_pump(coordinator, services, kStart + 1ms, false);
  std::uint64_t allocations = 0;
  std::uint64_t passes = 0;
  for (auto _ : run) {
    const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    live_signals_pump(coordinator, services, kStart + 2ms, false);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    ++passes;
  }
  if (!coordinator.live_signals.request) run.SkipWithError("the request went");
  run.counters["allocations_per_pass"] =
      passes == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(passes);
}
BENCHMARK(BM_IdlePassAllocations);

std::filesystem::path large_preset_path() {
  return std::filesystem::temp_directory_path() /
         ("veltrane-import-bench-" + std::to_string(::getpid()) + ".json");
}

void remove_large_preset() {
  std::error_code ignored;
  std::filesystem::remove(large_preset_path(), ignored);
}

// A bare patch of about 60 MB of sample points (a bare patch is written up to 64 MiB), written
// once.
const std::filesystem::path& large_preset() {
  static const std::filesystem::path path = [] {
    synth::Patch patch;
    patch.schema_version = 46;
    patch.name = "Benchmark";
    patch.voice = synth::GlobalControlState{}.voice;
    synth::NodeSpec player;
    player.id = 1;
    player.kind = synth::default_node_kind(synth::NodeKindTag::SamplePlayer);
    synth::NodeSpec output;
    output.id = 2;
    output.kind = synth::default_node_kind(synth::NodeKindTag::Output);
    patch.nodes = {player, output};
    patch.output = 2;
    // Just under the most sample points a sound may hold.
    std::uint64_t seed = 0x5eed;
    for (std::uint32_t id = 0; id < 1; ++id) {
      synth::SampleSpec sample;
      sample.id = id;
      sample.sample_rate = 48000;
      sample.root_frequency = 261.62558f;
      sample.channels = 2;
      sample.pcm.resize(2000000);
      for (float& value : sample.pcm) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        value = static_cast<float>(seed >> 40) / 8388608.0f - 1.0f;
      }
      patch.samples.push_back(std::move(sample));
    }
    auto text = synth::encode_patch_json(patch);
    if (!text) {
      std::fprintf(stderr, "preset: %s\n", synth::fmt_patch_document_error(text.error()).c_str());
      std::abort();
    }
    const auto file = large_preset_path();
    std::ofstream(file, std::ios::binary) << *text;
    return file;
  }();
  return path;
}

std::shared_ptr<storage::SynthesisBudget> bench_budget() {
  auto budget = storage::new_synthesis_budget({536870912, 1000000});
  if (!budget) std::abort();
  return budget;
}

void BM_PrepareLargePreset(benchmark::State& run) {
  const auto budget = bench_budget();
  auto initial = sound::build_initial_sound(budget);
  if (!initial) std::abort();
  const sound::SoundEditSession session = sound::open_sound_edit_session(*initial, 64, 134217728);
  auto state = synth_host::initial_host_state_automatic(sound::program_patch(*initial->patch()));
  if (!state) std::abort();
  editor::HostSnapshot snapshot;
  snapshot.document.state = state->state;
  const ImportSource source{ImportSource::File{large_preset()}};
  const std::atomic<bool> cancel{false};
  std::size_t rows = 0;
  for (auto _ : run) {
    ImportOutcome outcome =
        import_prepare(source, sound::begin_sound_edit_transaction(session, "Import sound"),
                       snapshot, budget, nullptr, cancel);
    const auto* candidate = std::get_if<ImportCandidate>(&outcome.kind);
    if (candidate == nullptr) {
      const auto* text = std::get_if<std::string>(&outcome.kind);
      run.SkipWithError(text ? text->c_str() : "no candidate");
      break;
    }
    rows = candidate->rows.size();
  }
  run.counters["rows"] = static_cast<double>(rows);
  run.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(large_preset())) / 1e6;
}
BENCHMARK(BM_PrepareLargePreset)->Unit(benchmark::kMillisecond);

void BM_ReadLargePreset(benchmark::State& run) {
  const auto budget = bench_budget();
  for (auto _ : run) {
    auto loaded = sound::read_preset_file(large_preset(), budget);
    if (!loaded) {
      run.SkipWithError(sound::fmt_preset_file_error(loaded.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_ReadLargePreset)->Unit(benchmark::kMillisecond);

void BM_ImportPollWhileWorking(benchmark::State& run) {
  EditorCoordinator coordinator;
  coordinator.import_preview.open = true;
  auto worker = std::make_shared<ImportWorker>();
  worker->shared = std::make_shared<ImportWorkerShared>();
  coordinator.import_preview.worker = worker;
  for (auto _ : run) {
    import_preview_poll(coordinator);
    benchmark::DoNotOptimize(coordinator.import_preview.worker);
  }
  if (!coordinator.import_preview.worker) run.SkipWithError("the worker went");
}
BENCHMARK(BM_ImportPollWhileWorking);

}  // namespace

void remove_large_preset_at_exit() { remove_large_preset(); }

}  // namespace veltrane::plugin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_SubPumpSixteenPackets", "BM_DecodeSixteenPackets");
  reporter.print_ratio("BM_PrepareLargePreset", "BM_ReadLargePreset");
  veltrane::plugin::remove_large_preset_at_exit();
  benchmark::Shutdown();
  return 0;
}

// The retained editor session's costs with a sound of about 10 MB: a pass
// that applies the host's snapshot (decoding the answer, accepting it and
// opening the first session) against parsing the same bytes as JSON, and
// the bytes the retained owner then holds. Its costs against the real
// processor are in coordinator_host_bench.cpp.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth_host/host_state/prepare.hpp"

// Live heap bytes of this program, for what the owner holds.
namespace {
// Sums the sizes asked for, without the 16 bytes each block carries in front. It is atomic because
// any thread may allocate.
std::atomic<std::size_t> g_live{0};
[[gnu::noinline]] void release_block(void* block) noexcept { std::free(block); }
// Out of line, so the compiler does not judge the header's offset against
// the object it precedes.
[[gnu::noinline]] void* block_of(void* pointer) noexcept {
  return static_cast<char*>(pointer) - 16;
}
}  // namespace

// Puts a 16-byte header holding the size before every block: a request for 100 bytes takes 116
// from malloc, stores 100 and returns the address 16 further on. The full 16 bytes, where 8 would
// hold the size, preserve malloc's usual alignment. The default array forms forward here and are
// counted too; over-aligned allocations use separate operators and are not.
void* operator new(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  g_live.fetch_add(size);
  return static_cast<char*>(block) + 16;
}
void operator delete(void* pointer) noexcept {
  // Deleting null is legal and has no header to read.
  if (pointer == nullptr) return;
  void* block = block_of(pointer);
  // The size has to be read before the block is freed, since it lies inside that block.
  g_live.fetch_sub(*static_cast<std::size_t*>(block));
  release_block(block);
}
// The header already knows the size, so the argument is ignored.
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }

namespace veltrane::plugin {
namespace {

using namespace std::chrono_literals;
using Outcome = bridge::EditorOutcome;

// Binary32 sample points of a snapshot text of about 10 MB.
constexpr std::size_t kPcmValues = 900000;
constexpr std::uint64_t kOwner = 3;

// Builds a small valid patch, a sample player and an output node, whose bulk is the sample data.
// The 900000 values over two channels make 450000 frames, or 9.375 seconds at 48000.
synth_host::State large_state() {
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
  // Names the output node by its id, not by its position in the list.
  patch.output = 2;
  synth::SampleSpec sample;
  sample.id = 0;
  sample.sample_rate = 48000;
  sample.root_frequency = 261.62558f;
  sample.channels = 2;
  sample.pcm.resize(kPcmValues);
  // The seed is fixed, so every run encodes the same bytes and timings stay comparable.
  std::uint64_t seed = 0x5eed;
  for (float& value : sample.pcm) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves the top 24 bits, 0 to 16777215, which binary32 holds exactly. Dividing by
    // 8388608 and subtracting 1 maps 0 to -1 and 16777215 to just under 1.
    value = static_cast<float>(seed >> 40) / 8388608.0f - 1.0f;
  }
  patch.samples.push_back(std::move(sample));
  auto initial = synth_host::initial_host_state_automatic(patch);
  if (!initial) std::abort();
  return initial->state;
}

// The snapshot answer's bytes, as the processor sends them.
const std::string& snapshot_payload() {
  // Built on the first call and kept for the rest of the program. Building it is slow and
  // allocates a lot, so each benchmark makes that call before its loop.
  static const std::string payload = [] {
    const synth_host::SessionRevision session{kOwner, 4};
    editor::HostSnapshot snapshot{
        editor::HostDocument{large_state(), session, synth_host::AuthoringRevision{kOwner, 9}},
        synth_host::SessionStatus{session, session, session}, 48000.0, std::nullopt};
    auto encoded = bridge::editor_outcome_encode(Outcome{Outcome::Snapshot{std::move(snapshot)}});
    if (!encoded) std::abort();
    return *encoded;
  }();
  return payload;
}

// A bridge of one answer: the snapshot decoded when taken.
struct SnapshotServices final : CoordinatorServices {
  // Must equal the generation set in awaiting_snapshot, so that the coordinator sees an unchanged
  // connection.
  std::uint64_t connection_generation() override { return 1; }
  editor::SessionResult<bridge::RequestTicket> submit(const bridge::RequestWire&,
                                                      bridge::RetainedStorage) override {
    // The count starts at 1 and is raised first, so the first new ticket is number 2 and can never
    // be taken for the snapshot's ticket 1.
    return bridge::RequestTicket{1, 1, ++number};
  }
  editor::SessionResult<std::optional<Outcome>> take_response(
      const bridge::RequestTicket& ticket) override {
    // Only ticket 1 has an answer; for any other an empty optional says that nothing has arrived
    // yet.
    if (ticket.number != 1) return std::optional<Outcome>();
    // Decoding here, and not ahead of time, puts its cost inside the timed pump.
    auto decoded = bridge::editor_outcome_decode(snapshot_payload());
    if (!decoded) return editor::refuse(decoded.error().text);
    return std::optional<Outcome>(std::move(*decoded));
  }
  editor::SessionResult<void> retransmit(const bridge::RequestTicket&) override { return {}; }
  editor::SessionResult<bridge::RequestTicket> send_observation_request() override {
    return bridge::RequestTicket{1, 1, ++number};
  }
  editor::SessionResult<std::optional<ObservationAnswer>> take_observation(
      const bridge::RequestTicket&) override {
    return std::optional<ObservationAnswer>();
  }
  void abandon(const bridge::RequestTicket&) override {}
  bool cancel(const bridge::RequestTicket&) override { return false; }
  void refresh_host_parameters() override {}
  editor::ResourceHandle resources() override { return budget; }

  editor::ResourceHandle budget = storage::new_synthesis_budget({536870912, 1000000});
  std::uint64_t number = 1;
};

// An arbitrary moment away from the clock's epoch. The benchmarks pump 1 ms later, so the pending
// request looks freshly sent.
const Instant kStart = Instant{} + 100s;

// A coordinator waiting for the snapshot it asked for.
EditorCoordinator awaiting_snapshot() {
  EditorCoordinator coordinator;
  coordinator.connection_generation = 1;
  // The last 1 is the ticket number that take_response answers; with another number the pump would
  // find no snapshot.
  coordinator.pending_request = PendingRequest{kStart, {1, 1, 1}, RequestKind::kSnapshot};
  coordinator.requests_suspended = true;
  return coordinator;
}

// Only the pump is timed. A pass needs a fresh coordinator, as the first session can be opened
// just once in each, so creating and destroying it happens while the clock is stopped.
void BM_CoordinatorFirstSnapshot(benchmark::State& run) {
  SnapshotServices services;
  // Called for its side effect: without it the first pass would also pay for building and encoding
  // the state.
  snapshot_payload();
  for (auto _ : run) {
    run.PauseTiming();
    auto coordinator = std::make_unique<EditorCoordinator>(awaiting_snapshot());
    run.ResumeTiming();
    auto passed = coordinator_pump(*coordinator, services, kStart + 1ms);
    if (!passed || !coordinator->session) {
      run.SkipWithError(passed ? "no session"
                               : editor::fmt_editor_session_error(passed.error()).c_str());
      // SkipWithError does not leave the loop by itself.
      break;
    }
    run.PauseTiming();
    coordinator.reset();
    run.ResumeTiming();
  }
  run.counters["payload_MB"] = static_cast<double>(snapshot_payload().size()) / 1e6;
}
BENCHMARK(BM_CoordinatorFirstSnapshot)->Unit(benchmark::kMillisecond);

void BM_JsonParseSnapshot(benchmark::State& run) {
  const std::string& payload = snapshot_payload();
  for (auto _ : run) {
    auto value = json::parse_value(payload);
    if (!value) {
      run.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_JsonParseSnapshot)->Unit(benchmark::kMillisecond);

void BM_RetainedOwnerBytes(benchmark::State& run) {
  SnapshotServices services;
  // Builds the static payload before the first reading of g_live; otherwise its roughly 10 MB
  // would be counted as held by the coordinator.
  snapshot_payload();
  std::size_t held = 0;
  for (auto _ : run) {
    const std::size_t before = g_live.load();
    auto coordinator = std::make_unique<EditorCoordinator>(awaiting_snapshot());
    if (!coordinator_pump(*coordinator, services, kStart + 1ms) || !coordinator->session) {
      run.SkipWithError("no session");
      break;
    }
    // Taken while the coordinator is alive and after the pump has freed its temporaries, so the
    // difference is what stays allocated, the coordinator object included.
    held = g_live.load() - before;
  }
  run.counters["held_MB"] = static_cast<double>(held) / 1e6;
}
// The result is the counter and not the time, so a single pass is enough.
BENCHMARK(BM_RetainedOwnerBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace veltrane::plugin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Both benchmarks work on the same payload, so the ratio tells how many plain JSON parses one
  // applied snapshot costs.
  reporter.print_ratio("BM_CoordinatorFirstSnapshot", "BM_JsonParseSnapshot");
  benchmark::Shutdown();
  return 0;
}

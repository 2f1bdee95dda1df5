// The editor session's costs on a sample-heavy sound (the largest PCM a
// patch may hold): opening
// a session from a snapshot and matching the answer to an admission, each
// against preparing the same host state; a physical-control baseline of 256
// controls against one; and the bytes a session holds with that sound and
// 64 history entries against the sound's byte cost.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth_host/host_state/allocations.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "engine/editor/baseline.hpp"
#include "engine/editor/prepare.hpp"
#include "engine/editor/receipts.hpp"

// Live heap bytes of this program, for what a session holds.
namespace {
// Constant initialization makes the counter usable by allocations in static constructors that run
// before main. It is atomic because any thread may allocate.
std::atomic<std::size_t> g_live{0};
// Out of line, so that no caller sees a free of what operator new returned.
[[gnu::noinline]] void release_block(void* block) noexcept { std::free(block); }
}  // namespace

// Each block gets a 16-byte header that holds the requested size, so the delete operators can
// subtract exactly what was added. A header of 16 rather than sizeof(std::size_t) keeps the
// returned pointer aligned to 16 bytes when malloc's is. The count takes in the requested bytes
// only, not the header: a request for 100 allocates 116 and adds 100.
void* operator new(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  g_live.fetch_add(size);
  return static_cast<char*>(block) + 16;
}
void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  // Steps back to the header that operator new wrote; the size has to be read before the block is
  // freed.
  void* block = static_cast<char*>(pointer) - 16;
  g_live.fetch_sub(*static_cast<std::size_t*>(block));
  release_block(block);
}
// The size passed in is ignored in favour of the header's, so both forms keep the same count.
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }

namespace veltrane::editor {
namespace {

// The most PCM a patch may carry: 8 MB of binary32 points, a state text of
// about 10 MB or more.
constexpr std::size_t kPcmValues = 2097152;
// One owner number is shared by the snapshots and the answers built here, so their revisions
// differ only in their numbers.
constexpr std::uint64_t kOwner = 3;

// Builds a sample player and an output around one stereo sample. Its 2,097,152 values are
// 1,048,576 frames, about 21.8 s at 48 kHz.
synth_host::State sample_state() {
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
  // A fixed seed gives the same PCM in each run, so the times stay comparable.
  std::uint64_t seed = 0x5eed;
  for (std::uint32_t id = 0; id < 1; ++id) {
    synth::SampleSpec sample;
    sample.id = id;
    sample.sample_rate = 48000;
    sample.root_frequency = 261.62558f;
    sample.channels = 2;
    sample.pcm.resize(kPcmValues);
    for (float& value : sample.pcm) {
      // The shift keeps the top 24 bits of the generator, which a binary32 float holds exactly.
      // Dividing by 2^23 and subtracting 1 maps them to [-1, 1): 0 becomes -1, 8388608 becomes 0
      // and 16777215 ends just below 1.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      value = static_cast<float>(seed >> 40) / 8388608.0f - 1.0f;
    }
    patch.samples.push_back(std::move(sample));
  }
  auto initial = synth_host::initial_host_state_automatic(patch);
  if (!initial) std::abort();
  return initial->state;
}

// The costly sample state is built once and shared by the rows through fixture(). The methods are
// const, so a row cannot alter the state that the next one measures.
struct Fixture {
  ResourceHandle budget = storage::new_synthesis_budget({536870912, 1000000});
  synth_host::State state = sample_state();
  HostSnapshot snapshot() const {
    const SessionRevision session{kOwner, 4};
    return HostSnapshot{HostDocument{state, session, AuthoringRevision{kOwner, 9}},
                        SessionStatus{session, session, session}, 48000.0, std::nullopt};
  }
  // Opens a new session on each call, so a caller may edit it freely. A failure aborts, because
  // the rows that use this have no meaning without a session.
  EditorSession open(std::uint64_t entries = 64) const {
    auto opened = editor_session_open(snapshot(), entries, 134217728, budget, std::nullopt);
    if (!opened) {
      std::fprintf(stderr, "%s\n", fmt_editor_session_error(opened.error()).c_str());
      std::abort();
    }
    return std::move(*opened);
  }
};

const Fixture& fixture() {
  static const Fixture made;
  return made;
}

// Copies the current voice and changes only its gain, since the edit replaces the voice as a
// whole. The session is const here: the result is a finished transaction that the caller still has
// to prepare or commit.
sound::AuthoringResult gain_edit(const EditorSession& session, float gain) {
  synth::VoiceConfig voice = sound::program_patch(*session.sound.current.patch()).voice;
  voice.gain = gain;
  const sound::DesignEdit edit{sound::DesignEdit::Voice{voice}};
  auto result = sound::apply_sound_edits(sound::begin_sound_edit_transaction(session.sound, "gain"),
                                         std::span(&edit, 1));
  if (!result) std::abort();
  return std::move(*result);
}

// The answer a processor gives to the pending admission: the planned
// replacement with the requested identities, one revision on.
EditorResponse admitted_answer(EditorSession& session, const PreparedTicket& ticket) {
  // Needs a session whose pending edit is an admission; std::get throws for another kind of
  // request. The reference points into the session, so the pending edit must stay in place until
  // the answer is built.
  const PendingEdit& pending = *session.pending;
  const auto& admit = std::get<EditorRequest::Admit>(pending.request.kind);
  auto planned =
      candidate_replacement_plan(session, pending.image, admit.candidate, admit.bindings);
  if (!planned) {
    std::fprintf(stderr, "%s\n", fmt_editor_session_error(planned.error()).c_str());
    std::abort();
  }
  // The plan is turned into a plain state and given the allocation history that the request asked
  // for, so the answer matches the admission in identities as well as in content.
  auto state = synth_host::host_state_with_allocation_history(
      synth_host::prepared_host_state_into_state(std::move(*planned)), admit.allocations);
  if (!state) {
    std::fprintf(stderr, "%s\n", synth_host::host_error_text(state.error()).c_str());
    std::abort();
  }
  const RequestId id{1, 1, ticket.number};
  // The request is marked as sent under the same id that the response carries, which is what lets
  // the two be paired. The ticket's number makes up the last part of that id.
  if (!pending_edit_mark_sent(session, ticket, id)) std::abort();
  // Both revisions go one past those of the pending image: from the fixture's session 4 and
  // authoring 9, the answer carries 5 and 10.
  HostDocument document{std::move(*state),
                        SessionRevision{kOwner, pending.image.session.number + 1},
                        AuthoringRevision{kOwner, pending.image.authoring.number + 1}};
  return EditorResponse{id, EditorResponse::Admitted{std::move(document)}};
}

void BM_HostStatePrepare(benchmark::State& run) {
  const Fixture& f = fixture();
  for (auto _ : run) {
    // This is the yardstick for the two session rows, so it prepares the same state with the same
    // budget. Destroying the result is part of the time too.
    auto prepared = synth_host::host_state_prepare_with_budget(f.state, f.budget);
    if (!prepared) {
      run.SkipWithError(synth_host::host_error_text(prepared.error()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_HostStatePrepare)->Unit(benchmark::kMillisecond);

void BM_EditorSessionOpen(benchmark::State& run) {
  const Fixture& f = fixture();
  for (auto _ : run) {
    // Building the snapshot from the fixture's state falls inside the timing, as does destroying
    // the session at the end of each iteration.
    auto session = editor_session_open(f.snapshot(), 64, 134217728, f.budget, std::nullopt);
    if (!session) {
      run.SkipWithError(fmt_editor_session_error(session.error()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_EditorSessionOpen)->Unit(benchmark::kMillisecond);

void BM_EditorResponseMatchAdmit(benchmark::State& run) {
  const Fixture& f = fixture();
  float gain = 0.2f;
  for (auto _ : run) {
    // Matching uses up the pending edit and moves the response, so each iteration needs a new
    // session, ticket and answer. All of that is made with the clock stopped; only the match and
    // the destruction of the iteration's objects are timed.
    run.PauseTiming();
    EditorSession session = f.open();
    // The gain climbs by 0.01 from 0.2 and returns to 0.2 once it has passed 0.8, so successive
    // iterations do not submit the same edit.
    gain = gain > 0.8f ? 0.2f : gain + 0.01f;
    auto ticket = prepare_sound_edit(session, f.snapshot(), gain_edit(session, gain),
                                     BindingsRequest{BindingsRequest::AutomaticNewTargets{}});
    if (!ticket) {
      run.SkipWithError(fmt_editor_session_error(ticket.error()).c_str());
      break;
    }
    EditorResponse response = admitted_answer(session, *ticket);
    run.ResumeTiming();
    auto matched = editor_response_match(session, *ticket, std::move(response));
    if (!matched) {
      run.SkipWithError(fmt_editor_session_error(matched.error()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_EditorResponseMatchAdmit)->Unit(benchmark::kMillisecond);

// Distinct controls of the initial sound that take a new value: node
// parameters, then macros and the hot global controls.
std::vector<PhysicalControl> controls_of(const synth::Patch& patch, std::size_t count) {
  std::vector<PhysicalControl> controls;
  for (const auto& node : patch.nodes) {
    for (const auto& descriptor : synth::parameter_catalog_for_node(node.kind)) {
      // Checked before each addition, so the result never exceeds the count. A patch with too few
      // suitable parameters gives a shorter list, which the caller reports through its counter.
      if (controls.size() == count) return controls;
      if (descriptor.scale == synth::ParameterScale::Integer) continue;
      // Takes a point three eighths of the way up the range, which lies inside the bounds: 0 to 8
      // gives 3.
      const float value = descriptor.minimum + 0.375f * (descriptor.maximum - descriptor.minimum);
      controls.push_back(PhysicalControl{
          PhysicalControl::Parameter{synth::ParameterKey{node.id, descriptor.key}, value}});
    }
  }
  return controls;
}

void BM_PhysicalBaseline(benchmark::State& run) {
  // The budget and the state are static, so the runs with 1 and with 256 controls share one patch
  // and differ only in how many controls they set.
  static const auto budget = storage::new_synthesis_budget({536870912, 1000000});
  static const synth_host::State state = [] {
    // A patch of many parameters: sixteen oscillators into the output.
    synth::Patch patch;
    patch.schema_version = 46;
    patch.voice = synth::GlobalControlState{}.voice;
    for (std::uint32_t i = 1; i <= 32; ++i) {
      synth::NodeSpec node;
      node.id = i;
      node.kind = synth::default_node_kind(synth::NodeKindTag::Oscillator);
      patch.nodes.push_back(node);
    }
    synth::NodeSpec output;
    output.id = 100;
    output.kind = synth::default_node_kind(synth::NodeKindTag::Output);
    patch.nodes.push_back(output);
    patch.output = 100;
    auto initial = synth_host::initial_host_state_automatic(patch);
    if (!initial) std::abort();
    return initial->state;
  }();
  const SessionRevision revision{kOwner, 1};
  const HostSnapshot snapshot{HostDocument{state, revision, AuthoringRevision{kOwner, 1}},
                              SessionStatus{revision, revision, std::nullopt}, std::nullopt,
                              std::nullopt};
  auto opened = editor_session_open(snapshot, 64, 134217728, budget, std::nullopt);
  if (!opened) {
    run.SkipWithError(fmt_editor_session_error(opened.error()).c_str());
    return;
  }
  EditorSession session = std::move(*opened);
  const std::vector<PhysicalControl> controls =
      controls_of(state.patch, static_cast<std::size_t>(run.range(0)));
  for (auto _ : run) {
    auto ticket = physical_baseline_build(session, snapshot, "Authoring baseline", controls,
                                          BindingsRequest{BindingsRequest::AutomaticNewTargets{}});
    if (!ticket) {
      run.SkipWithError(fmt_editor_session_error(ticket.error()).c_str());
      break;
    }
    // Building the baseline leaves its edit pending in the session. Dropping it lets the next
    // iteration start from the same session without opening a new one.
    session.pending.reset();
  }
  // Reports the number of controls really set, which may be below the argument if the patch runs
  // out of them.
  run.counters["controls"] = static_cast<double>(controls.size());
}
BENCHMARK(BM_PhysicalBaseline)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_SessionHeldBytes(benchmark::State& run) {
  // The fixture has to exist before the first reading of the live bytes, or its own sample state
  // would be counted as held by the session.
  const Fixture& f = fixture();
  std::size_t held = 0;
  std::uint64_t cost = 0;
  for (auto _ : run) {
    const std::size_t before = g_live.load();
    {
      EditorSession session = f.open();
      // Commits as many edits as the history has entries. The gain runs from 0.2 to 0.69 and then
      // starts over, ending at 0.33 for entry 63, so neighbouring entries differ.
      for (int entry = 0; entry < 64; ++entry) {
        auto committed = sound::commit_sound_edit_transaction(
            session.sound, gain_edit(session, 0.2f + 0.01f * static_cast<float>(entry % 50)));
        if (!committed) std::abort();
      }
      // Read while the session is still alive but after the temporaries of opening and editing are
      // gone, so the difference is what the session itself keeps. Past the closing brace its bytes
      // would be freed again.
      held = g_live.load() - before;
      cost = session.sound.current.byte_cost();
    }
  }
  run.counters["held_MB"] = static_cast<double>(held) / 1e6;
  run.counters["byte_cost_MB"] = static_cast<double>(cost) / 1e6;
  run.counters["held_per_cost"] = static_cast<double>(held) / static_cast<double>(cost);
}
// One iteration is enough, as the result is a byte count and not a time.
BENCHMARK(BM_SessionHeldBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace veltrane::editor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Opening and matching are both set against preparing the same state, which shows how much the
  // session adds. The names must equal the registered ones, with the argument after the slash.
  reporter.print_ratio("BM_EditorSessionOpen", "BM_HostStatePrepare");
  reporter.print_ratio("BM_EditorResponseMatchAdmit", "BM_HostStatePrepare");
  reporter.print_ratio("BM_PhysicalBaseline/256", "BM_PhysicalBaseline/1");
  benchmark::Shutdown();
  return 0;
}

// Sound editing: one batch of 64 parameter edits on the base patch through
// the editing session (copy, recompile, seal) against compiling the edited
// patch alone, printed as a ratio; and the bytes a full 64-entry undo history
// keeps alive.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/best_time.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound {
namespace {

// Admits the warm poly preset as a new session with the given history limits, and throws if
// admission is refused, so callers can use the session without a check.
SoundEditSession base_session(std::uint64_t max_entries, std::uint64_t max_bytes) {
  auto session = admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(),
                                                       max_entries, max_bytes);
  if (!session) throw std::runtime_error(fmt_authoring_error(session.error()));
  return std::move(*session);
}

// 64 binary32 parameter values spread over the base patch's nodes.
const std::vector<DesignEdit>& parameter_edits() {
  // Built on the first call and then returned by reference, so later calls of apply_batch do not
  // pay for making the list.
  static const std::vector<DesignEdit> edits = [] {
    using synth::ParameterKind;
    const struct {
      synth::NodeId node;
      ParameterKind parameter;
    } targets[] = {{1, ParameterKind::Fine},   {2, ParameterKind::Fine},
                   {1, ParameterKind::Level},  {2, ParameterKind::Level},
                   {4, ParameterKind::Cutoff}, {4, ParameterKind::Resonance},
                   {5, ParameterKind::Decay},  {5, ParameterKind::Sustain}};
    std::vector<DesignEdit> list;
    for (int i = 0; i < 64; ++i) {
      // The index cycles through the eight targets, so each is edited eight times in the batch,
      // with a different value every time.
      const auto& target = targets[i % 8];
      // The value follows the parameter's scale. Cutoff is reached at i = 4, 12, ... 60 and runs
      // from 540 to 1100, Decay at i = 6, 14, ... 62 and runs from 106 to 162. The others stay
      // between 0 and 0.49, because i % 50 starts again at i = 50.
      const float value = target.parameter == ParameterKind::Cutoff  ? 500.0f + 10.0f * i
                          : target.parameter == ParameterKind::Decay ? 100.0f + i
                                                                     : 0.01f * (i % 50);
      list.push_back(DesignEdit{DesignEdit::Parameter32{
          target.node, synth::ParameterId::fixed(target.parameter), value}});
    }
    return list;
  }();
  return edits;
}

// Opens a transaction on the session, applies the 64 edits and returns the result without
// committing it. The session is const, so each call starts from the same patch. A batch that fails
// or yields no document throws, which keeps a run without real work out of the timings.
AuthoringResult apply_batch(const SoundEditSession& session) {
  auto result =
      apply_sound_edits(begin_sound_edit_transaction(session, "Parameters"), parameter_edits());
  if (!result || !result->document) throw std::runtime_error("parameter batch did not change");
  return std::move(*result);
}

void BM_ApplySoundEdits_64Parameters(benchmark::State& state) {
  const SoundEditSession session = base_session(0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(apply_batch(session));
}
BENCHMARK(BM_ApplySoundEdits_64Parameters)->Unit(benchmark::kMicrosecond);

// Gives the compile side the same patch that the batch arrives at, so the two timings differ in
// what the session adds and not in the patch compiled.
synth::Patch edited_patch() {
  const SoundEditSession session = base_session(0, 0);
  // The result of apply_batch is a temporary that lives until the end of this expression, long
  // enough for the patch to be returned by value. When splitting the line, keep the result in a
  // named local.
  return program_patch(*apply_batch(session).document->patch());
}

void BM_CompilePatch_EditedResult(benchmark::State& state) {
  const synth::Patch patch = edited_patch();
  for (auto _ : state) benchmark::DoNotOptimize(synth::compile_patch(patch));
}
BENCHMARK(BM_CompilePatch_EditedResult)->Unit(benchmark::kMicrosecond);

// 64 committed renames, each kept: the history's charged cost counts both
// documents of every entry; the documents themselves are shared between
// neighbouring entries.
void BM_History64_BytesKeptAlive(benchmark::State& state) {
  // With the byte limit at its maximum, only the entry limit of 64 matters, and it matches the
  // number of renames below.
  SoundEditSession session = base_session(64, UINT64_MAX);
  for (int i = 0; i < 64; ++i) {
    // The titles run from 1000 to 1063. All are different and four characters long, so no rename
    // repeats the title before it.
    const std::vector<DesignEdit> edits{DesignEdit{DesignEdit::Rename{std::to_string(1000 + i)}}};
    auto result = apply_sound_edits(begin_sound_edit_transaction(session, "Rename"), edits);
    if (!result || !commit_sound_edit_transaction(session, std::move(*result))) {
      state.SkipWithError("rename did not commit");
      return;
    }
  }
  std::uint64_t distinct = 0;
  std::set<SoundIdentity> seen;
  // Visits the 128 before and after documents and adds the cost of each identity once. If every
  // title gives its own identity and neighbours share a document, 65 documents are counted: the
  // starting one and one per rename.
  for (const SoundHistoryEntry& entry : session.history->entries) {
    for (const SealedSoundDocument* document : {&entry.before, &entry.after}) {
      if (seen.insert(document->identity()).second) distinct += document->byte_cost();
    }
  }
  // The timed part is only the cost calculation over the finished history. The renames and the
  // count of distinct documents lie outside the loop.
  for (auto _ : state) benchmark::DoNotOptimize(sound_history_cost(*session.history));
  state.counters["entries"] = static_cast<double>(session.history->entries.size());
  state.counters["charged_bytes"] = static_cast<double>(sound_history_cost(*session.history));
  state.counters["document_bytes"] = static_cast<double>(distinct);
}
BENCHMARK(BM_History64_BytesKeptAlive);

// Keeps the repeat argument the same for both sides of the ratio.
template <class Run>
double best_edit_seconds(Run&& run) {
  return bench::best_seconds(run, 20);
}

void print_edit_ratio() {
  const SoundEditSession session = base_session(0, 0);
  const synth::Patch patch = edited_patch();
  const double batch = best_edit_seconds([&] { benchmark::DoNotOptimize(apply_batch(session)); });
  const double compile =
      best_edit_seconds([&] { benchmark::DoNotOptimize(synth::compile_patch(patch)); });
  // The ratio is the whole batch over the bare compile. For example, 300 us against 200 us prints
  // 1.50, the extra half being the work around the compile.
  std::printf("apply_sound_edits (64 parameters) %.1f us, compile_patch %.1f us, ratio %.2f\n",
              batch * 1e6, compile * 1e6, batch / compile);
}

}  // namespace
}  // namespace veltrane::sound

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  veltrane::sound::print_edit_ratio();
  return 0;
}

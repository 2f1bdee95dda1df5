// Variations: an 8-candidate batch on the warm poly as a ratio to 8 compiles
// of the same patch, a variation draw unit as a ratio to one SHA-256 of the
// same 50-byte message, and the heap a held batch takes beside the budget
// estimate it was charged.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/support/best_time.hpp"
#include "bench/support/heap_blocks.hpp"
#include "core/digest/sha256.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/draw.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound {
namespace {

using K = synth::ParameterKind;

// 29 + 1 + 4 + 8 + 1 + 4 bytes of fields and the 3-byte name: 50 bytes.
constexpr std::string_view kDrawName = "pan";

// Admits the warm poly with both history limits at zero; the benchmarks here generate candidates
// from a transaction and never commit one.
SoundEditSession bench_session() {
  auto session =
      admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  if (!session) throw std::runtime_error(fmt_authoring_error(session.error()));
  return std::move(*session);
}

// Returns a shared pointer to a const request, so one request can be handed to every batch without
// being rebuilt or altered between iterations. Its candidate count must stay at 8, because the
// budget estimate and the compile loop below use that number as a literal.
std::shared_ptr<const VariationRequest> eight_candidates() {
  VariationRequest request;
  request.seed = 42;
  request.amount = 0.7f;
  request.candidates = 8;
  request.sample_rate = 48000;
  request.targets = {
      {{4, synth::ParameterId::fixed(K::Cutoff)}, 200.0f, 9000.0f},
      {{4, synth::ParameterId::fixed(K::Resonance)}, 0.0f, 0.9f},
      {{1, synth::ParameterId::fixed(K::Level)}, 0.1f, 0.9f},
      {{5, synth::ParameterId::fixed(K::Decay)}, 50.0f, 900.0f},
  };
  return std::make_shared<const VariationRequest>(std::move(request));
}

void BM_VariationBatch8(benchmark::State& state) {
  const SoundEditSession session = bench_session();
  // One transaction serves all iterations. It is const, so generating a batch cannot use it up,
  // and opening it is not part of the time.
  const SoundEditTransaction transaction = begin_sound_edit_transaction(session, "Vary");
  const auto request = eight_candidates();
  for (auto _ : state) {
    benchmark::DoNotOptimize(generate_variation_candidate_batch(transaction, request));
  }
}
BENCHMARK(BM_VariationBatch8)->Unit(benchmark::kMillisecond);

void BM_VariationDrawUnit(benchmark::State& state) {
  std::uint64_t seed = 0;
  // The seed rises with each iteration, so the draws are not all made for one and the same
  // message. The other arguments stay fixed, which keeps the message length constant.
  for (auto _ : state) benchmark::DoNotOptimize(variation_draw_unit_for(seed++, 3, 4, kDrawName));
}
BENCHMARK(BM_VariationDrawUnit);

void BM_Sha256Of50Bytes(benchmark::State& state) {
  // The length must match the message of a draw, so a longer kDrawName needs a longer string here.
  // SHA-256 adds at least 9 bytes of padding and length, so 50 bytes become 59 and fit in one
  // 64-byte block. From 56 bytes on a second block would be needed.
  const std::string message(50, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(digest::sha256(message));
}
BENCHMARK(BM_Sha256Of50Bytes);

void BM_VariationBatch8_HeldBytes(benchmark::State& state) {
  const SoundEditSession session = bench_session();
  const SoundEditTransaction transaction = begin_sound_edit_transaction(session, "Vary");
  const auto request = eight_candidates();
  std::size_t held = 0;
  for (auto _ : state) {
    const std::size_t before = bench::heap_in_use();
    auto batch = generate_variation_candidate_batch(transaction, request);
    // Must be read while the batch is still alive, since it is freed at the end of the iteration.
    // Each pass overwrites the figure, so the last one is reported, and memory that the first pass
    // allocates once and keeps does not count in it.
    held = bench::heap_in_use() - before;
    benchmark::DoNotOptimize(batch);
  }
  state.counters["held_bytes"] = static_cast<double>(held);
  // Eight candidates, each charged for its 4 targets plus one document of the current size. Adding
  // a target to the request raises the estimate by itself, but changing the candidate count does
  // not.
  state.counters["budget_estimate"] = static_cast<double>(
      8 * (request->targets.size() * kTargetCandidateCharge + session.current.byte_cost()));
}
BENCHMARK(BM_VariationBatch8_HeldBytes)->Iterations(3);

void print_variation_ratios() {
  const SoundEditSession session = bench_session();
  const SoundEditTransaction transaction = begin_sound_edit_transaction(session, "Vary");
  const auto request = eight_candidates();
  const synth::Patch patch = synth::build_preset_modular_warm_poly();
  const double batch = bench::best_seconds(
      [&] { benchmark::DoNotOptimize(generate_variation_candidate_batch(transaction, request)); },
      20);
  const double compiles = bench::best_seconds(
      [&] {
        // Compiles the unvaried preset eight times, once per candidate, as the base that the batch
        // time is divided by.
        for (int i = 0; i < 8; ++i) benchmark::DoNotOptimize(synth::compile_patch(patch));
      },
      20);
  std::printf("8-candidate batch %.1f us, 8 x compile_patch %.1f us, ratio %.2f\n", batch * 1e6,
              compiles * 1e6, batch / compiles);
  // A single draw is too short to time well, so both loops repeat it this many times and the
  // printout divides it out again: 0.05 s for 100000 draws is 500 ns each.
  constexpr int kDraws = 100000;
  const std::string message(50, 'x');
  const double draws = bench::best_seconds(
      [&] {
        for (int i = 0; i < kDraws; ++i) {
          benchmark::DoNotOptimize(
              variation_draw_unit_for(static_cast<std::uint64_t>(i), 3, 4, kDrawName));
        }
      },
      5);
  const double hashes = bench::best_seconds(
      [&] {
        for (int i = 0; i < kDraws; ++i) benchmark::DoNotOptimize(digest::sha256(message));
      },
      5);
  // The ratio uses the undivided totals, which is correct only while both loops run the same
  // number of times.
  std::printf("draw unit %.1f ns, SHA-256 of 50 bytes %.1f ns, ratio %.2f\n", draws / kDraws * 1e9,
              hashes / kDraws * 1e9, draws / hashes);
}

}  // namespace
}  // namespace veltrane::sound

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  veltrane::sound::print_variation_ratios();
  return 0;
}

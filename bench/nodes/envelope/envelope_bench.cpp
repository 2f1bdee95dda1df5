// Envelope costs per sample: the voice envelope law in each form (binary64 as
// a ratio to binary32), the envelope node and the contour envelope node, and
// the state bytes of each node kind.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/envelope/contour.hpp"
#include "core/synth/nodes/envelope/envelope_node.hpp"

namespace {

using namespace veltrane::synth;

// Gate changes every this many samples, so every stage is visited.
constexpr int kGatePeriod = 12000;

// The law has no gate input, so the loop starts its stages by explicit calls: attack at sample 0
// and release at sample 12000. Those two calls are timed, but they occur only twice in 24000
// iterations.
void envelope_law(benchmark::State& state, bool binary64) {
  VoiceEnvelopeLaw law = build_envelope_law(48000.0f, {5.0f, 80.0f, 0.6f, 120.0f}, binary64);
  int sample = 0;
  for (auto _ : state) {
    if (sample == 0) envelope_enter_attack(law);
    if (sample == kGatePeriod) envelope_enter_release(law);
    benchmark::DoNotOptimize(envelope_next(law));
    // The counter runs from 0 to 23999 and wraps to 0, which starts the next attack. State is kept
    // across the wrap.
    sample = sample + 1 == 2 * kGatePeriod ? 0 : sample + 1;
  }
}

void envelope_node(benchmark::State& state, bool accurate) {
  const std::array<float, 5> values{5.0f, 80.0f, 0.6f, 120.0f, 1.0f};
  // The same values build the node and are passed to every update, so the settings stay constant
  // and only the gate changes.
  EnvelopeNodeState node = new_envelope_node_state(48000.0f, values, accurate);
  int sample = 0;
  for (auto _ : state) {
    // The node receives a gate level on each sample, not start and release calls, so the time
    // includes its own handling of the gate.
    const float gate = sample < kGatePeriod ? 1.0f : 0.0f;
    benchmark::DoNotOptimize(envelope_gate_edge_update(node, gate, values, true));
    sample = sample + 1 == 2 * kGatePeriod ? 0 : sample + 1;
  }
}

void contour_node(benchmark::State& state) {
  const std::array<float, 11> controls{2, 5, 3, 80, 0.6f, 120, 2, -3, 1, 0, 1};
  ContourEnvelopeState node = contour_envelope_new(48000.0, controls);
  int sample = 0;
  for (auto _ : state) {
    const float gate = sample < kGatePeriod ? 1.0f : 0.0f;
    benchmark::DoNotOptimize(contour_envelope_step(node, gate, controls, true));
    sample = sample + 1 == 2 * kGatePeriod ? 0 : sample + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The trailing argument is bound to the function's second parameter. Registration has to come
  // before RunSpecifiedBenchmarks, and the names are repeated letter for letter in the ratios
  // below.
  benchmark::RegisterBenchmark("envelope_law/binary32", envelope_law, false);
  benchmark::RegisterBenchmark("envelope_law/binary64", envelope_law, true);
  benchmark::RegisterBenchmark("envelope_node/binary32", envelope_node, false);
  benchmark::RegisterBenchmark("envelope_node/binary64", envelope_node, true);
  benchmark::RegisterBenchmark("contour_envelope_node", contour_node);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // An iteration is a single step, so the ordinary time column is already the time per sample and
  // no counter is needed.
  std::printf("\nns per sample above (one sample per iteration)\nratios (same run)\n");
  reporter.print_ratio("envelope_law/binary64", "envelope_law/binary32");
  reporter.print_ratio("envelope_node/binary64", "envelope_node/binary32");
  std::printf("\nstate bytes per kind\n");
  std::printf("  %-40s %zu\n", "AdsrEnvelope (envelope node)", sizeof(EnvelopeNodeState));
  std::printf("  %-40s %zu\n", "ContourEnvelope", sizeof(ContourEnvelopeState));
  std::printf("  %-40s %zu\n", "voice envelope law", sizeof(VoiceEnvelopeLaw));
  return 0;
}

// Per-sample cost of the value-shaping control nodes: the 32-lane
// sample-and-hold bank in binary32 and as the wide twin (ratio), the slew in
// both modes and precisions, the sequential switch, and one node through the
// wide dispatch's adapter path as a ratio to the binary32 dispatch of the
// same kernel; then the state bytes of each kind. "per_sample" is the time
// for one node step.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/control/sample_hold_bank.hpp"
#include "core/synth/nodes/control/sequential_switch.hpp"
#include "core/synth/nodes/control/slew.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "core/synth/nodes/wide/dispatch/wide_dispatch.hpp"
#include "core/synth/nodes/wide/wide_value.hpp"

namespace veltrane::synth {
namespace {

constexpr int kBlock = 256;
constexpr std::size_t kLanes = 32;
// Three shared slots come first, then three per lane, which makes 99 inputs. Lane 1 therefore
// starts at index 6.
constexpr std::size_t kBankInputs = 3 + 3 * kLanes;
// Two shared slots plus four per lane, 130 outputs in all.
constexpr std::size_t kBankOutputs = 2 + 4 * kLanes;

// The argument must equal the node steps run inside one pass of the timing loop. The counter
// multiplies it by the iteration count, divides by the time and inverts the result.
void report_per_sample(benchmark::State& state, int samples_per_iteration) {
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(samples_per_iteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A fixed pseudo-random value in [-1, 1] per call.
struct Noise {
  // The fixed seed gives each new Noise the same sequence, so the binary32 and wide runs of a
  // kernel see the same signal.
  std::uint32_t state = 0x9e3779b9u;
  float next() {
    state = state * 1664525u + 1013904223u;
    // The shift keeps 24 bits, which a float holds exactly. Dividing by 2^23 gives 0 up to just
    // under 2, so the result runs from -1 to 1 - 2^-23. The multiplication above wraps modulo
    // 2^32, as unsigned arithmetic defines.
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
};

// Every lane on its own clock, the lanes' modes cycling through all five,
// clocks toggling at different periods so captures and tracking both happen.
template <class Value>
std::vector<std::vector<Value>> bank_inputs() {
  // The frames are built before timing starts, so generating noise is not charged to the kernel.
  // Slots not written below stay zero, among them the third slot of each lane.
  std::vector<std::vector<Value>> frames(kBlock, std::vector<Value>(kBankInputs, Value(0)));
  Noise noise;
  for (int n = 0; n < kBlock; ++n) {
    std::vector<Value>& in = frames[static_cast<std::size_t>(n)];
    in[2] = 1;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      in[3 + 3 * lane] = static_cast<Value>(noise.next());
      // Integer division sets the period: lane 0 changes level on each sample, while lane 31
      // changes every 32 samples and completes four full cycles in a block.
      in[4 + 3 * lane] = ((n / static_cast<int>(lane + 1)) % 2) ? Value(1) : Value(0);
    }
  }
  return frames;
}

std::vector<float> bank_controls() {
  std::vector<float> controls{1};
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    // Six values follow for each lane after the single leading one, 193 in total. The first of the
    // six is the mode, so lane 7 gets mode 2.
    controls.insert(controls.end(), {static_cast<float>(lane % 5), 0.5f, 0.1f, 2, 0.25f, 0});
  }
  return controls;
}

std::array<bool, kBankInputs> all_connected() {
  // Left uninitialised on purpose, as fill writes each element before the array is returned.
  std::array<bool, kBankInputs> connected;
  connected.fill(true);
  return connected;
}

void BM_SampleHoldBank32Lanes(benchmark::State& state) {
  const auto connected = all_connected();
  // Built once outside the loop, so captured values and clock history carry over from one pass
  // over the frames to the next. Only the first pass starts from a fresh bank.
  SampleHoldBank32 bank = sample_hold_bank_new<float>(kLanes, connected);
  const auto frames = bank_inputs<float>();
  const std::vector<float> controls = bank_controls();
  std::vector<float> outputs(kBankOutputs);
  for (auto _ : state) {
    for (const auto& in : frames) {
      sample_hold_bank_process(bank, in, controls, outputs);
      benchmark::DoNotOptimize(outputs.data());
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_SampleHoldBank32Lanes);

void BM_SampleHoldBank32LanesWide(benchmark::State& state) {
  const auto connected = all_connected();
  // The wide value is built from a node kind rather than a concrete type, and it needs the same
  // lane count and connection flags as the binary32 bank for the ratio to compare equal work.
  WideValue bank = build_wide_value(NodeKind{NodeKind::SampleHoldBank{kLanes}}, {}, connected);
  const auto frames = bank_inputs<double>();
  const std::vector<float> controls = bank_controls();
  std::vector<double> outputs(kBankOutputs);
  for (auto _ : state) {
    for (const auto& in : frames) {
      // Controls stay binary32 here, while inputs and outputs are binary64. The ratio therefore
      // measures wider signal arithmetic on identical settings.
      process_wide_value(bank, in, std::span<const float>(controls), outputs);
      benchmark::DoNotOptimize(outputs.data());
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_SampleHoldBank32LanesWide);

// Value selects the precision of the inputs and outputs only. The state type, the controls and the
// noise sequence are shared by both instantiations, so their times can be compared directly.
template <class Value>
void slew(benchmark::State& state, SlewMode mode) {
  const std::array<float, 6> controls{24, 36, 0, 0, 1, 0};
  // The local variable hides the function template of the same name from here on. The controls
  // that build the state are also passed to each step, so no setting changes during the run.
  SlewState slew = slew_new(48000, mode, controls);
  Noise noise;
  std::vector<std::array<Value, 6>> frames(kBlock);
  // Only input 0 carries a signal, and it takes a new random value each sample, so the slew is
  // given a different input at nearly every step.
  for (auto& in : frames) in = {static_cast<Value>(noise.next()), 0, 0, 0, 0, 0};
  std::array<Value, 5> outputs{};
  for (auto _ : state) {
    for (const auto& in : frames) {
      slew_step(slew, std::span<const Value>(in), std::span<const float>(controls),
                std::span<Value>(outputs));
      benchmark::DoNotOptimize(outputs.data());
    }
  }
  report_per_sample(state, kBlock);
}

void BM_SlewLinear(benchmark::State& state) { slew<float>(state, SlewMode::Linear); }
BENCHMARK(BM_SlewLinear);
void BM_SlewExponential(benchmark::State& state) { slew<float>(state, SlewMode::Exponential); }
BENCHMARK(BM_SlewExponential);
void BM_SlewLinearWide(benchmark::State& state) { slew<double>(state, SlewMode::Linear); }
BENCHMARK(BM_SlewLinearWide);
void BM_SlewExponentialWide(benchmark::State& state) { slew<double>(state, SlewMode::Exponential); }
BENCHMARK(BM_SlewExponentialWide);

void BM_SequentialSwitch16(benchmark::State& state) {
  std::vector<float> controls{16, 0, 2, 0.5f, 0, 1, 1, 0};
  // Eight leading settings plus sixteen entries of 1, 24 values in all. The resize keeps the eight
  // already present and fills only the new ones.
  controls.resize(8 + 16, 1.0f);
  const std::array<bool, 4> connected{true, true, false, false};
  SequentialSwitchState sw = sequential_switch_new(std::span<const float>(controls), connected);
  std::vector<std::array<float, 20>> frames(kBlock);
  Noise noise;
  for (int n = 0; n < kBlock; ++n) {
    auto& in = frames[static_cast<std::size_t>(n)];
    in.fill(0);
    // The level changes every three samples: 0 to 2 are low, 3 to 5 are high. Rises fall at 3, 9,
    // 15 and so on up to 255, which makes 43 per pass, and the next pass starts low again.
    in[0] = (n / 3) % 2 ? 1.0f : 0.0f;
    in[2] = 1;
    // Slots 4 to 19 hold the sixteen channel signals and fill the rest of the 20-element frame.
    for (std::size_t c = 0; c < 16; ++c) in[4 + c] = noise.next();
  }
  std::array<float, 20> outputs{};
  for (auto _ : state) {
    for (const auto& in : frames) {
      sequential_switch_step(sw, in, std::span<const float>(controls), outputs);
      benchmark::DoNotOptimize(outputs.data());
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_SequentialSwitch16);

// A 4-channel sequential switch node record (a binary32 kind, so the wide
// dispatch adapts it), clocked every third sample.
struct SwitchRecord {
  ProcessorDescriptor descriptor;
  // Eight settings and four entries of 1. The storage row below takes both of its counts from this
  // vector's size, so its length decides how many smoothers and values the recurrence holds.
  std::vector<float> controls{4, 0, 2, 0.5f, 0, 1, 1, 0, 1, 1, 1, 1};
  std::array<bool, 8> connected{true, true, false, false, false, false, false, false};
  NodeRuntimeRecord record;
  std::vector<std::array<float, 8>> frames;

  // The member initialisers have already filled controls and connected when this body runs, and
  // the build calls below depend on that.
  SwitchRecord() : frames(kBlock) {
    descriptor.kind = ProcessorKind::SequentialSwitch;
    descriptor.count = 4;
    ControlStorageRow row;
    row.smoother_count = controls.size();
    row.value_count = controls.size();
    // The kind given here and the descriptor's kind and count must describe the same four-channel
    // switch, because the controls and the state are built separately and then used together
    // through one record.
    record.controls = build_control_recurrence(NodeKind{NodeKind::SequentialSwitch{4}}, 48000.0f,
                                               std::span<const float>(controls), row);
    StateBuildContext context;
    // This points at the member, not at a copy. Both benchmarks construct the SwitchRecord in
    // place and do not copy or move it.
    context.descriptor = &descriptor;
    context.controls = controls;
    context.connected = connected;
    record.state = build_processor_state(context);
    Noise noise;
    for (int n = 0; n < kBlock; ++n) {
      // Slot 0 is the clock, slot 2 is held at 1 and slots 4 to 7 carry noise. A braced list is
      // evaluated left to right, so the four noise values land in a fixed order.
      auto& in = frames[static_cast<std::size_t>(n)];
      in = {(n / 3) % 2 ? 1.0f : 0.0f,
            0,
            1,
            0,
            noise.next(),
            noise.next(),
            noise.next(),
            noise.next()};
    }
  }
};

void BM_DispatchBinary32Switch(benchmark::State& state) {
  SwitchRecord node;
  const VoiceFrameInputs frame;
  std::array<float, 8> outputs{};
  for (auto _ : state) {
    for (const auto& in : node.frames) {
      // The rate matches the 48000 used to build the control recurrence, and the outputs are
      // written into a buffer that is reused for each sample.
      dispatch_node_processor_f32(node.record, in, false, frame, 0, 48000.0f, outputs);
      benchmark::DoNotOptimize(outputs.data());
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_DispatchBinary32Switch);

void BM_DispatchWideAdapterSwitch(benchmark::State& state) {
  SwitchRecord node;
  // The frames are widened ahead of the loop, which is exact for float to double. The timed part
  // then holds the dispatch and its own conversions, not this copy.
  std::vector<std::array<double, 8>> frames(kBlock);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    for (std::size_t i = 0; i < 8; ++i) frames[n][i] = node.frames[n][i];
  }
  const WideFrameInputs frame;
  std::array<double, 8> outputs{};
  std::array<float, 8> adapter_inputs{};
  std::array<float, 8> adapter_outputs{};
  // Everything except the inputs is set once. The two binary32 buffers have eight slots like the
  // binary64 arrays, giving the adapter room to convert a whole frame each way.
  WideNodeStep step;
  step.frame = &frame;
  step.outputs = outputs;
  step.adapter_inputs = adapter_inputs;
  step.adapter_outputs = adapter_outputs;
  for (auto _ : state) {
    for (const auto& in : frames) {
      step.inputs = in;
      // The returned value is consumed as well as the outputs, so the compiler cannot discard
      // either.
      benchmark::DoNotOptimize(dispatch_wide_node_processors(node.record, step));
      benchmark::DoNotOptimize(outputs.data());
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_DispatchWideAdapterSwitch);

// sizeof counts the object itself. Storage that a type holds elsewhere, such as on the heap, is
// not part of these figures.
void print_state_bytes() {
  std::printf("\nstate bytes per kind\n");
  std::printf("  %-34s %zu\n", "SampleHoldBank (binary32)", sizeof(SampleHoldBank32));
  std::printf("  %-34s %zu\n", "Slew", sizeof(SlewState));
  std::printf("  %-34s %zu\n", "SequentialSwitch", sizeof(SequentialSwitchState));
  std::printf("  %-34s %zu\n", "WideValue (any family)", sizeof(WideValue));
  std::printf("  %-34s %zu\n", "  of which the binary64 bank", sizeof(SampleHoldBank64));
}

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  // The first name is the measured run and the second its reference, so a value above 1 means the
  // wide or adapted path is slower. Renaming a benchmark function means changing the string here
  // too.
  reporter.print_ratio("BM_SampleHoldBank32LanesWide", "BM_SampleHoldBank32Lanes");
  reporter.print_ratio("BM_SlewLinearWide", "BM_SlewLinear");
  reporter.print_ratio("BM_SlewExponentialWide", "BM_SlewExponential");
  reporter.print_ratio("BM_DispatchWideAdapterSwitch", "BM_DispatchBinary32Switch");
  veltrane::synth::print_state_bytes();
  return 0;
}

// The two edges of a voice's graph. At the output, the graph return turns
// the 1, 2 or 4 left and right sub-samples of one frame into one stereo
// output frame (decimating and applying the voice amplitude and fade). At
// the input, the history ring gives a timed program its delayed signals:
// the gate and node outputs written some sub-samples earlier.
//
// Building runs with the voice on the control side; output, gathering,
// resets and copies run on the audio thread and allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/fx/oversample/downsampler.hpp"
#include "core/storage/exact_array.hpp"
#include "core/storage/shared_backing.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/runtime/dispatch/voice_frame.hpp"
#include "core/synth/nodes/runtime/resources/generator_return.hpp"
#include "core/synth/phase/graph_return_decimation.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kCompilerBoundGateHistoryText = "compiler bound gate history";
inline constexpr std::string_view kSameProgramBindsReturnText =
    "same program and resources bind return law";

// The stereo history of a voice: one decimator per channel, the right one
// following the left's state until the channels first differ.
struct LegacyStereoHistory {
  fx::Downsampler left;
  fx::Downsampler right;
  // Sub-samples per frame: 1, 2 or 4.
  std::uint32_t factor = 1;
  bool mono = true;
};

// The return of a program whose node resources carry the stored host return
// table: the voice amplitude, delayed to meet late sources, multiplies the
// sub-samples before one binary64 decimator per channel, and a tail keeps
// the voice sounding until the decimator and the delay have given out.
struct DecimatingReturn {
  // Each decimator's own reference to the table.
  storage::SharedBacking<GeneratorReturnPlan> left_table;
  storage::SharedBacking<GeneratorReturnPlan> right_table;
  GraphReturnDecimator left;
  GraphReturnDecimator right;
  std::uint8_t oversampling_index = 0;
  // Delays the amplitude by its length in sub-samples.
  storage::ExactArray<float> amplitude_delay;
  std::uint64_t amplitude_position = 0;
  std::uint64_t factor = 1;
  std::uint64_t tail_frames = 0;
  std::uint64_t tail_remaining = 0;
  // The right decimator's state equals the left's.
  bool mono = true;
};

struct GraphReturn {
  // The legacy form's histories; its factor is the frame's sub-sample count
  // in both forms.
  LegacyStereoHistory legacy;
  std::optional<DecimatingReturn> decimating;
};

// For the program's oversampling index (0, 1 or 2): the legacy form.
GraphReturn build_graph_return(std::uint8_t oversampling_index);
// The decimating form over the resources' table, with an amplitude delay of
// `amplitude_delay` sub-samples (may be 0).
GraphReturn build_decimating_graph_return(std::uint8_t oversampling_index,
                                          const storage::SharedBacking<GeneratorReturnPlan>& table,
                                          std::uint64_t amplitude_delay);
// The decimator's delay in sub-samples for a table and oversampling index.
std::uint64_t graph_return_decimator_delay(const GeneratorReturnPlan& table,
                                           std::uint8_t oversampling_index) noexcept;

// One output frame from `factor` sub-samples per channel.
std::array<float, 2> graph_return_output(GraphReturn& graph_return,
                                         const std::array<float, 4>& left,
                                         const std::array<float, 4>& right, float amplitude,
                                         float fade_gain) noexcept;

// Frames of one block whose legacy mono decimation is still to run: the
// low-pass sums of several frames run side by side when they are summed,
// where each frame alone would wait on its own long chains of additions.
struct PendingReturnFrames {
  static constexpr std::size_t kCapacity = 16;
  // The frames' sub-samples, `factor` a frame, one frame after another.
  std::array<float, 4 * kCapacity> samples{};
  std::array<float, kCapacity> amplitude{};
  std::array<float, kCapacity> fade_gain{};
  std::array<std::size_t, kCapacity> frame{};
  std::size_t count = 0;
};
static_assert(PendingReturnFrames::kCapacity <= fx::kFirLaterPairs);

// A frame that the legacy mono return decimates, its output left pending as
// frame `frame` of the block; false, with nothing done, for any other frame. The caller sums the
// pending frames before it takes another output, before anything resets the
// return, and when `pending` is full.
bool graph_return_store(GraphReturn& graph_return, const std::array<float, 4>& left,
                        const std::array<float, 4>& right, float amplitude, float fade_gain,
                        std::size_t frame, PendingReturnFrames& pending);
// The pending frames' outputs, the bits `graph_return_output` gives, written
// (`add` false) or added into both channels at their frames; none pending
// after.
void graph_return_sum_pending(GraphReturn& graph_return, PendingReturnFrames& pending,
                              std::span<float> left, std::span<float> right, bool add);
// Returns summed together, at most.
inline constexpr std::size_t kMaxReturnsTogether = 16;
// `graph_return_sum_pending` of each return with its pending frames, in
// order (a frame's outputs reach the buffers in the returns' order), their
// decimation run side by side; the returns are distinct.
void graph_return_sum_pending_together(std::span<GraphReturn* const> returns,
                                       std::span<PendingReturnFrames> pending,
                                       std::span<float> left, std::span<float> right, bool add);
void reset_graph_return(GraphReturn& graph_return) noexcept;
void copy_graph_return(GraphReturn& destination, const GraphReturn& source);
// Only the decimating return keeps a voice alive after its amplitude ends.
inline bool return_tail_pending(const GraphReturn& graph_return) noexcept {
  return graph_return.decimating && graph_return.decimating->tail_remaining != 0;
}

// The binary32 history ring: channels of one period each at the bases the
// program's timing fixes. The value of the channel at base b delayed by d
// sub-samples is values[b + ((position - d) & mask)].
struct SignalHistory {
  storage::ExactArray<float> values;
  std::uint64_t position = 0;
  std::uint64_t mask = 0;
};

// Zero-filled, position 0, for the program's timing table; the lengths must
// be the table's.
SignalHistory build_signal_history(const CompiledTimingTable& timing, std::uint64_t length,
                                   std::uint64_t period);
// Where the delayed gate's channel starts, after the delayed signals'
// channels; none when the gate is not delayed.
std::optional<std::uint64_t> gate_channel_base(const CompiledTimingTable& transport) noexcept;
// Same lengths required; values, position and mask copied.
void copy_signal_history(SignalHistory& destination, const SignalHistory& source);
void reset_signal_history(SignalHistory& history) noexcept;

// Sums one connected input in binary32: -0.0 plus scale * value + offset
// per cable; not finite gives 0, anything else is held within -1e6..=1e6.
inline float sanitize_cable_sum(float sum) noexcept {
  if (!__builtin_isfinite(sum)) return 0.0f;
  return sum < -1.0e6f ? -1.0e6f : sum > 1.0e6f ? 1.0e6f : sum;
}

// The untimed input rule: each port in order, connected ports by their
// cables from `slots`, unconnected ones by their fallback.
void gather_inputs(std::span<const ExecutableInput> ports, std::span<const float> slots,
                   const VoiceFrameInputs& frame, std::span<float> inputs);

// Whether every cable of `ports` reads a slot below `slot_count` and every
// input fallback names an earlier port: what `gather_admitted_inputs` relies
// on instead of checking each read.
bool inputs_admitted(std::span<const ExecutableInput> ports, std::size_t slot_count) noexcept;

// The untimed rule for ports `inputs_admitted` accepted, into `inputs`
// (room for every port) from `slots` (at least the checked count): the
// same values as `gather_inputs`, without its per-read checks.
void gather_admitted_inputs(std::span<const ExecutableInput> ports, const float* slots,
                            const VoiceFrameInputs& frame, float* inputs) noexcept;

// The timed rule: a cable with a delay of 1 or more reads its source from
// the ring, and an unconnected gate input with a gate delay reads the ring's
// gate channel ("compiler bound gate history" without one). Gathers the
// smaller of the port count and the timing entry's port count.
void gather_timed_inputs(std::span<const ExecutableInput> ports, const CompiledTimingEntry& timing,
                         const SignalHistory& history, const CompiledTimingTable& transport,
                         std::span<const float> slots, const VoiceFrameInputs& frame,
                         std::span<float> inputs);

}  // namespace veltrane::synth

// The binary32 node dispatch: once per node and sub-sample it clears the
// node's output slots, runs the kernel of the node's processor kind with the
// kind's requirement checks, and sanitises every output (not finite becomes
// 0, anything else is held within -1e6..=1e6), so no non-finite value travels
// along a cable. Closed switch, direct calls; audio thread; allocates
// nothing. Kinds that run only in the wide domain are refused with their
// internal errors.
//
// How a kind is wired in (construction, dispatch, reset, note start,
// checkpoint copy and storage rows all follow from it):
// 1. Write bindings/<processor>_binding.hpp (the kind list gathers it): the
//    specialisation `ProcessorBinding<Kind>`, deriving from `PresentProcessor`, that names
//    `using State`, `build` and,
//    unless the kind is refused here or is the unit delay, `step` in the form
//    `kernel_output_form(kind)` gives (float / std::array<float, 2> / void);
//    add `copy`, `reset`, `start_note` and `owned_storage` where the defaults
//    do not fit. The contract is in dispatch/processor_binding.hpp;
//    bindings/white_noise_binding.hpp is a complete example.
// 2. Add the kernel library to DEPS in core/synth/nodes/runtime/CMakeLists.txt.
// Nothing else changes: its rows size its real state, and the requirement
// checks and refusals of the table in node_dispatch.cpp apply.
// Test through `build_persistent_node_state` and `dispatch_node_processor_f32`
// (tests/synth/nodes/runtime/records_test.cpp shows a row-exact build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/runtime/records/processor_state.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kMoment20RefusedText =
    "internal error: entered unreachable code: Moment20 uses checked graph rendering";
inline constexpr std::string_view kControlStorageCatalogText =
    "compiled node control storage matches its catalog";

KernelOutputForm kernel_output_form(ProcessorKind kind) noexcept;

// Whether `kind` names a processor kind (every one has its kernel).
bool processor_kind_exists(ProcessorKind kind) noexcept;

// Not finite gives 0; anything else is clamped to -1e6..=1e6.
inline float sanitize_node_output(float value) noexcept {
  if (!__builtin_isfinite(value)) return 0.0f;
  return value < -1.0e6f ? -1.0e6f : value > 1.0e6f ? 1.0e6f : value;
}

// One node, one sub-sample: `args.controls` are the node's binary32
// control slots and `args.outputs` its output slot range. An empty state,
// a refused kind or an unmet requirement raises its internal error.
void dispatch_processor_f32(ProcessorState& state, const KernelArgs& args);

// Whether `dispatch_processor_f32` passes every state and requirement check
// for this state with these input, control and output counts. A caller that
// asked once per node, for counts that do not change, may then step the node
// with `dispatch_admitted_processor_f32`.
bool processor_dispatch_admits(const ProcessorState& state, std::size_t inputs,
                               std::size_t controls, std::size_t outputs) noexcept;

// `dispatch_processor_f32` for a state and counts `processor_dispatch_admits`
// accepted: the same kernel call and the same output bits, without repeating
// the checks and without clearing the output slots the kernel writes in full
// (a binding names them with `written_outputs(state)`).
void dispatch_admitted_processor_f32(ProcessorState& state, const KernelArgs& args);

// The step `dispatch_admitted_processor_f32` takes for this state's kind,
// resolved once: calling it with the state and arguments does the same
// without choosing the kind again.
using AdmittedKernelF32 = void (*)(ProcessorState&, const KernelArgs&);
AdmittedKernelF32 admitted_kernel_f32(const ProcessorState& state);

// One node of several voices stepped side by side: lane j is `states[j]`
// with `args[j]` (distinct states of one kind), and gets exactly the outputs
// and state `admitted_kernel_f32` gives it alone. Null for a kind without a
// grouped step: such a node steps lane by lane.
using AdmittedGroupKernelF32 = void (*)(std::span<ProcessorState* const> states,
                                        std::span<const KernelArgs> args);
AdmittedGroupKernelF32 admitted_group_kernel_f32(const ProcessorState& state);

// A grouped step whose lanes are laid out once and then stepped sample
// after sample: `prepare` writes lane `index` (a state and the arguments
// whose spans, frame and flags stay as they are while the lanes step) into
// `lanes`, room for kMaxPreparedLanes lanes of kPreparedLaneBytes bytes
// aligned to kPreparedLaneAlign, lanes 0, 1, 2... in order; `step` steps the
// first `count` lanes so laid out, each lane getting exactly the outputs and
// state `admitted_kernel_f32` gives it alone with those arguments. None of
// these kernels reads `controls_refreshed`. A kind may keep its lanes'
// state in `lanes` while they step: then `finish` (else null) writes it back
// to the states, and must run before anything else reads or writes those
// states and before the lanes are laid out again.
inline constexpr std::size_t kPreparedLaneBytes = 256;
inline constexpr std::size_t kPreparedLaneAlign = 32;
inline constexpr std::size_t kMaxPreparedLanes = 16;
//
// `columns` (else null), called after the `count` lanes are placed, offers
// the group its inputs and outputs in columns: lane j's input i at
// `inputs[i * stride + j]`, its output o at `outputs[o * stride + j]`. A
// group that takes them returns true and from then on reads and writes
// only there (not the spans `prepare` got); one that returns false keeps
// the spans. `fixed`: the lanes' controls and their frames' note stay as
// they are until the lanes are laid out again.
//
// `fix` (else null), called after lane `index` is placed where its node has
// no modulation and no control moving toward a target, tells the group that
// the lane's controls and its frame's note stay as they are until the lanes
// are laid out again, and which of its inputs are written each sub-sample:
// bit i of `gathered` for input i (every input from 64 on counts as
// written). The other inputs keep the values they were placed with.
struct PreparedLanesF32 {
  void (*prepare)(ProcessorState& state, const KernelArgs& args, void* lanes,
                  std::size_t index) = nullptr;
  void (*step)(void* lanes, std::size_t count) = nullptr;
  void (*finish)(const void* lanes, std::size_t count) = nullptr;
  bool (*columns)(void* lanes, std::size_t count, const float* inputs, float* outputs,
                  std::size_t stride, bool fixed) = nullptr;
  void (*fix)(void* lanes, std::size_t index, std::uint64_t gathered) = nullptr;
};
// Empty for a kind without such a step, or a node whose `output_count`
// output slots the step does not write in full.
PreparedLanesF32 prepared_lanes_f32(const ProcessorState& state, std::size_t output_count);

// The unit delay's passes around the main pass: the held value the pre-pass
// writes to the node's first output, and the post-pass's store of the node's
// first input (sanitised like an output).
float unit_delay_held_value(const ProcessorState& state);
void unit_delay_store(ProcessorState& state, float input);

// The LFO prelude's rate: 1 Hz when not finite, else within 0..=40 Hz.
float lfo_prelude_rate(float control) noexcept;

}  // namespace veltrane::synth

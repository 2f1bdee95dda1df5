// The contract between the node runtime and one processor kind's kernel.
//
// How a kind is wired in
// ----------------------
// Every processor kind is brought by a node kind in the kind list
// (`VT_NODE_KINDS_AND_PROCESSORS`) and has one header, core/synth/nodes/
// runtime/bindings/<name>_binding.hpp, which the build lists from the kind
// list for all_bindings.hpp, holding the specialisation
// `ProcessorBinding<Kind>` (and nothing else in this library changes for a
// new kind), deriving from `PresentProcessor` and naming:
//   using State = <the kernel library's state type>;   // movable
//   static State build(const StateBuildContext&);      // the state a voice starts with
//   static constexpr KernelNeeds kKernel{...};         // the kernel's output form and
//                                                      // what it needs of the node
//   step: the binary32 kernel, in the form `kKernel` gives:
//       one value:  static float step(State&, const KernelArgs&);
//       two values: static std::array<float, 2> step(State&, const KernelArgs&);
//       slice:      static void step(State&, const KernelArgs&);  // writes args.outputs
//       refused kinds and UnitDelay need no step;
// and, where the defaults of `PresentProcessor` do not fit:
//   static void copy(State& to, const State& from);    // checkpoint copy (default: to = from;
//                                                      // a state owning arrays copies into
//                                                      // `to`'s own storage instead)
//   static void reset(State&, const NodeEventContext&);       // default: nothing
//   static void start_note(State&, const NodeEventContext&);  // default: nothing
//   static storage::StorageSize owned_storage(const StateShape&);
//     // what `build` allocates beyond the state record itself (delay lines,
//     // per-partial arrays); default nothing. The storage rows use it, so it
//     // must equal what `build` allocates for that shape.
// then add the kernel library to DEPS in core/synth/nodes/runtime/CMakeLists.txt.
// The dispatch's requirement checks (input, control and output counts), its
// refusals and the output sanitation stay here; the state is held inline in
// the node record when it is small (`kInlineStateBytes`) and in its own
// allocation otherwise, counted by the rows automatically.
//
// Kernels take plain values: bindings unpack `KernelArgs` and the contexts
// into whatever their kernel library's functions take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/storage/storage_size.hpp"
#include "core/synth/nodes/runtime/dispatch/voice_frame.hpp"
#include "core/synth/nodes/runtime/processor_kind.hpp"
#include "core/synth/nodes/runtime/records/processor_descriptor.hpp"

namespace veltrane::synth {

struct ExecutableNode;
struct Program;
struct PreparedNodeResources;
struct ControlRecurrence;

template <ProcessorKind Kind>
struct ProcessorBinding;

inline constexpr std::string_view kNativeFmRefusedText =
    "internal error: entered unreachable code: native FM requires the validated wide entry";
inline constexpr std::string_view kNativeFilterRefusedText =
    "internal error: entered unreachable code: native wide filter cannot enter binary32 "
    "dispatcher";
inline constexpr std::string_view kWideValueRefusedText =
    "internal error: entered unreachable code: wide value state requires precise signal "
    "dispatch";
inline constexpr std::string_view kNativeFunctionRefusedText =
    "internal error: entered unreachable code: native function cannot enter binary32 "
    "dispatcher";
// How the binary32 dispatch treats a kind's kernel result.
enum class KernelOutputForm : std::uint8_t {
  // The kernel returns one sample for the first output slot.
  OneValue,
  // Two samples for the first two slots.
  TwoValues,
  // The kernel writes the whole output range itself.
  Slice,
  // No kernel (the unit delay, moved by the voice's passes).
  Nothing,
  // Runs only in the wide domain; entering here is an internal error.
  Refused,
};

// What the binary32 dispatch needs of a kind's node (0 = no requirement) and
// how it treats the kernel's result; the dispatch table is made of these.
struct KernelNeeds {
  KernelOutputForm form = KernelOutputForm::Slice;
  std::uint8_t minimum_inputs = 0;
  std::uint8_t minimum_controls = 0;
  // The control count the node must have exactly.
  std::uint8_t exact_controls = 0;
  // The internal error of a `Refused` kind.
  std::string_view refusal = {};
};

// What the binary32 dispatch hands a kernel, for one node and sub-sample.
struct KernelArgs {
  // One per input port, catalogue order.
  std::span<const float> inputs;
  // The binary32 control slots, catalogue order, refreshed for this sample.
  std::span<const float> controls;
  // The node's output slots, zero-filled before the kernel runs.
  std::span<float> outputs;
  const VoiceFrameInputs* frame = nullptr;
  // The voice's internal rate.
  float rate = 48000.0f;
  // The node plan's flag byte (read by the step sequencer).
  std::uint8_t clocked = 0;
  // The controls were recomputed for this sample (modulation or moving
  // smoothers).
  bool controls_refreshed = false;
  // The node has a modulation overlay.
  bool modulated = false;
};

// What sizes a state before it exists: the node's descriptor and rate.
struct StateShape {
  const ProcessorDescriptor* descriptor = nullptr;
  const ExecutableNode* node = nullptr;
  // The voice's internal rate.
  double rate = 48000.0;
  std::size_t control_count = 0;
};

// What a constructor is given.
struct StateBuildContext {
  // The storage row's descriptor (checked equal to the compiled node's).
  const ProcessorDescriptor* descriptor = nullptr;
  const ExecutableNode* node = nullptr;
  const Program* program = nullptr;
  // The node's position in the program.
  std::size_t node_index = 0;
  // The voice's internal rate.
  double rate = 48000.0;
  // Initial control values in binary32, catalogue order.
  std::span<const float> controls;
  // The authored values as stored: exactly one of the two is non-empty
  // unless the kind has no parameters.
  std::span<const float> authored_binary32;
  std::span<const double> authored_binary64;
  // Always odd.
  std::uint32_t seed = 1;
  // One flag per input port: a cable ends there.
  std::span<const bool> connected;
  const PreparedNodeResources* resources = nullptr;
};

// What node reset and note start read besides the state. The record-level
// entries (`reset_node_record`, `start_note_node_record`) fill in `controls`
// and `values` from the record; the voice fills in the rest. Retrigger tests
// read targets through `control_target_f32(*controls, i)`; a cable-free input
// port p is `node->inputs[p].sources.empty()`.
struct NodeEventContext {
  const ControlRecurrence* controls = nullptr;
  std::span<const float> values;
  const ExecutableNode* node = nullptr;
  double rate = 48000.0;
  // Note start only: the key, its frequency and the velocity.
  std::uint8_t key = 0;
  double key_frequency = 0.0;
  float velocity = 0.0f;
};

// Defaults for a kind's binding.
struct PresentProcessor {
  template <class State>
  static void copy(State& to, const State& from) {
    to = from;
  }
  template <class State>
  static void reset(State&, const NodeEventContext&) noexcept {}
  template <class State>
  static void start_note(State&, const NodeEventContext&) noexcept {}
  static storage::StorageSize owned_storage(const StateShape&) noexcept { return {}; }
};

}  // namespace veltrane::synth

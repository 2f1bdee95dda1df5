// The node runtime record: one per program node in every voice, in program
// node order. It holds the node's controls (smoothers and control slots),
// its processor state tagged by processor kind, and its modulation overlay
// when any of its parameters is a modulation target. Built from the compiled
// node and its storage row (control side), stepped by the dispatch and
// copied between voices of one program by checkpoints (audio thread,
// allocating nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/storage/exact_array.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/modulation/effective_overlay.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/runtime/dispatch/voice_frame.hpp"
#include "core/synth/nodes/runtime/records/node_storage_row.hpp"
#include "core/synth/nodes/runtime/records/processor_state.hpp"

namespace veltrane::synth {

struct PreparedNodeResources;

inline constexpr std::string_view kNodeStorageKindText =
    "assertion `left == right` failed: node storage kind";
inline constexpr std::string_view kNodeStorageSourceLawText =
    "assertion `left == right` failed: node storage source law";
inline constexpr std::string_view kNodeStorageFmLawText =
    "assertion `left == right` failed: node storage FM arithmetic law";
inline constexpr std::string_view kNodeStorageSignalLawText =
    "assertion `left == right` failed: node storage signal law";
inline constexpr std::string_view kNodeStorageParameterLawText =
    "assertion `left == right` failed: node storage parameter law";

struct NodeRuntimeRecord {
  ControlRecurrence controls;
  ProcessorState state;
  std::optional<EffectiveOverlay> modulation;
};

// What building one node's record reads besides its row.
struct NodeRecordInputs {
  const Program* program = nullptr;
  std::size_t node_index = 0;
  // The voice's internal rate.
  float rate = 48000.0f;
  // Odd; derived per node and voice by the caller.
  std::uint32_t seed = 1;
  // The node's initial parameter values, catalogue order, all binary32 or
  // all binary64.
  AuthoredControls authored;
  // One flag per input port: a cable ends there.
  std::span<const bool> connected;
  // The node's shared modulation plan (required when the row is modulated).
  const ModulationPlan* modulation_plan = nullptr;
  const PreparedNodeResources* resources = nullptr;
};

// Checks the row against the compiled node (descriptor, then the phase
// source, FM arithmetic, signal and parameter laws, each with its assertion
// text), then builds the processor state, the controls and the overlay.
NodeRuntimeRecord build_persistent_node_state(const NodeRecordInputs& inputs,
                                              const NodeStorageRow& row);

// Checkpoint copy of one node: controls, overlay (both or neither, else
// "checkpoint construction shape"), then the processor state by kind.
void copy_checkpoint_node_state(NodeRuntimeRecord& to, const NodeRuntimeRecord& from);

// The per-node part of a voice's checkpoint copy: every node below the
// smaller count, in order. Allocates nothing.
void copy_checkpoint_node_records(std::span<NodeRuntimeRecord> to,
                                  std::span<const NodeRuntimeRecord> from);

// Node reset: the overlay's applied flag is cleared without putting bases
// back (the snap rewrites every slot), every smoother snaps to its target,
// then the state is reset by kind. `context.controls` and `context.values`
// are filled in from the record.
void reset_node_record(NodeRuntimeRecord& record, NodeEventContext context);

// Note start: the overlay's bases are put back, then the state restarts by
// kind.
void start_note_node_record(NodeRuntimeRecord& record, NodeEventContext context);

// One node, one sub-sample, after its controls were refreshed for it.
void dispatch_node_processor_f32(NodeRuntimeRecord& record, std::span<const float> inputs,
                                 bool controls_refreshed, const VoiceFrameInputs& frame,
                                 std::uint8_t clocked, float rate, std::span<float> outputs);
// The same for a record whose state `processor_dispatch_admits` accepted
// with these counts.
void dispatch_admitted_node_processor_f32(NodeRuntimeRecord& record, std::span<const float> inputs,
                                          bool controls_refreshed, const VoiceFrameInputs& frame,
                                          std::uint8_t clocked, float rate,
                                          std::span<float> outputs);

// The shared modulation plans of a program's nodes, in node order (empty
// plans for unmodulated nodes), and what building them allocates.
tl::expected<storage::StorageSize, storage::StorageLayoutError> program_modulation_plans_storage(
    const Program& program);
storage::ExactArray<ModulationPlan> build_program_modulation_plans(const Program& program);

}  // namespace veltrane::synth

// The per-kind tables over processor states: construction, checkpoint copy,
// node reset and note start, and the storage a state takes. Each is one
// switch over the processor kinds that calls the kind's binding
// (dispatch/processor_binding.hpp).
#pragma once

#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/storage_size.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/runtime/records/processor_state.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kCheckpointNodeKindText =
    "internal error: entered unreachable code: checkpoint node kind";
inline constexpr std::string_view kCheckpointNativeFmText =
    "internal error: entered unreachable code: checkpoint native FM law";
inline constexpr std::string_view kCheckpointFilterLawText =
    "internal error: entered unreachable code: checkpoint filter law";
inline constexpr std::string_view kCheckpointSignalPrecisionText =
    "internal error: entered unreachable code: checkpoint signal precision";
inline constexpr std::string_view kCheckpointFunctionLawText =
    "internal error: entered unreachable code: checkpoint function law";
inline constexpr std::string_view kPreparedCombLayoutText = "prepared comb layout";
inline constexpr std::string_view kOrdinaryUtilityText =
    "internal error: entered unreachable code: construction bound an ordinary utility node";

// Builds the state of `context.descriptor->kind`. A comb's descriptor must
// carry a layout equal to the prepared one of its node ("prepared comb
// layout"); a utility state serves only the six utility node kinds.
ProcessorState build_processor_state(const StateBuildContext& context);

// For constructors that look up a shared bank: an index at or beyond the
// bank list's length is a bounds failure.
void check_resource_index(std::size_t index, std::size_t length);

// Copies `from`'s whole mutable state into `to`'s existing storage; both must
// be of one kind (else "checkpoint node kind", or the law-specific text when
// either side is a native or wide kind). Allocates nothing.
void copy_processor_state(ProcessorState& to, const ProcessorState& from);

void reset_processor_state(ProcessorState& state, const NodeEventContext& context);
void start_note_processor_state(ProcessorState& state, const NodeEventContext& context);

// What a state of this shape takes outside the node record: its own
// allocation when it is not held inline, plus what it owns. A sum beyond 64
// bits is `CapacityOverflow`.
tl::expected<storage::StorageSize, storage::StorageLayoutError> processor_state_storage(
    const StateShape& shape);

}  // namespace veltrane::synth

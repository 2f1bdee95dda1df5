// The modulation plan of a compiled program node in the form the overlay
// reads, made once per program node off the audio thread.
#pragma once

#include "core/storage/storage_size.hpp"
#include "core/synth/nodes/modulation/effective_overlay.hpp"

namespace veltrane::synth {

struct NodeModulationPlan;

ModulationPlanSpec modulation_plan_spec(const NodeModulationPlan& compiled);
// Heap storage of `modulation_plan_from_compiled(compiled)`.
storage::StorageSize compiled_modulation_plan_storage(const NodeModulationPlan& compiled);
ModulationPlan modulation_plan_from_compiled(const NodeModulationPlan& compiled);

}  // namespace veltrane::synth

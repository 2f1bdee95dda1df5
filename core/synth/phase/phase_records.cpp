/*
 * Settles a projection slot once, to Ready with its matrix or to Failed without one, and raises an
 * internal error if the slot has already left Empty.
 */
#include "core/synth/phase/phase_records.hpp"

#include "core/base/internal_error.hpp"

namespace veltrane::synth {

void store_whole_interval_projection(WholeIntervalProjectionSlot& slot,
                                     const ProjectionMatrix& matrix) {
  base::ensure(slot.state == WholeIntervalProjectionSlot::State::Empty,
               "whole-interval projection is written once");
  slot.matrix = matrix;
  slot.state = WholeIntervalProjectionSlot::State::Ready;
}

void mark_whole_interval_projection_failed(WholeIntervalProjectionSlot& slot) {
  base::ensure(slot.state == WholeIntervalProjectionSlot::State::Empty,
               "whole-interval projection is written once");
  // The matrix is left as it was, so only the state shows the failure.
  slot.state = WholeIntervalProjectionSlot::State::Failed;
}

}  // namespace veltrane::synth

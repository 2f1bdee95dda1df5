/*
 * Builds the debug text of a work-limit violation, taking the dimension's name from the header's
 * table; doubled braces print as single ones.
 */
#include "core/synth/compile/graph_work.hpp"

#include <fmt/format.h>

namespace veltrane::synth {

std::string graph_work_violation_text(const GraphWorkViolation& violation) {
  return fmt::format("GraphWorkViolation {{ dimension: {}, limit: {}, proposed: {} }}",
                     graph_work_dimension_name(violation.dimension), violation.limit,
                     violation.proposed);
}

}  // namespace veltrane::synth

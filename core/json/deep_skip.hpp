// Skipping a value of any nesting depth. The reader refuses containers
// nested deeper than `kMaxNestingDepth`, which protects readers that descend
// into what they read; a reader that only passes over a value it never
// looks inside (an unknown member of a header it probes) need not refuse
// it. The skip keeps one bit per open container on the heap and never
// recurses, so a text of millions of brackets is passed over in one loop.
#pragma once

#include "core/json/error.hpp"
#include "core/json/reader.hpp"

namespace veltrane::json {

// Skips one value, checking its syntax as `Reader::skip_value` does, but
// without a nesting limit. Errors carry the same texts and positions.
Status skip_value_at_any_depth(Reader& reader);

}  // namespace veltrane::json

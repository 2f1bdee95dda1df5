// The one bounds failure: an index past the end of a sequence whose length
// the program's own planning fixed. It is an internal error, raised without
// allocating, so the audio thread may raise it.
#pragma once

#include <cstdint>

namespace veltrane::base {

// Raises "index out of bounds: the len is <length> but the index is <index>".
[[noreturn]] void index_out_of_bounds(std::uint64_t index, std::uint64_t length);

// Raises the bounds failure unless `index` lies within `length` entries.
inline void check_index(std::uint64_t index, std::uint64_t length) {
  if (index >= length) index_out_of_bounds(index, length);
}

// Raises the bounds failure, at index `needed - 1`, unless `length` entries
// reach it.
inline void require_length(std::uint64_t length, std::uint64_t needed) {
  if (length < needed) index_out_of_bounds(needed - 1, length);
}

}  // namespace veltrane::base

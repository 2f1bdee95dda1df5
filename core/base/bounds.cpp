/*
 * Formats the bounds failure; the message takes the length first, the reverse of the parameter
 * order.
 */
#include "core/base/bounds.hpp"

#include "core/base/internal_error_format.hpp"

namespace veltrane::base {

void index_out_of_bounds(std::uint64_t index, std::uint64_t length) {
  internal_error_format("index out of bounds: the len is {} but the index is {}", length, index);
}

}  // namespace veltrane::base

/*
 * Picks which tempo points get a handle, so that a long map does not crowd the plot.
 */
#include "app/views/tempo_map/tempo_handles.hpp"

namespace veltrane::app {

std::size_t tempo_handle_stride(std::size_t count) {
  if (count == 0) return 1;
  // Rounds up: 1024 points give stride 1, 1025 give 2.
  return (count + kTempoHandleLimit - 1) / kTempoHandleLimit;
}

bool tempo_point_handle_rule(std::size_t stride, std::optional<std::size_t> selected,
                             std::size_t count, std::size_t n) {
  if (stride != 0 && n % stride == 0) return true;
  if (selected && *selected == n) return true;
  return n + 1 == count;
}

}  // namespace veltrane::app

// The rule by which the tempo map plot thins out the tempo points that get
// an interactive handle. Pure functions. GUI thread.
#pragma once

#include <cstddef>
#include <optional>

namespace veltrane::app {

// At most this many stride positions of the tempo map get a handle.
inline constexpr std::size_t kTempoHandleLimit = 1024;
// ⌈count / 1024⌉, and 1 without points.
std::size_t tempo_handle_stride(std::size_t count);
// Point `n` gets a handle at a multiple of the stride, as the selected point
// and as the last point.
bool tempo_point_handle_rule(std::size_t stride, std::optional<std::size_t> selected,
                             std::size_t count, std::size_t n);

}  // namespace veltrane::app

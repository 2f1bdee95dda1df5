#include "core/synth/phase/render_work.hpp"

#include <limits>

namespace veltrane::synth {

void merge_render_statistics(RenderWork& into, const RenderWork& from) noexcept {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  bool saturated = false;
  for (std::size_t i = 0; i < kRenderWorkCounters; ++i) {
    if (from.values[i] > kMax - into.values[i]) {
      into.values[i] = kMax;
      saturated = true;
    } else {
      into.values[i] += from.values[i];
    }
  }
  into.overflowed = into.overflowed || from.overflowed || saturated;
}

}  // namespace veltrane::synth

#include "core/synth/instruments/source/staged_block_render.hpp"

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

std::string_view source_fault_text(SourceFaultCause cause) noexcept {
  switch (cause) {
    case SourceFaultCause::NonfiniteSample:
      return "nonfinite instrument source sample";
    case SourceFaultCause::WorkOverflow:
      return "instrument render work counter overflow";
    case SourceFaultCause::SourceRejected:
      return "instrument source rejected the frame";
    case SourceFaultCause::SourceProgramEventCapacity:
      return "source program event block exceeds the shared callback budget";
    case SourceFaultCause::SourceProgramExternalCommand:
      return "legacy input attempted to mutate a track reserved by source programs";
    case SourceFaultCause::SourceProgramCursorCommit:
      return "source program cursor rejected its applied prefix";
  }
  return "instrument source rejected the frame";
}

}  // namespace veltrane::synth

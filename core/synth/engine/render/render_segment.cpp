/*
 * Cuts frames [start, end) out of the caller's two slices and hands them to render_block as a
 * block of their own, so command offsets count from the segment's first frame.
 */
#include "core/synth/engine/render/render_segment.hpp"

#include <algorithm>

namespace veltrane::synth {

BlockResult engine_render_segment(SynthEngine& engine, std::span<float> left,
                                  std::span<float> right, std::uint64_t start, std::uint64_t end,
                                  std::span<const TimedCommand> commands, RenderWork& work) {
  const std::uint64_t frames = std::min<std::uint64_t>(left.size(), right.size());
  const std::uint64_t first = std::min(start, frames);
  // With 128 frames, start 100 and end 300 give [100, 128); start 200 gives the empty [128, 128),
  // so the count cannot wrap.
  const std::uint64_t last = std::clamp(end, first, frames);
  const auto count = static_cast<std::size_t>(last - first);
  const auto offset = static_cast<std::size_t>(first);
  RenderOptions options;
  options.accumulated_work = &work;
  options.silence_tail = true;
  return render_block(engine, left.subspan(offset, count), right.subspan(offset, count), commands,
                      options);
}

}  // namespace veltrane::synth

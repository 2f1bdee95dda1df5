#include "core/synth/engine/source_program/timeline_cursor.hpp"

namespace veltrane::synth {

TimelineCursor timeline_cursor_start(const SourceTimeline& timeline) noexcept {
  TimelineCursor cursor;
  cursor.overlay_present = timeline.overlay.has_value();
  if (timeline.overlay) cursor.overlay_bound = timeline.overlay->bound;
  return cursor;
}

tl::expected<std::uint64_t, CursorError> walk_timeline_cursor(const SourceTimeline&,
                                                              TimelineCursor&, std::uint64_t,
                                                              std::uint32_t, CursorWalk,
                                                              std::uint64_t,
                                                              std::span<SourceEvent>) {
  return tl::unexpected(CursorError::Stalled);
}

tl::expected<PreparedSourceBlock, CursorError> prepare_source_block(const SourceCursorState&,
                                                                    const SourceTimeline&,
                                                                    std::uint64_t,
                                                                    std::span<SourceEvent>,
                                                                    std::uint64_t) {
  return tl::unexpected(CursorError::Stalled);
}

tl::expected<CommittedSourceBlock, CursorError> commit_source_block(SourceCursorState&,
                                                                    const SourceTimeline&,
                                                                    const PreparedSourceBlock&,
                                                                    std::uint64_t, std::uint64_t) {
  return tl::unexpected(CursorError::Stalled);
}

}  // namespace veltrane::synth

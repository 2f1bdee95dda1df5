/*
 * Checks a host block as a whole before rendering, then supplies the cursors that read its
 * parameter queues frame by frame. The validator establishes what the cursor code and the segment
 * renderer rely on: known and distinct slots, offsets in order and within the block, and finite
 * values in range. A cursor starts from the slot's current value and is then evaluated at rising
 * frames, moving through its points until none is left. Failures are static texts, either from
 * here or passed on from the input.
 */
#include "core/synth_host/runtime/block_validation.hpp"

#include <bitset>
#include <cmath>

namespace veltrane::synth_host {
namespace {

constexpr std::string_view kTooManyQueues = "too many control queues";
constexpr std::string_view kInvalidSlot = "invalid control slot";
constexpr std::string_view kDuplicateSlot = "invalid or duplicate control slot";
constexpr std::string_view kInvalidPoint = "invalid automation point";
constexpr std::string_view kInvalidOffset = "invalid event offset";
constexpr std::string_view kInvalidNote = "invalid note event";

bool unit_value(double v) noexcept { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }
bool unit_value(float v) noexcept { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// The finite tests come first so that NaN and infinities are refused explicitly. A kind outside
// the enumeration leaves the switch and is invalid.
bool note_event_valid(const HostNoteEvent& e) noexcept {
  const bool address = e.channel <= 15 && e.pitch <= 127;
  switch (e.kind) {
    case HostNoteKind::NoteOn:
      return address && std::isfinite(e.a) && std::fabs(e.a) <= 1200.0f && unit_value(e.b);
    case HostNoteKind::NoteOff:
      return address;
    case HostNoteKind::Pressure:
      return address && unit_value(e.a);
    case HostNoteKind::NoteExpression: {
      // A note expression is tied to its note by id, so -1 is refused while channel and pitch go
      // unchecked. Kinds other than Tuning, unknown ones included, must have a value from 0 to 1.
      if (e.note_id == -1) return false;
      if (note_expression_bits(e) == static_cast<std::uint32_t>(NoteExpressionKind::Tuning)) {
        return std::isfinite(e.b) && e.b >= -120.0f && e.b <= 120.0f;
      }
      return unit_value(e.b);
    }
    case HostNoteKind::Ignored:
      return true;
  }
  return false;
}

}  // namespace

BlockReadResult<void> validate_host_block(const HostBlockInput& input,
                                          std::uint64_t frames) noexcept {
  const auto queues = input.queue_count();
  if (!queues) return tl::unexpected(queues.error());
  if (*queues > kControlSlots) return tl::unexpected(kTooManyQueues);
  std::bitset<kControlSlots> claimed;
  for (std::uint64_t q = 0; q < *queues; ++q) {
    const auto id = input.queue_parameter_id(q);
    if (!id) return tl::unexpected(id.error());
    const std::optional<std::uint32_t> slot = host_parameter_slot(*id);
    if (!slot) return tl::unexpected(kInvalidSlot);
    // Two ids never share a slot, so this catches a parameter that has two queues, which would
    // otherwise compete for one value.
    if (claimed.test(*slot)) return tl::unexpected(kDuplicateSlot);
    claimed.set(*slot);
    const auto points = input.queue_point_count(q);
    if (!points) return tl::unexpected(points.error());
    std::uint64_t floor = 0;
    for (std::uint64_t p = 0; p < *points; ++p) {
      const auto point = input.queue_point(q, p);
      if (!point) return tl::unexpected(point.error());
      // An offset equal to frames is accepted, as the renderer makes a last pass there. Equal
      // offsets in a row are accepted too; only a step back is refused.
      if (point->offset > frames || point->offset < floor || !unit_value(point->value)) {
        return tl::unexpected(kInvalidPoint);
      }
      floor = point->offset;
    }
  }
  const auto events = input.event_count();
  if (!events) return tl::unexpected(events.error());
  std::uint64_t floor = 0;
  for (std::uint64_t i = 0; i < *events; ++i) {
    const auto event = input.event(i);
    if (!event) return tl::unexpected(event.error());
    // The order matters to the renderer, which ends a segment at the next event: an earlier offset
    // would place the end before the start.
    if (event->offset > frames || event->offset < floor) return tl::unexpected(kInvalidOffset);
    floor = event->offset;
    if (!note_event_valid(*event)) return tl::unexpected(kInvalidNote);
  }
  return {};
}

// Needs a queue with at least one point, since point 0 is read without looking at the count.
BlockReadResult<ParameterQueueCursor> parameter_cursor_start(const HostBlockInput& input,
                                                             std::uint64_t queue,
                                                             double slot_value) noexcept {
  const auto id = input.queue_parameter_id(queue);
  if (!id) return tl::unexpected(id.error());
  const auto count = input.queue_point_count(queue);
  if (!count) return tl::unexpected(count.error());
  const auto first = input.queue_point(queue, 0);
  if (!first) return tl::unexpected(first.error());
  ParameterQueueCursor cursor;
  cursor.next_offset = first->offset;
  cursor.next_value = first->value;
  cursor.queue = queue;
  cursor.point_count = *count;
  cursor.previous_value = slot_value;
  cursor.parameter_id = *id;
  return cursor;
}

// Call with frames that never go back, and stop once active is false.
BlockReadResult<double> parameter_cursor_value(ParameterQueueCursor& c, const HostBlockInput& input,
                                               std::uint64_t frame, bool hold) noexcept {
  const auto f = static_cast<std::int64_t>(frame);
  const auto next = static_cast<std::int64_t>(c.next_offset);
  double value = c.previous_value;
  if (!hold) {
    // A straight line from the last point used to the next one: from 0.2 at frame 0 to 0.6 at
    // frame 4, frame 1 gives 0.2 + 1/4 * 0.4 = 0.3. At or past the next point its value is taken
    // directly, which also avoids dividing by zero.
    value = f < next ? c.previous_value + static_cast<double>(f - c.previous_offset) /
                                              static_cast<double>(next - c.previous_offset) *
                                              (c.next_value - c.previous_value)
                     : c.next_value;
  }
  if (c.next_offset > frame) return value;
  c.previous_offset = next;
  c.previous_value = c.next_value;
  value = c.next_value;
  ++c.point_index;
  // Uses up every point at or before this frame, so of several at one offset the last wins and the
  // next ramp starts from it.
  while (c.point_index < c.point_count) {
    const auto point = input.queue_point(c.queue, c.point_index);
    if (!point) return tl::unexpected(point.error());
    c.next_offset = point->offset;
    c.next_value = point->value;
    if (point->offset > frame) return value;
    c.previous_offset = static_cast<std::int64_t>(point->offset);
    c.previous_value = point->value;
    value = point->value;
    ++c.point_index;
  }
  // No points are left, and the slot keeps the last value.
  c.active = false;
  return value;
}

}  // namespace veltrane::synth_host

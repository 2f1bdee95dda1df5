// A host block over plain arrays, with a read that can be made to fail, so
// runtime tests can script any block the shell could deliver.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/synth_host/input/host_block_input.hpp"

namespace veltrane::synth_host::test {

// One parameter's changes within a block, in the order the test lists them. Nothing here sorts the
// points or checks their offsets.
struct FakeQueue {
  std::uint32_t id = 0;
  std::vector<HostParameterPoint> points;
};

// Fields are public so that a test can fill them directly. Reads return copies and change nothing,
// so the same block can be read repeatedly.
class FakeBlockInput final : public HostBlockInput {
 public:
  std::optional<HostTransport> host_transport;
  std::vector<FakeQueue> queues;
  std::vector<HostNoteEvent> events;
  // When set, reading this event (or any point of this queue) fails.
  std::optional<std::uint64_t> failing_event;
  // Only point reads fail. The queue's id and point count are still delivered, so a reader meets
  // the error after it has begun on the queue.
  std::optional<std::uint64_t> failing_queue;
  // This text is also returned for an event index past the end. It is a view, so a replacement
  // must refer to storage that outlives the block and its errors.
  std::string_view failure = "SDK note event read failed";

  std::optional<HostTransport> transport() const noexcept override { return host_transport; }

  BlockReadResult<std::uint64_t> queue_count() const noexcept override { return queues.size(); }
  BlockReadResult<std::uint32_t> queue_parameter_id(std::uint64_t queue) const noexcept override {
    if (queue >= queues.size())
      return tl::unexpected(std::string_view("queue index outside SDK block"));
    return queues[queue].id;
  }
  BlockReadResult<std::uint64_t> queue_point_count(std::uint64_t queue) const noexcept override {
    if (queue >= queues.size())
      return tl::unexpected(std::string_view("queue index outside SDK block"));
    return queues[queue].points.size();
  }
  BlockReadResult<HostParameterPoint> queue_point(std::uint64_t queue,
                                                  std::uint64_t point) const noexcept override {
    if (queue >= queues.size())
      return tl::unexpected(std::string_view("queue index outside SDK block"));
    // An empty optional equals no index, so with no failing queue set only the range check can
    // refuse.
    if (failing_queue == queue || point >= queues[queue].points.size()) {
      return tl::unexpected(std::string_view("SDK automation point read failed"));
    }
    return queues[queue].points[point];
  }

  BlockReadResult<std::uint64_t> event_count() const noexcept override { return events.size(); }
  BlockReadResult<HostNoteEvent> event(std::uint64_t index) const noexcept override {
    if (failing_event == index || index >= events.size()) return tl::unexpected(failure);
    return events[index];
  }
};

// A note id of -1 means that the host gave none, and the note is then found by channel and key.
inline HostNoteEvent note_on(std::uint64_t offset, std::uint8_t pitch, float velocity = 1.0f,
                             std::int32_t note_id = -1, std::uint8_t channel = 0) {
  return HostNoteEvent{offset, HostNoteKind::NoteOn, channel, pitch, note_id, 0.0f, velocity};
}

// The release velocity is fixed at 0.
inline HostNoteEvent note_off(std::uint64_t offset, std::uint8_t pitch, std::int32_t note_id = -1,
                              std::uint8_t channel = 0) {
  return HostNoteEvent{offset, HostNoteKind::NoteOff, channel, pitch, note_id, 0.0f, 0.0f};
}

}  // namespace veltrane::synth_host::test

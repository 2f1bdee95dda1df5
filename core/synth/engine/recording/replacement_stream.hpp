// The replacement stream of a recording: while audio runs, the recorder's
// writer notes every graph replacement the engine committed, as a reference
// to the snapshot a replacement recording keeps of it, so that replay can
// apply the same replacements at the same frames and commands. A recorder
// carries at most one stream, attached before anything was recorded.
//
// Threads: the recorder's writer is the stream's single producer; the
// control handle its single consumer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <utility>

#include "core/sync/shared_count.hpp"
#include "core/sync/spsc_ring.hpp"
#include "core/synth/engine/recording/recording_error.hpp"

namespace veltrane::synth {

// What a recording needs of the store of replacement snapshots, which lives
// above the engine.
class ReplacementRecordingView {
 public:
  virtual ~ReplacementRecordingView() = default;
  virtual std::uint64_t identity() const noexcept = 0;
  virtual std::uint32_t sample_rate() const noexcept = 0;
};

// One committed replacement as the stream saw it.
struct ReplacementRecord {
  // The replacement recording the replacement came from and its snapshot's
  // key there.
  std::uint64_t recording_identity = 0;
  std::uint64_t snapshot_key = 0;
  std::uint64_t frame = 0;
  // Outcomes the stream had seen before this one.
  std::uint64_t sequence = 0;
  // The recorder's commands seen when the replacement was committed: the
  // command index it precedes.
  std::uint64_t commands_seen = 0;
  friend bool operator==(const ReplacementRecord&, const ReplacementRecord&) = default;
};

namespace replacement_stream_detail {

struct State {
  State(std::uint64_t capacity, std::uint64_t stream_identity)
      : ring(capacity), identity(stream_identity) {}

  sync::SharedCount references{1};
  sync::SpscRing<ReplacementRecord> ring;
  const std::uint64_t identity;
  // Published copies; the writer's own counters are the authoritative ones.
  std::atomic<std::uint64_t> outcomes_seen{0};
  std::atomic<std::uint64_t> outcomes_recorded{0};
  std::atomic<bool> writer_released{false};
  std::atomic<bool> recording_enabled{true};
};

}  // namespace replacement_stream_detail

class RecorderWriter;

// The control side's end of a stream. Giving it up ends the stream's
// recording: later replacements set 0x20 on the recorder.
class ReplacementStream {
 public:
  ReplacementStream(ReplacementStream&&) noexcept = default;
  ReplacementStream& operator=(ReplacementStream&&) = delete;
  ~ReplacementStream() { finish_collection(); }

  // Moves up to out.size() records out of the ring.
  std::size_t drain(std::span<ReplacementRecord> out) noexcept;
  void finish_collection() noexcept;

  std::uint64_t identity() const noexcept { return state_->identity; }
  std::uint64_t ring_capacity() const noexcept { return state_->ring.capacity(); }
  std::uint64_t unread() const noexcept { return state_->ring.size(); }
  std::uint64_t outcomes_seen() const noexcept;
  std::uint64_t outcomes_recorded() const noexcept;
  bool writer_released() const noexcept;
  // The replacement recording the stream references.
  const std::shared_ptr<const ReplacementRecordingView>& recording() const noexcept {
    return recording_;
  }

 private:
  friend tl::expected<ReplacementStream, RecordingError> attach_replacement_stream(
      RecorderWriter& writer, std::shared_ptr<const ReplacementRecordingView> recording,
      std::uint64_t capacity);
  ReplacementStream(sync::SharedRef<replacement_stream_detail::State> state,
                    std::shared_ptr<const ReplacementRecordingView> recording) noexcept
      : state_(std::move(state)), recording_(std::move(recording)) {}

  sync::SharedRef<replacement_stream_detail::State> state_;
  std::shared_ptr<const ReplacementRecordingView> recording_;
};

// Only on a writer that has seen nothing (no stream, no command, no advance,
// no status bit; else InvalidTake); the recording's rate must be the
// recorder's (SampleRateMismatch) and the capacity at most 16384, 0 meaning
// 4096 (InvalidCapacity). The stream's identity comes from the counter the
// replacement recordings draw from (TooLarge once it is spent). Control
// side, before the writer moves to the audio thread.
tl::expected<ReplacementStream, RecordingError> attach_replacement_stream(
    RecorderWriter& writer, std::shared_ptr<const ReplacementRecordingView> recording,
    std::uint64_t capacity);

}  // namespace veltrane::synth

// The command recorder: while audio runs, its writer captures every engine
// command the engine applies, with the host-stream frame at which it took
// effect and its sequence number, into a ring the control side drains. Any
// problem that would make the take unfaithful (a lost record, a frame that
// runs backwards, a replacement that cannot be captured) sets a status bit
// that travels with the take; the writer itself never fails.
//
// Threads: the writer on the audio thread (or the render-ahead producer); the
// control handle on one control thread. The writer never waits, allocates or
// frees.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "core/sync/shared_count.hpp"
#include "core/sync/spsc_ring.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/recording/recording_sink.hpp"
#include "core/synth/engine/recording/replacement_stream.hpp"

namespace veltrane::synth {

inline constexpr std::uint64_t kDefaultRecorderCapacity = 4096;
inline constexpr std::uint64_t kMaxRecorderCapacity = 16384;

// Status bits of a recording.
namespace recorder_status {
inline constexpr std::uint32_t kRecordLost = 0x01;
inline constexpr std::uint32_t kPlaybackUpdate = 0x02;
inline constexpr std::uint32_t kReplacement = 0x04;
inline constexpr std::uint32_t kFrameOrder = 0x08;
inline constexpr std::uint32_t kCounterExhausted = 0x10;
inline constexpr std::uint32_t kNotEnabled = 0x20;
inline constexpr std::uint32_t kReplacementLost = 0x40;
}  // namespace recorder_status

namespace recorder_detail {

struct State {
  State(std::uint64_t capacity, std::uint64_t start, std::uint32_t rate)
      : ring(capacity), start_frame(start), end_frame(start), sample_rate(rate) {}

  sync::SharedCount references{2};
  sync::SpscRing<RecordedCommand> ring;
  const std::uint64_t start_frame;
  // Published copies; the writer's own counters are the authoritative ones.
  std::atomic<std::uint64_t> end_frame;
  std::atomic<std::uint64_t> commands_seen{0};
  std::atomic<std::uint64_t> commands_recorded{0};
  const std::uint32_t sample_rate;
  std::atomic<std::uint32_t> status{0};
  std::atomic<bool> writer_released{false};
  std::atomic<bool> recording_enabled{true};
  // Set once, before the writer records anything.
  std::atomic<bool> stream_attached{false};
  sync::SharedRef<replacement_stream_detail::State> stream;
};

}  // namespace recorder_detail

class CommandRecorder;

class RecorderWriter final : public RecordingSink {
 public:
  RecorderWriter(RecorderWriter&& other) noexcept;
  RecorderWriter& operator=(RecorderWriter&&) = delete;
  // Marks the recording released: the control side may take its snapshot.
  ~RecorderWriter();

  void record_command(std::uint64_t block_start, std::uint64_t offset,
                      const EngineCommand& command) noexcept override;
  void record_replacement(std::uint64_t block_start,
                          const ReplacementOutcomeMarker& outcome) noexcept override;
  void record_member(std::uint64_t block_start) noexcept override;

  // A command applied outside the block render at an explicit frame.
  void record_command_at(std::uint64_t frame, const EngineCommand& command) noexcept;
  // Once per rendered block, with the frames actually rendered.
  void advance(std::uint64_t block_start, std::uint64_t frames) noexcept;
  // Bits the engine renderer reports (a playback update, refused input, a
  // short block).
  void set_status(std::uint32_t bits) noexcept;

  std::uint64_t position() const noexcept { return position_; }
  std::uint64_t last_frame() const noexcept { return last_frame_; }
  std::uint32_t sample_rate() const noexcept { return state_->sample_rate; }

 private:
  friend tl::expected<std::pair<RecorderWriter, CommandRecorder>, RecordingError>
  command_recorder_new(std::uint32_t sample_rate, std::uint64_t start_frame,
                       std::uint64_t capacity);
  friend tl::expected<ReplacementStream, RecordingError> attach_replacement_stream(
      RecorderWriter& writer, std::shared_ptr<const ReplacementRecordingView> recording,
      std::uint64_t capacity);
  explicit RecorderWriter(sync::SharedRef<recorder_detail::State> state) noexcept;

  sync::SharedRef<recorder_detail::State> state_;
  std::uint64_t commands_seen_ = 0;
  std::uint64_t commands_recorded_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t last_frame_ = 0;
  bool replacement_in_block_ = false;
  // The attached stream and the identity of its replacement recording.
  sync::SharedRef<replacement_stream_detail::State> stream_;
  std::uint64_t replacement_recording_ = 0;
  std::uint64_t outcomes_seen_ = 0;
  std::uint64_t outcomes_recorded_ = 0;
};

class CommandRecorder {
 public:
  CommandRecorder(CommandRecorder&&) noexcept = default;
  CommandRecorder& operator=(CommandRecorder&&) = delete;
  // Giving up the recorder ends recording: later commands set 0x20.
  ~CommandRecorder() { finish_collection(); }

  // Moves up to out.size() recorded commands out of the ring.
  std::size_t drain(std::span<RecordedCommand> out) noexcept;
  // Ends the collection: the writer records nothing more.
  void finish_collection() noexcept;
  // Once the writer is released and every record drained: validates the
  // take from the recording's counters and the drained commands.
  tl::expected<RecordedTake, RecordingError> snapshot(std::vector<RecordedCommand> drained) const;
  // The attached stream's identity and the outcomes it saw, which bind the
  // take to the replacements taken from that stream; nothing without one.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> replacement_binding() const noexcept;

  std::uint32_t status() const noexcept;
  std::uint32_t sample_rate() const noexcept { return state_->sample_rate; }
  std::uint64_t ring_capacity() const noexcept { return state_->ring.capacity(); }
  std::uint64_t commands_seen() const noexcept;
  std::uint64_t commands_recorded() const noexcept;
  std::uint64_t start_frame() const noexcept { return state_->start_frame; }
  std::uint64_t end_frame() const noexcept;

 private:
  friend tl::expected<std::pair<RecorderWriter, CommandRecorder>, RecordingError>
  command_recorder_new(std::uint32_t sample_rate, std::uint64_t start_frame,
                       std::uint64_t capacity);
  explicit CommandRecorder(sync::SharedRef<recorder_detail::State> state) noexcept
      : state_(std::move(state)) {}

  sync::SharedRef<recorder_detail::State> state_;
};

// Capacity 0 means 4096; above 16384 is InvalidCapacity (checked first); a
// sample rate outside 8000..=384000 is InvalidSampleRate. Control side.
tl::expected<std::pair<RecorderWriter, CommandRecorder>, RecordingError> command_recorder_new(
    std::uint32_t sample_rate, std::uint64_t start_frame, std::uint64_t capacity);

}  // namespace veltrane::synth

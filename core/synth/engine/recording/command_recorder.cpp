/*
 * Records the commands an engine applies, and optionally its track replacements, for a control
 * thread to collect. Writer and recorder share one reference-counted state: the writer pushes
 * records into a ring and publishes its private counters, the recorder drains the ring and reads
 * them. A replacement stream has to be attached before the writer is used; then come the records
 * of each block followed by its `advance`, the writer's destruction, the last drain and the
 * snapshot. Trouble on the writer's side sets status bits instead of returning an error.
 */
#include "core/synth/engine/recording/command_recorder.hpp"

#include <limits>

#include "core/synth/engine/recording/recording_identity.hpp"

namespace veltrane::synth {

using namespace recorder_status;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kMinSampleRate = 8000;
constexpr std::uint32_t kMaxSampleRate = 384000;

}  // namespace

tl::expected<std::pair<RecorderWriter, CommandRecorder>, RecordingError> command_recorder_new(
    std::uint32_t sample_rate, std::uint64_t start_frame, std::uint64_t capacity) {
  if (capacity > kMaxRecorderCapacity) return tl::unexpected(RecordingError::InvalidCapacity);
  if (sample_rate < kMinSampleRate || sample_rate > kMaxSampleRate) {
    return tl::unexpected(RecordingError::InvalidSampleRate);
  }
  // The state's reference count starts at 2, one for each of the two handles that adopt it below.
  // Another adopting handle would need a higher starting count.
  auto* state = new recorder_detail::State(capacity == 0 ? kDefaultRecorderCapacity : capacity,
                                           start_frame, sample_rate);
  RecorderWriter writer(sync::SharedRef<recorder_detail::State>::adopt(state));
  CommandRecorder recorder(sync::SharedRef<recorder_detail::State>::adopt(state));
  return std::pair<RecorderWriter, CommandRecorder>(std::move(writer), std::move(recorder));
}

// The frames are read through `state_` because the parameter has already been moved from; this
// relies on `state_` being declared before them. Both start at the start frame, so the first block
// is expected there.
RecorderWriter::RecorderWriter(sync::SharedRef<recorder_detail::State> state) noexcept
    : state_(std::move(state)), position_(state_->start_frame), last_frame_(state_->start_frame) {}

// The counters and frames move along with the state, so sequence numbers and order checks continue
// without a break.
RecorderWriter::RecorderWriter(RecorderWriter&& other) noexcept
    : state_(std::move(other.state_)),
      commands_seen_(other.commands_seen_),
      commands_recorded_(other.commands_recorded_),
      position_(other.position_),
      last_frame_(other.last_frame_),
      replacement_in_block_(other.replacement_in_block_),
      stream_(std::move(other.stream_)),
      replacement_recording_(other.replacement_recording_),
      outcomes_seen_(other.outcomes_seen_),
      outcomes_recorded_(other.outcomes_recorded_) {}

RecorderWriter::~RecorderWriter() {
  // The stream is released before the take, so a control thread that sees the take's flag also
  // sees the stream's. The release order publishes the last counters, which are themselves stored
  // relaxed.
  if (stream_) stream_->writer_released.store(true, std::memory_order_release);
  if (state_) state_->writer_released.store(true, std::memory_order_release);
}

void RecorderWriter::set_status(std::uint32_t bits) noexcept {
  // Bits accumulate and are not cleared here, so one early problem still marks the finished take.
  state_->status.fetch_or(bits, std::memory_order_acq_rel);
}

void RecorderWriter::record_command_at(std::uint64_t frame, const EngineCommand& command) noexcept {
  auto& state = *state_;
  // Counting on would wrap to 0 and hand out sequence numbers a second time.
  if (commands_seen_ == kMax) {
    set_status(kCounterExhausted);
    return;
  }
  // The number is used up before the checks below, so a refused command leaves a visible gap. If
  // the third command finds the ring full, seen is 3, recorded is 2 and the next record carries
  // sequence 3.
  const std::uint64_t sequence = commands_seen_++;
  state.commands_seen.store(commands_seen_, std::memory_order_relaxed);
  // Equal frames are allowed, since several commands can take effect together. A frame inside a
  // finished block is not: after `advance(0, 256)`, frame 255 is refused and 256 accepted.
  if (frame < last_frame_ || frame < position_) {
    set_status(kFrameOrder);
    return;
  }
  // Moved before the command is known to be stored, so later commands are checked against lost
  // ones too.
  last_frame_ = frame;
  if (!state.recording_enabled.load(std::memory_order_acquire)) {
    set_status(kNotEnabled);
    return;
  }
  const RecordedCommand record{command, frame, sequence};
  // A full ring takes nothing and the record is dropped, because the writer may not wait for the
  // reader.
  if (state.ring.push_some(std::span(&record, 1)) == 1) {
    ++commands_recorded_;
    state.commands_recorded.store(commands_recorded_, std::memory_order_relaxed);
  } else {
    set_status(kRecordLost);
  }
}

void RecorderWriter::record_command(std::uint64_t block_start, std::uint64_t offset,
                                    const EngineCommand& command) noexcept {
  std::uint64_t frame = block_start + offset;
  // The unsigned sum above may have wrapped, so it is replaced by the largest frame. The command
  // is still passed on and counted, and later commands at smaller frames are then refused.
  if (offset > kMax - block_start) {
    set_status(kFrameOrder);
    frame = kMax;
  }
  record_command_at(frame, command);
}

void RecorderWriter::record_member(std::uint64_t) noexcept {
  // Member entries follow their commit's outcome in the same block; one
  // without an outcome means the commit went unseen.
  if (replacement_in_block_) return;
  // With a stream attached, the unseen commit is also missing from that stream, hence the second
  // bit.
  set_status(stream_ ? kReplacement | kReplacementLost : kReplacement);
}

void RecorderWriter::record_replacement(std::uint64_t block_start,
                                        const ReplacementOutcomeMarker& outcome) noexcept {
  // The take alone cannot replay a replacement; the status says one
  // happened, and the stream, when attached, says which.
  set_status(kReplacement);
  // Set even without a stream, so that the member entries of this block add no further bits;
  // `advance` clears it.
  replacement_in_block_ = true;
  if (!stream_) return;
  if (block_start < last_frame_ || block_start < position_) set_status(kFrameOrder);
  last_frame_ = block_start;
  // An outcome that was not committed, or that belongs to another recording than the attached one,
  // is refused before it is counted, so it leaves no gap in the outcome numbers.
  if (!outcome.committed || outcome.recording_identity != replacement_recording_) {
    set_status(kReplacementLost);
    return;
  }
  auto& stream = *stream_;
  if (outcomes_seen_ == kMax) {
    set_status(kCounterExhausted);
    return;
  }
  const std::uint64_t sequence = outcomes_seen_++;
  stream.outcomes_seen.store(outcomes_seen_, std::memory_order_relaxed);
  if (!stream.recording_enabled.load(std::memory_order_acquire)) {
    set_status(kNotEnabled);
    return;
  }
  // The command count places the replacement among the commands: a value of 5 means that sequences
  // 0 to 4 were seen before it.
  const ReplacementRecord record{outcome.recording_identity, outcome.snapshot_key, block_start,
                                 sequence, commands_seen_};
  if (stream.ring.push_some(std::span(&record, 1)) == 1) {
    ++outcomes_recorded_;
    stream.outcomes_recorded.store(outcomes_recorded_, std::memory_order_relaxed);
  } else {
    set_status(kRecordLost);
  }
}

void RecorderWriter::advance(std::uint64_t block_start, std::uint64_t frames) noexcept {
  replacement_in_block_ = false;
  std::uint64_t end = block_start + frames;
  if (frames > kMax - block_start) {
    set_status(kFrameOrder);
    end = kMax;
  }
  // Blocks must join without gap or overlap, and no command may lie past the frames actually
  // rendered. A block at 512 cut short to 100 frames ends at 612, so a command recorded at 700
  // sets the bit.
  if (block_start != position_ || end < last_frame_) set_status(kFrameOrder);
  // The position never moves back; a gap forward is flagged but still followed.
  if (end < position_) {
    set_status(kFrameOrder);
    return;
  }
  position_ = end;
  state_->end_frame.store(end, std::memory_order_relaxed);
}

std::size_t CommandRecorder::drain(std::span<RecordedCommand> out) noexcept {
  return state_->ring.pop_some(out);
}

void CommandRecorder::finish_collection() noexcept {
  // The destructor calls this as well, so the handle may hold no state here. The writer sees the
  // change at its next record and sets kNotEnabled.
  if (state_) state_->recording_enabled.store(false, std::memory_order_release);
}

std::uint32_t CommandRecorder::status() const noexcept {
  return state_->status.load(std::memory_order_acquire);
}
std::uint64_t CommandRecorder::commands_seen() const noexcept {
  return state_->commands_seen.load(std::memory_order_relaxed);
}
std::uint64_t CommandRecorder::commands_recorded() const noexcept {
  return state_->commands_recorded.load(std::memory_order_relaxed);
}
std::uint64_t CommandRecorder::end_frame() const noexcept {
  return state_->end_frame.load(std::memory_order_relaxed);
}

tl::expected<RecordedTake, RecordingError> CommandRecorder::snapshot(
    std::vector<RecordedCommand> drained) const {
  const auto& state = *state_;
  // The release flag is read first: the writer's last counters and records
  // are visible once it is seen.
  const bool released = state.writer_released.load(std::memory_order_acquire);
  if (!released) return tl::unexpected(RecordingError::StillRecording);
  // Records still in the ring would be absent from `drained`, so the caller drains until empty and
  // passes everything collected. The vector is taken by value: commands moved in are gone even
  // when the snapshot is refused.
  if (state.ring.size() != 0) return tl::unexpected(RecordingError::UnreadCommands);
  const TakeMetadata metadata{state.start_frame,
                              state.end_frame.load(std::memory_order_relaxed),
                              state.commands_seen.load(std::memory_order_relaxed),
                              state.commands_recorded.load(std::memory_order_relaxed),
                              state.sample_rate,
                              state.status.load(std::memory_order_relaxed),
                              released};
  return validate_recorded_take(metadata, std::move(drained));
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> CommandRecorder::replacement_binding()
    const noexcept {
  const auto& state = *state_;
  // The stream reference is not atomic, so it may be read only after the flag is seen set.
  if (!state.stream_attached.load(std::memory_order_acquire)) return std::nullopt;
  return std::pair{state.stream->identity,
                   state.stream->outcomes_seen.load(std::memory_order_relaxed)};
}

std::size_t ReplacementStream::drain(std::span<ReplacementRecord> out) noexcept {
  return state_->ring.pop_some(out);
}

void ReplacementStream::finish_collection() noexcept {
  if (state_) state_->recording_enabled.store(false, std::memory_order_release);
}

std::uint64_t ReplacementStream::outcomes_seen() const noexcept {
  return state_->outcomes_seen.load(std::memory_order_relaxed);
}
std::uint64_t ReplacementStream::outcomes_recorded() const noexcept {
  return state_->outcomes_recorded.load(std::memory_order_relaxed);
}
bool ReplacementStream::writer_released() const noexcept {
  // Once this returns true, the relaxed outcome counters read afterwards are final.
  return state_->writer_released.load(std::memory_order_acquire);
}

tl::expected<ReplacementStream, RecordingError> attach_replacement_stream(
    RecorderWriter& writer, std::shared_ptr<const ReplacementRecordingView> recording,
    std::uint64_t capacity) {
  auto& state = *writer.state_;
  // Attaching late would leave earlier replacements out of the stream, so any command, advanced
  // frame or status bit rules it out.
  const bool untouched = !writer.stream_ && writer.commands_seen_ == 0 &&
                         writer.position_ == state.start_frame &&
                         state.status.load(std::memory_order_acquire) == 0;
  if (!untouched || recording == nullptr) return tl::unexpected(RecordingError::InvalidTake);
  if (recording->sample_rate() != state.sample_rate) {
    return tl::unexpected(RecordingError::SampleRateMismatch);
  }
  if (capacity > kMaxRecorderCapacity) return tl::unexpected(RecordingError::InvalidCapacity);
  // Taken after the argument checks, so those refusals use up no identity. Running out of
  // identities is reported as TooLarge.
  const std::optional<std::uint64_t> identity = take_process_recording_identity();
  if (!identity) return tl::unexpected(RecordingError::TooLarge);
  auto stream =
      sync::SharedRef<replacement_stream_detail::State>::adopt(new replacement_stream_detail::State(
          capacity == 0 ? kDefaultRecorderCapacity : capacity, *identity));
  // The writer is held exclusively here, so nobody else can be attaching;
  // the flag publishes the stream to the control handle.
  if (state.stream_attached.load(std::memory_order_acquire)) {
    return tl::unexpected(RecordingError::InvalidTake);
  }
  // Stored before the flag is set, since a control thread that sees the flag reads the stream at
  // once.
  state.stream = stream;
  state.stream_attached.store(true, std::memory_order_release);
  writer.stream_ = stream;
  // Read before `recording` is moved into the returned handle below. Later outcomes are compared
  // with this identity.
  writer.replacement_recording_ = recording->identity();
  return ReplacementStream(std::move(stream), std::move(recording));
}

}  // namespace veltrane::synth

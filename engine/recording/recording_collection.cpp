/*
 * Gathers what a recording session produced and turns it into one notice. A collection is opened
 * with its readers, drained repeatedly into two vectors, and finally consumed by the finish, which
 * drains once more, composes the project and detaches the readers. The failure field is shared by
 * both rings: the first batch that cannot be stored sets it, later batches are popped but dropped,
 * and the finish then reports that text instead of composing.
 */
#include "engine/recording/recording_collection.hpp"

#include <array>
#include <iterator>
#include <new>
#include <span>
#include <utility>

#include "core/synth/project/recording/replacement_stream_take.hpp"

namespace veltrane::engine {
namespace {

// Appends the batch when the vector stays within its limit and its storage
// can grow; false leaves the vector as it was.
template <class T>
bool append_recording_batch(std::vector<T>& into, std::span<T> batch) {
  // A batch is kept whole or not at all. With 999,744 entries a batch of 256 reaches exactly
  // 1,000,000 and is kept; with 999,900 it would reach 1,000,156 and is refused.
  if (into.size() + batch.size() > kMaxRecordingEntries) return false;
  try {
    into.insert(into.end(), std::make_move_iterator(batch.begin()),
                std::make_move_iterator(batch.end()));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Stops at the first empty pop or after the given number of batches, so one poll has bounded work
// even while the writer keeps pushing.
template <class T, std::size_t N, class Reader>
void drain_recording_ring(RecordingCollection& collection, Reader& reader, std::size_t batches,
                          std::vector<T>& into, std::string_view limit_text) {
  std::array<T, N> buffer{};
  for (std::size_t i = 0; i < batches; ++i) {
    const std::size_t n = reader.drain(std::span<T>(buffer));
    if (n == 0) break;
    // Popping goes on after a failure so that the ring still empties; only the storing stops.
    if (collection.failure) continue;
    if (!append_recording_batch(into, std::span<T>(buffer.data(), n))) {
      collection.failure = std::string(limit_text);
    }
  }
}

SessionNotice recording_failed(std::string text) {
  return SessionNotice{SessionNotice::Failed{std::move(text)}};
}

// Every refusal becomes a Failed notice, so the caller has one result to pass on. A stored failure
// is checked first, because the vectors then lack entries and must not be composed.
SessionNotice compose_recorded_performance(RecordingCollection& collection) {
  if (collection.failure) return recording_failed(*collection.failure);
  if (!collection.command_reader || !collection.baseline.scene) {
    return recording_failed(
        std::string(synth::fmt_recording_error(synth::RecordingError::InvalidTake)));
  }
  synth::CommandRecorder& recorder = *collection.command_reader;
  // Hands the command vector over to the recorder's snapshot; collection.commands must not be read
  // as the recorded commands after this.
  auto take = recorder.snapshot(std::move(collection.commands));
  if (!take) return recording_failed(std::string(synth::fmt_recording_error(take.error())));

  synth::ReplacementTimeline timeline;
  // Without a structural reader the timeline stays empty and unbound. With one, the replacement
  // store is required, since the stream's records are resolved against it.
  if (collection.structural_reader) {
    if (!collection.baseline.replacements) {
      return recording_failed(
          std::string(synth::fmt_recording_error(synth::RecordingError::InvalidTake)));
    }
    auto stream = synth::take_replacement_stream(*collection.structural_reader,
                                                 *collection.baseline.replacements,
                                                 collection.structural_records);
    if (!stream) return recording_failed(std::string(synth::fmt_recording_error(stream.error())));
    timeline.binding = synth::ReplacementBinding{stream->stream_identity, stream->outcomes_seen};
    timeline.entries.reserve(stream->points.size());
    for (synth::ReplacementPoint& point : stream->points) {
      timeline.entries.push_back({std::move(point.snapshot), point.frame, point.commands_seen});
    }
  }
  auto project =
      synth::compose_performance_project(collection.baseline.scene, std::move(*take),
                                         recorder.replacement_binding(), std::move(timeline));
  if (!project) return recording_failed(synth::fmt_performance_project_error(project.error()));
  return SessionNotice{SessionNotice::Recorded{
      std::make_shared<RecordedPerformance>(RecordedPerformance{std::move(*project)})}};
}

}  // namespace

tl::expected<synth::ReplacementStream, synth::RecordingError> attach_audio_observation_stream(
    synth::RecorderWriter& writer, const synth::SharedReplacementRecording& recording,
    std::uint64_t capacity) {
  return synth::attach_replacement_stream(writer, recording, capacity);
}

RecordingCollection open_recording_collection(RecordingBaseline baseline,
                                              synth::CommandRecorder commands,
                                              std::optional<synth::ReplacementStream> structural) {
  RecordingCollection collection;
  collection.baseline = std::move(baseline);
  collection.command_reader.emplace(std::move(commands));
  if (structural) collection.structural_reader.emplace(std::move(*structural));
  return collection;
}

// Commands are drained first, so if both rings overflow their vectors in the same pass, the
// command limit text is the one reported and that pass's replacement records are dropped too.
void collect_recording_rings(RecordingCollection& collection) {
  if (collection.command_reader) {
    drain_recording_ring<synth::RecordedCommand, kRecordingCommandBatch>(
        collection, *collection.command_reader, kRecordingCommandBatches, collection.commands,
        kRecordingCommandLimitText);
  }
  if (collection.structural_reader) {
    drain_recording_ring<synth::ReplacementRecord, kRecordingGraphBatch>(
        collection, *collection.structural_reader, kRecordingGraphBatches,
        collection.structural_records, kRecordingGraphLimitText);
  }
}

// The order matters: composing reads both readers, so they are detached only after it. The notice
// owns its text or project and outlives the collection.
SessionNotice finish_recording_collection(RecordingCollection collection) {
  collect_recording_rings(collection);
  SessionNotice notice = compose_recorded_performance(collection);
  // Detached from both rings: the recorder marks further commands as not
  // recorded instead of pushing them.
  if (collection.command_reader) collection.command_reader->finish_collection();
  if (collection.structural_reader) collection.structural_reader->finish_collection();
  collection.command_reader.reset();
  collection.structural_reader.reset();
  // Swapping with an empty temporary gives the storage back, whereas clear() would keep the
  // capacity.
  std::vector<synth::RecordedCommand>().swap(collection.commands);
  std::vector<synth::ReplacementRecord>().swap(collection.structural_records);
  return notice;
}

// Frames and commands come from the recorder, not from the collected vector; without a recorder
// they keep their defaults. Sound changes count the records kept so far.
RecordingStatus recording_status_of(const RecordingCollection& collection) {
  RecordingStatus status;
  status.failure = collection.failure;
  if (const auto& recorder = collection.command_reader) {
    status.frames = recorder->end_frame() - recorder->start_frame();
    status.commands = recorder->commands_seen();
    status.status_bits = recorder->status() & ~synth::recorder_status::kReplacement;
  }
  status.sound_changes = collection.structural_records.size();
  return status;
}

}  // namespace veltrane::engine

// The recording collection: while a recording session runs, the audio thread
// records every engine command it applies into the recorder's ring and every
// committed graph replacement into the replacement stream. The engine worker
// drains both on every poll into growing vectors, so that the rings never
// fill, and turns what it collected into a performance project when the
// session closes. It also supplies the recording figures of the session
// state.
//
// Threads: the engine worker only. Popping never blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/recording/replacement_stream.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/recording/replacement_recording.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

// Each collected vector holds at most this many entries.
inline constexpr std::size_t kMaxRecordingEntries = 1000000;
// One drain pops at most this many batches of each ring.
inline constexpr std::size_t kRecordingCommandBatches = 64;
inline constexpr std::size_t kRecordingCommandBatch = 256;
inline constexpr std::size_t kRecordingGraphBatches = 256;
inline constexpr std::size_t kRecordingGraphBatch = 64;

inline constexpr std::string_view kRecordingCommandLimitText =
    "Recording command storage limit reached";
inline constexpr std::string_view kRecordingGraphLimitText =
    "Recording graph storage limit reached";

// The performance composed from a finished recording.
struct RecordedPerformance {
  synth::PerformanceProject project;
};

// What the output supplied when the recording started: the scene the
// engine was built from and the store of the replacements prepared while it
// records (none when the session takes no replacements).
struct RecordingBaseline {
  std::shared_ptr<const synth::ColdScene> scene;
  synth::SharedReplacementRecording replacements;
};

struct RecordingCollection {
  RecordingBaseline baseline;
  std::vector<synth::RecordedCommand> commands;
  std::vector<synth::ReplacementRecord> structural_records;
  // Once set it never changes, and everything drained afterwards is
  // discarded.
  std::optional<std::string> failure;
  // Released by the finish; releasing either detaches it from its ring.
  std::optional<synth::CommandRecorder> command_reader;
  std::optional<synth::ReplacementStream> structural_reader;
};

// The audio observation stream of a harness run: attached to the engine's
// recording before it renders, it carries every graph replacement the
// engine commits while it records, as a reference to the snapshot that
// `recording` keeps of it, into the collection. A ring the collection does
// not drain in time loses the replacement to the take, which the finish
// then refuses. `capacity` is at most 16384 (0 means 4096); the errors are
// the recording's own.
tl::expected<synth::ReplacementStream, synth::RecordingError> attach_audio_observation_stream(
    synth::RecorderWriter& writer, const synth::SharedReplacementRecording& recording,
    std::uint64_t capacity);

RecordingCollection open_recording_collection(
    RecordingBaseline baseline, synth::CommandRecorder commands,
    std::optional<synth::ReplacementStream> structural = std::nullopt);

// Drains both rings once: at most 64 x 256 commands, then at most 256 x 64
// replacement records. A batch that would take a vector past its limit, or
// whose storage cannot be grown, sets the failure instead of being kept.
void collect_recording_rings(RecordingCollection& collection);

// Drains once more, then `Recorded` with the composed project or `Failed`
// with the first failure or the refusal's text. In every case both rings
// are detached and the collected vectors freed.
SessionNotice finish_recording_collection(RecordingCollection collection);

// The failure, frames recorded, commands offered, replacement records
// collected and the recorder's status bits without the bit that every
// replacement sets.
RecordingStatus recording_status_of(const RecordingCollection& collection);

}  // namespace veltrane::engine

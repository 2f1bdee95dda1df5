/*
 * Runs one timed-input scenario, stores its results as files in a folder, and later checks that
 * the stored project still yields the same PCM and the same encoded bytes. The create half writes
 * the artifacts first and the record with their digests last. The replay half starts from that
 * record, compares the stored files with its digests, then decodes the project, renders it and
 * encodes it again. The two halves share no memory, just the folder and the file names below, so
 * create has to finish before replay can run. Failures travel back as the error side of the
 * result, and the first one ends the run.
 */
#include "app/acceptance/areas/timed_midi.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/files/project_wav_render.hpp"
#include "engine/fixtures/timed_input_oracle.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/text_form/command_text.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using Failure = tl::unexpected<AcceptanceError>;

// Both halves find the artifacts through these names, so renaming one makes folders created
// earlier unreadable to the replay. The WAV, mapping and commands files are written by create but
// not read back by the replay.
constexpr std::string_view kProjectFile = "performance.kzproj";
constexpr std::string_view kPcmFile = "performance.f32le";
constexpr std::string_view kReferenceFile = "reference.f32le";
constexpr std::string_view kWavFile = "performance.wav";
constexpr std::string_view kMappingFile = "mapping.json";
constexpr std::string_view kCommandsFile = "commands.json";
constexpr std::string_view kCreateFile = "create.json";
constexpr std::string_view kReplayedWavFile = "replayed.wav";
constexpr std::string_view kReplayFile = "replay.json";

// Maps the text to the small index the oracle takes, so "X4" becomes 2. The match is exact and
// case-sensitive: "x4" or an empty text gives nullopt, which create reports as an invalid quality.
std::optional<std::uint8_t> quality_of(std::string_view text) {
  if (text == "X1") return 0;
  if (text == "X2") return 1;
  if (text == "X4") return 2;
  return std::nullopt;
}

// Makes an owned copy, so the result stays valid after the source text is gone.
std::vector<std::uint8_t> as_bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Borrows the vector's storage without copying. The view must not outlive the vector or be used
// after it is resized.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Keeps the order of the input, one object per record; an empty input gives an empty array.
json::Value mapping_array(const std::vector<engine::TimedEventRecord>& mappings) {
  std::vector<json::Value> entries;
  for (const engine::TimedEventRecord& mapping : mappings) {
    RecordBuilder entry;
    // An event without an applied frame gets an explicit null, so the key is present in each entry
    // and can't be confused with an event applied at frame 0.
    entry.set("applied_frame", mapping.applied_frame
                                   ? json::Value::unsigned_integer(*mapping.applied_frame)
                                   : json::Value::null());
    entry.unsigned_integer("callback_microseconds", mapping.callback_microseconds)
        .boolean("cancelled", mapping.cancelled)
        .signed_integer("device_microseconds", mapping.device_microseconds)
        .unsigned_integer("event_offset_microseconds", mapping.event_offset_microseconds)
        .unsigned_integer("generation", mapping.generation)
        .unsigned_integer("origin_frame", mapping.origin_frame)
        .unsigned_integer("requested_frame", mapping.requested_frame);
    entries.push_back(entry.build());
  }
  return json::Value::array(entries);
}

// The array keeps the recorded order, and "order" also carries each command's sequence number, so
// commands that share a frame can still be told apart.
json::Value commands_array(const std::vector<synth::RecordedCommand>& commands) {
  std::vector<json::Value> entries;
  for (const synth::RecordedCommand& recorded : commands) {
    entries.push_back(RecordBuilder()
                          .text("command", engine::text_form(recorded.command))
                          .unsigned_integer("frame", recorded.frame)
                          .unsigned_integer("order", recorded.sequence)
                          .build());
  }
  return json::Value::array(entries);
}

// The name is taken as a new file first, so the harness never writes over
// anything; the renderer then replaces that empty file in one step.
tl::expected<void, AcceptanceError> write_new_wav(const std::filesystem::path& folder,
                                                  std::string_view name,
                                                  const synth::PerformanceProject& project) {
  const std::filesystem::path path = folder / std::filesystem::path(std::string(name));
  auto claimed = acceptance::create_new_file(path);
  if (!claimed) return Failure(std::move(claimed.error()));
  // The handle is closed before rendering, because the renderer works from the path and replaces
  // the file there.
  if (auto closed = claimed->close(); !closed) return Failure(std::move(closed.error()));
  if (auto rendered = engine::render_project_to_float_wav_file(path, project); !rendered) {
    return Failure(AcceptanceError(std::move(rendered.error())));
  }
  return {};
}

}  // namespace

tl::expected<json::Value, AcceptanceError> midi_timed_acceptance_create(
    const std::filesystem::path& folder, std::uint32_t rate, std::string_view quality_text) {
  // The quality check and the oracle run both come before the folder is made, so a bad argument or
  // a failed run leaves nothing on disk. Failures after that point return without removing the
  // files already written.
  const std::optional<std::uint8_t> quality = quality_of(quality_text);
  if (!quality) return Failure(AcceptanceError(std::string(kTimedInvalidQualityText)));
  auto run = engine::run_timed_input_oracle(rate, *quality);
  if (!run) return Failure(AcceptanceError(std::move(run.error())));

  if (auto made = acceptance::create_fixture_folder(folder); !made) return Failure(made.error());
  auto project = synth::encode_performance_project(run->project);
  if (!project) {
    return Failure(AcceptanceError(synth::fmt_performance_project_error(project.error())));
  }
  // The returned digest is dropped here; the project's digest is computed further down from the
  // bytes read back.
  if (auto written = acceptance::write_new_artifact_file(folder, kProjectFile, as_text(*project));
      !written) {
    return Failure(std::move(written.error()));
  }
  auto pcm_digest = acceptance::write_new_artifact_file(folder, kPcmFile,
                                                        acceptance::f32le_bytes(run->native_pcm));
  if (!pcm_digest) return Failure(std::move(pcm_digest.error()));
  auto reference_digest = acceptance::write_new_artifact_file(
      folder, kReferenceFile, acceptance::f32le_bytes(run->reference_pcm));
  if (!reference_digest) return Failure(std::move(reference_digest.error()));
  // The WAV gets no digest in the record, unlike the raw PCM, which is what the replay compares.
  if (auto wav = write_new_wav(folder, kWavFile, run->project); !wav) return Failure(wav.error());
  if (auto written =
          acceptance::write_json_artifact(folder, kMappingFile, mapping_array(run->mappings));
      !written) {
    return Failure(std::move(written.error()));
  }
  if (auto written =
          acceptance::write_json_artifact(folder, kCommandsFile, commands_array(run->commands));
      !written) {
    return Failure(std::move(written.error()));
  }
  // Reading the project back makes the recorded digest describe the bytes on disk, the same bytes
  // the replay will load.
  auto stored = acceptance::read_artifact(folder, kProjectFile);
  if (!stored) return Failure(std::move(stored.error()));

  // The booleans and the cancelled count are literals that describe the scenario, not values
  // measured here. Counts, frames, cutoff, delay and digests come from this run, so a change to
  // the oracle's scenario means checking the literals by hand.
  json::Value record = RecordBuilder()
                           .unsigned_integer("cancelled_midi", 1)
                           .text("clock_reference", "CallbackObservation")
                           .unsigned_integer("commands", run->commands.size())
                           .unsigned_integer("cutoff_frame", run->cutoff_frame)
                           .unsigned_integer("delay_ns", run->delay_ns)
                           .boolean("direct_engine_reference_pcm", true)
                           .unsigned_integer("frames", acceptance::frames_of(run->native_pcm))
                           .boolean("input_reset_applied_before_reconnect", true)
                           .boolean("keyboard_and_controls_survive_cancel", true)
                           .boolean("literal_integer_frame_oracle", true)
                           .boolean("native_midi_policy", true)
                           .text("pcm_sha256", *pcm_digest)
                           .boolean("physical_device", false)
                           .boolean("playback_prediction_available", false)
                           .boolean("production_input_control_recording", true)
                           .text("project_sha256", acceptance::sha256_hex(*stored))
                           .text("quality", quality_text)
                           .unsigned_integer("rate", rate)
                           .text("reference_sha256", *reference_digest)
                           .unsigned_integer("submitted_midi", run->mappings.size())
                           .build();
  // Written last, so a run that stopped at an earlier artifact leaves no create record, and the
  // replay fails at its first read.
  if (auto written = acceptance::write_json_artifact(folder, kCreateFile, record); !written) {
    return Failure(std::move(written.error()));
  }
  return record;
}

tl::expected<json::Value, AcceptanceError> midi_timed_acceptance_replay(
    const std::filesystem::path& folder) {
  auto created = acceptance::read_json_artifact(folder / std::string(kCreateFile));
  if (!created) return Failure(std::move(created.error()));
  auto project_bytes = acceptance::read_artifact(folder, kProjectFile);
  if (!project_bytes) return Failure(std::move(project_bytes.error()));
  auto pcm = acceptance::read_artifact(folder, kPcmFile);
  if (!pcm) return Failure(std::move(pcm.error()));
  auto reference = acceptance::read_artifact(folder, kReferenceFile);
  if (!reference) return Failure(std::move(reference.error()));

  // Matching digests show that each file is unchanged since create, but not that the two PCM files
  // agree with each other. The direct comparison at the end adds that, and the replay's record
  // relies on it.
  if (!acceptance::artifact_digest_matches(*created, "pcm_sha256", *pcm) ||
      !acceptance::artifact_digest_matches(*created, "reference_sha256", *reference) ||
      !acceptance::artifact_digest_matches(*created, "project_sha256", *project_bytes) ||
      *reference != *pcm) {
    return Failure(AcceptanceError(std::string(kTimedArtifactDiffersText)));
  }

  // This copy serves twice: as the decoder's input and as the expected result of encoding the
  // project again.
  const std::vector<std::uint8_t> stored_project = as_bytes(*project_bytes);
  auto project = synth::decode_performance_project(stored_project);
  if (!project) {
    return Failure(AcceptanceError(synth::fmt_performance_project_error(project.error())));
  }
  // The PCM is rebuilt from the decoded project alone; the stored commands and mappings play no
  // part.
  auto replayed = engine::replay_preview_pcm(*project);
  if (!replayed) return Failure(AcceptanceError(std::move(replayed.error().text)));
  // Comparing encoded bytes instead of floats makes the test exact: 0.0 and -0.0 compare equal as
  // floats but differ here.
  if (acceptance::f32le_bytes(replayed->samples) != *pcm) {
    return Failure(AcceptanceError(std::string(kTimedReplayDiffersText)));
  }
  // Decoding and encoding again must give the stored bytes, which catches a field that the round
  // trip loses or writes differently even when the sound is unchanged.
  auto encoded = synth::encode_performance_project(*project);
  if (!encoded) {
    return Failure(AcceptanceError(synth::fmt_performance_project_error(encoded.error())));
  }
  if (*encoded != stored_project) {
    return Failure(AcceptanceError(std::string(kTimedReplayDiffersText)));
  }

  // The record is taken first: a folder already replayed fails here,
  // before anything is written; a later failure removes it again.
  const std::filesystem::path record_path = folder / std::string(kReplayFile);
  auto record_file = acceptance::create_new_file(record_path);
  if (!record_file) return Failure(std::move(record_file.error()));
  // Closes the file before removing it, since some platforms refuse to delete an open file.
  // Removal uses the error_code overload, so a failed delete does not throw and the caller still
  // gets the original error. A replayed WAV that was already rendered stays in the folder.
  const auto abandon = [&](AcceptanceError error) {
    record_file->close();
    std::error_code ignored;
    std::filesystem::remove(record_path, ignored);
    return Failure(std::move(error));
  };
  // The replay's own WAV, for listening: a replay made again after its
  // record was removed renders it afresh.
  if (auto rendered = engine::render_project_to_float_wav_file(
          folder / std::string(kReplayedWavFile), *project);
      !rendered) {
    return abandon(AcceptanceError(std::move(rendered.error())));
  }
  // The three booleans can be literal true because this point is reached after the reference, PCM
  // and project comparisons have all passed.
  json::Value record = RecordBuilder()
                           .boolean("exact_direct_engine_reference", true)
                           .boolean("exact_pcm", true)
                           .boolean("exact_project_bytes", true)
                           .unsigned_integer("frames", acceptance::frames_of(replayed->samples))
                           .text("pcm_sha256", acceptance::sha256_hex(*pcm))
                           .build();
  // The text goes through the handle opened above, which already holds the record's name.
  if (auto written =
          record_file->write(acceptance::record_text(record, acceptance::RecordLayout::Pretty));
      !written) {
    return abandon(std::move(written.error()));
  }
  // Buffered data may fail to reach the disk until the close, so a failed close counts as a failed
  // write and the record is removed.
  if (auto closed = record_file->close(); !closed) return abandon(std::move(closed.error()));
  return record;
}

}  // namespace veltrane::app

/*
 * Builds a musical-clock fixture folder and later proves it again from its stored files. The
 * create run makes the fixture in memory, accepts it only if its performance and reference PCM
 * agree byte for byte, writes the artifacts, then decodes and replays the stored project before it
 * writes its record. The replay run needs that record: it checks the stored digests first, then
 * the replayed PCM, the re-encoded project and a fresh WAV. Both runs return at the first failure,
 * and files written up to then stay in the folder.
 */
#include "app/acceptance/areas/musical.hpp"

#include <bit>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/acceptance/areas/musical_clock.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/files/project_wav_render.hpp"
#include "engine/preview/preview_replay.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using MusicalFailure = tl::unexpected<AcceptanceError>;

// These names tie the two runs together: replay opens by name what create wrote, so changing one
// leaves existing folders unreadable to it.
constexpr std::string_view kMusicalProjectFile = "performance.kzproj";
constexpr std::string_view kMusicalPcmFile = "performance.f32le";
constexpr std::string_view kMusicalReferenceFile = "reference.f32le";
constexpr std::string_view kMusicalWavFile = "performance.wav";
constexpr std::string_view kMusicalCreateFile = "create.json";
constexpr std::string_view kMusicalReplayedWavFile = "replayed.wav";
constexpr std::string_view kMusicalReplayFile = "replay.json";

// Matches the exact text, so "x2" or an empty string gives nullopt, which create turns into the
// invalid quality error. "X4" gives 2, the index handed to the fixture.
std::optional<std::uint8_t> musical_quality_of(std::string_view text) {
  if (text == "X1") return 0;
  if (text == "X2") return 1;
  if (text == "X4") return 2;
  return std::nullopt;
}

// The view borrows the vector's storage and copies nothing, so the vector must outlive it and must
// not be resized while it is in use.
std::string_view musical_bytes_text(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Stores the double's bit pattern as an integer, so the record keeps the exact value with no
// decimal rounding: 120.0 becomes 4638144666238189568. A missing value becomes null, which stays
// distinct from 0.0, whose bits are the integer 0.
json::Value musical_optional_bits(const std::optional<double>& value) {
  return value ? json::Value::unsigned_integer(std::bit_cast<std::uint64_t>(*value))
               : json::Value::null();
}

MusicalFailure musical_failure(std::string_view text) {
  return MusicalFailure(AcceptanceError(std::string(text)));
}

MusicalFailure musical_project_failure(const synth::PerformanceProjectError& error) {
  return MusicalFailure(AcceptanceError(synth::fmt_performance_project_error(error)));
}

// The name is taken as a new file first, so the harness never writes over
// anything; the renderer then replaces that empty file in one step.
tl::expected<void, AcceptanceError> write_new_musical_wav(
    const std::filesystem::path& folder, std::string_view name,
    const synth::PerformanceProject& project) {
  const std::filesystem::path path = folder / std::filesystem::path(std::string(name));
  auto claimed = acceptance::create_new_file(path);
  if (!claimed) return MusicalFailure(std::move(claimed.error()));
  // Closed before rendering because the renderer works from the path, not from this handle. If the
  // render then fails, the claimed name stays in the folder.
  if (auto closed = claimed->close(); !closed) return MusicalFailure(std::move(closed.error()));
  if (auto rendered = engine::render_project_to_float_wav_file(path, project); !rendered) {
    return MusicalFailure(AcceptanceError(std::move(rendered.error())));
  }
  return {};
}

// Compares values, not bytes: 0.0 equals -0.0, while a NaN sample makes the vectors unequal even
// when both hold it at the same index. Different lengths are unequal before any sample is read.
bool musical_floats_equal(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

}  // namespace

json::Value musical_clock_json(const synth::MusicalTime& clock) {
  return RecordBuilder()
      .boolean("playing", clock.playing)
      .set("quarter_bits", musical_optional_bits(clock.quarter_notes))
      .set("tempo_bits", musical_optional_bits(clock.tempo_bpm))
      .build();
}

// A command that holds no MusicalTime gets a null time. Create filters such commands out before
// calling this, so its list has a clock in each entry.
json::Value musical_command_json(const synth::RecordedCommand& command) {
  const auto* time = std::get_if<synth::MusicalTime>(&command.command);
  return RecordBuilder()
      .unsigned_integer("frame", command.frame)
      .unsigned_integer("order", command.sequence)
      .set("time", time != nullptr ? musical_clock_json(*time) : json::Value::null())
      .build();
}

tl::expected<json::Value, AcceptanceError> acceptance_musical_create(
    const std::filesystem::path& folder, std::uint32_t rate, std::string_view quality_text) {
  // The quality, the fixture and the reference comparison all come before the folder is made, so a
  // failure in any of them leaves nothing on disk.
  const std::optional<std::uint8_t> quality = musical_quality_of(quality_text);
  if (!quality) return musical_failure(kMusicalInvalidQualityText);
  auto fixture = musical_clock_fixture(rate, *quality);
  if (!fixture) return MusicalFailure(AcceptanceError(std::move(fixture.error())));
  const std::string performance = acceptance::f32le_bytes(fixture->performance);
  const std::string reference = acceptance::f32le_bytes(fixture->reference);
  // Byte strings are compared here, which is stricter than comparing floats: 0.0 against -0.0
  // counts as a difference.
  if (performance != reference) return musical_failure(kMusicalReferenceDiffersText);

  if (auto made = acceptance::create_fixture_folder(folder); !made)
    return MusicalFailure(made.error());
  auto encoded = synth::encode_performance_project(fixture->project);
  if (!encoded) return musical_project_failure(encoded.error());
  if (auto written = acceptance::write_new_artifact_file(folder, kMusicalProjectFile,
                                                         musical_bytes_text(*encoded));
      !written) {
    return MusicalFailure(std::move(written.error()));
  }
  // The write hands back the digest of what it stored, which is kept for the record so that replay
  // can check the file against it.
  auto pcm_digest = acceptance::write_new_artifact_file(folder, kMusicalPcmFile, performance);
  if (!pcm_digest) return MusicalFailure(std::move(pcm_digest.error()));
  // Holds the same bytes as the PCM file by now, but is stored separately so that replay can
  // compare two files.
  auto reference_digest =
      acceptance::write_new_artifact_file(folder, kMusicalReferenceFile, reference);
  if (!reference_digest) return MusicalFailure(std::move(reference_digest.error()));
  if (auto wav = write_new_musical_wav(folder, kMusicalWavFile, fixture->project); !wav) {
    return MusicalFailure(wav.error());
  }

  // Reads the project back from disk instead of reusing the encoded bytes, so the checks below
  // cover what was really stored.
  auto stored = acceptance::read_artifact(folder, kMusicalProjectFile);
  if (!stored) return MusicalFailure(std::move(stored.error()));
  const std::vector<std::uint8_t> stored_bytes(stored->begin(), stored->end());
  auto reloaded = synth::decode_performance_project(stored_bytes);
  if (!reloaded) return musical_project_failure(reloaded.error());
  auto again = synth::encode_performance_project(*reloaded);
  if (!again) return musical_project_failure(again.error());
  // Decoding and encoding again must give the same bytes; a field lost or changed on the way would
  // show up here.
  if (*again != stored_bytes) return musical_failure(kMusicalReloadDiffersText);
  auto replayed = engine::replay_preview_pcm(*reloaded);
  if (!replayed) return MusicalFailure(AcceptanceError(std::move(replayed.error().text)));
  if (!musical_floats_equal(replayed->samples, fixture->performance)) {
    return musical_failure(kMusicalReloadDiffersText);
  }
  auto wav = acceptance::read_artifact(folder, kMusicalWavFile);
  if (!wav) return MusicalFailure(std::move(wav.error()));

  std::vector<json::Value> commands;
  // Counts every command in the take, while the list keeps only the clock commands: a take of five
  // commands with two clocks records 5 and lists two. A project without a take records 0 and an
  // empty list.
  std::uint64_t recorded = 0;
  if (reloaded->take != nullptr) {
    recorded = reloaded->take->commands().size();
    for (const synth::RecordedCommand& command : reloaded->take->commands()) {
      if (std::holds_alternative<synth::MusicalTime>(command.command)) {
        commands.push_back(musical_command_json(command));
      }
    }
  }
  // The booleans are fixed statements about the fixture; the counts, clocks and digests come from
  // this run. The project and WAV digests are taken from bytes read back from the folder.
  json::Value record = RecordBuilder()
                           .boolean("actual_clock_widgets", true)
                           .unsigned_integer("commands", recorded)
                           .set("final", musical_clock_json(fixture->final))
                           .unsigned_integer("frames", acceptance::frames_of(fixture->performance))
                           .set("initial", musical_clock_json(fixture->initial))
                           .boolean("literal_one_sample_reference", true)
                           .set("musical_commands", json::Value::array(commands))
                           .text("pcm_sha256", *pcm_digest)
                           .boolean("physical_device", false)
                           .boolean("production_controller_collector", true)
                           .text("project_sha256", acceptance::sha256_hex(*stored))
                           .text("quality", quality_text)
                           .unsigned_integer("rate", rate)
                           .text("reference_sha256", *reference_digest)
                           .boolean("terminal_clock_flush", true)
                           .text("wav_sha256", acceptance::sha256_hex(*wav))
                           .build();
  // Written last, so a create record is there only once the reload and replay checks have passed.
  if (auto written = acceptance::write_json_artifact(folder, kMusicalCreateFile, record);
      !written) {
    return MusicalFailure(std::move(written.error()));
  }
  return record;
}

tl::expected<json::Value, AcceptanceError> acceptance_musical_replay(
    const std::filesystem::path& folder) {
  // Read first, since its digests are what the stored files are measured against; without a create
  // record the replay stops here.
  auto created = acceptance::read_json_artifact(folder / std::string(kMusicalCreateFile));
  if (!created) return MusicalFailure(std::move(created.error()));
  auto project_bytes = acceptance::read_artifact(folder, kMusicalProjectFile);
  if (!project_bytes) return MusicalFailure(std::move(project_bytes.error()));
  auto pcm = acceptance::read_artifact(folder, kMusicalPcmFile);
  if (!pcm) return MusicalFailure(std::move(pcm.error()));
  auto reference = acceptance::read_artifact(folder, kMusicalReferenceFile);
  if (!reference) return MusicalFailure(std::move(reference.error()));

  // Checked before anything is decoded, so a changed file is reported as an artifact difference
  // and not as a replay difference. The last clause repeats create's comparison on the stored PCM
  // and reference.
  if (!acceptance::artifact_digest_matches(*created, "pcm_sha256", *pcm) ||
      !acceptance::artifact_digest_matches(*created, "reference_sha256", *reference) ||
      !acceptance::artifact_digest_matches(*created, "project_sha256", *project_bytes) ||
      *reference != *pcm) {
    return musical_failure(kMusicalArtifactDiffersText);
  }

  const std::vector<std::uint8_t> stored_project(project_bytes->begin(), project_bytes->end());
  auto project = synth::decode_performance_project(stored_project);
  if (!project) return musical_project_failure(project.error());
  auto replayed = engine::replay_preview_pcm(*project);
  if (!replayed) return MusicalFailure(AcceptanceError(std::move(replayed.error().text)));
  // The replayed samples are turned into the stored byte form and compared as bytes, so even the
  // sign of a zero must match, unlike create's float comparison.
  if (acceptance::f32le_bytes(replayed->samples) != *pcm) {
    return musical_failure(kMusicalReplayDiffersText);
  }
  auto encoded = synth::encode_performance_project(*project);
  if (!encoded) return musical_project_failure(encoded.error());
  if (*encoded != stored_project) return musical_failure(kMusicalReplayDiffersText);

  // The replay's WAV is rendered afresh each time (a replay made again
  // after its record was removed replaces it); the record is created new.
  if (auto rendered = engine::render_project_to_float_wav_file(
          folder / std::string(kMusicalReplayedWavFile), *project);
      !rendered) {
    return MusicalFailure(AcceptanceError(std::move(rendered.error())));
  }
  // Both WAVs are read from disk and compared whole, so header bytes count as well as samples.
  auto replayed_wav = acceptance::read_artifact(folder, kMusicalReplayedWavFile);
  if (!replayed_wav) return MusicalFailure(std::move(replayed_wav.error()));
  auto stored_wav = acceptance::read_artifact(folder, kMusicalWavFile);
  if (!stored_wav) return MusicalFailure(std::move(stored_wav.error()));
  if (*replayed_wav != *stored_wav) return musical_failure(kMusicalWavDiffersText);

  // Each mismatch above has already returned, so the three exact flags can be plain true here.
  json::Value record = RecordBuilder()
                           .boolean("exact_pcm", true)
                           .boolean("exact_project_bytes", true)
                           .boolean("exact_wav", true)
                           .unsigned_integer("frames", acceptance::frames_of(replayed->samples))
                           .text("pcm_sha256", acceptance::sha256_hex(*pcm))
                           .build();
  if (auto written = acceptance::write_json_artifact(folder, kMusicalReplayFile, record);
      !written) {
    return MusicalFailure(std::move(written.error()));
  }
  return record;
}

}  // namespace veltrane::app

/*
 * Writes one sound's evidence files and turns identity bookkeeping into JSON records.
 * write_library_output_artifacts compiles, renders and encodes everything in memory before it
 * touches the folder, so a failure in those steps leaves no file behind. A failure during writing
 * ends the call with the earlier files still in place. Errors from the codecs, the engine and the
 * file helpers are all flattened to text on the way out.
 */
#include "app/program/acceptance/library.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "core/pcm/audio_codec_error.hpp"
#include "core/pcm/float_wav.hpp"
#include "core/pcm/pcm_buffer.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/text_form/error_text.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using LibraryTextFailure = tl::unexpected<std::string>;

// An error that carries its own text passes it on unchanged; the debug form is the fallback, so
// the caller gets a message either way.
std::string library_error_text(const AcceptanceError& error) {
  if (const std::string* text = error.text()) return *text;
  return error.debug_form();
}

// A map of 3 to 7 and 5 to 9 becomes [[3,7],[5,9]], in the map's own iteration order. Arrays keep
// both identities as numbers, which JSON object keys could not do.
json::Value library_pairs(const sound::IdentityMap& map) {
  std::vector<json::Value> pairs;
  pairs.reserve(map.size());
  for (const auto& [from, to] : map) {
    std::array<json::Value, 2> pair{json::Value::unsigned_integer(from),
                                    json::Value::unsigned_integer(to)};
    pairs.push_back(json::Value::array(pair));
  }
  return json::Value::array(pairs);
}

// The highest identity a counter has reserved: counter - 1 when the counter
// lies in first..=2^32, else none.
json::Value library_maximum(std::uint64_t counter, std::uint64_t first) {
  // With `first` 2, a counter of 2 gives 1 and a counter of 1 gives null. The limit itself is
  // accepted, because it is one past the last identity. The lower bound also keeps the subtraction
  // from wrapping at zero.
  if (counter < first || counter > sound::kIdentityLimit) return json::Value::null();
  return json::Value::unsigned_integer(counter - 1);
}

// Counts whole frames: 960 samples in two channels are 480 frames. A layout without channels gives
// 0 instead of a division by zero.
std::uint64_t library_frames(const pcm::PcmBuffer& buffer) {
  const std::uint64_t channels = pcm::channel_count(buffer.layout);
  if (channels == 0) return 0;
  return buffer.samples.size() / channels;
}

}  // namespace

json::Value replay_remap_to_json(const sound::Correspondence& remap) {
  return RecordBuilder()
      .set("nodes", library_pairs(remap.nodes))
      .set("effects", library_pairs(remap.effects))
      .set("macros", library_pairs(remap.macros))
      .set("samples", library_pairs(remap.samples))
      .set("wavetables", library_pairs(remap.wavetables))
      .set("spectra", library_pairs(remap.spectra))
      .build();
}

json::Value identity_reservations_to_json(const sound::Reservations& reservations) {
  std::vector<json::Value> legacy;
  // Each legacy macro is one bit, so a mask of binary 101 lists 0 and 2. Counting up from bit 0
  // gives the ascending order.
  for (std::uint32_t macro = 0; macro < sound::kFirstCountedMacro; ++macro) {
    if ((reservations.legacy_macros >> macro) & 1u) {
      legacy.push_back(json::Value::unsigned_integer(macro));
    }
  }
  // Macros below kFirstCountedMacro live in the bit mask, so their counter starts one above that
  // constant; a counter still at kFirstCountedMacro has reserved nothing and gives null.
  return RecordBuilder()
      .set("maximum_node", library_maximum(reservations.maximum_node, 2))
      .set("maximum_effect", library_maximum(reservations.maximum_effect, 2))
      .set("maximum_sample", library_maximum(reservations.maximum_sample, 2))
      .set("maximum_wavetable", library_maximum(reservations.maximum_wavetable, 2))
      .set("maximum_spectrum", library_maximum(reservations.maximum_spectrum, 2))
      .set("legacy_macros", json::Value::array(legacy))
      .set("maximum_macro",
           library_maximum(reservations.maximum_macro, sound::kFirstCountedMacro + 1))
      .build();
}

tl::expected<json::Value, std::string> write_library_output_artifacts(
    const std::filesystem::path& folder, std::string_view name, const synth::Patch& patch,
    std::uint32_t rate) {
  // The compiled program serves only the rendering; the saved patch text is encoded from `patch`
  // itself.
  auto program = synth::compile_patch(patch);
  if (!program) return LibraryTextFailure(synth::fmt_patch_document_error(program.error()));
  auto preview = engine::preview_fixture_patch(*program, rate);
  if (!preview) return LibraryTextFailure(preview.error().message());

  auto patch_text = synth::encode_patch_json(patch);
  if (!patch_text) return LibraryTextFailure(synth::fmt_patch_document_error(patch_text.error()));
  const std::string pcm = acceptance::f32le_bytes(preview->pcm.samples);
  auto project = synth::encode_performance_project(preview->project);
  if (!project) return LibraryTextFailure(synth::fmt_performance_project_error(project.error()));
  const std::string project_bytes(reinterpret_cast<const char*>(project->data()), project->size());

  const std::string stem(name);
  // The order here fixes the digest indexes used in the record below: 0 patch, 1 PCM, 2 project.
  // Change both together.
  const std::array<std::pair<std::string_view, const std::string*>, 3> files{{
      {".kzpatch", &*patch_text},
      {".f32le", &pcm},
      {".kzproj", &project_bytes},
  }};
  std::array<std::string, 3> digests;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string file_name = stem;
    file_name.append(files[i].first);
    auto digest = acceptance::write_new_artifact_file(folder, file_name, *files[i].second);
    if (!digest) return LibraryTextFailure(library_error_text(digest.error()));
    digests[i] = std::move(*digest);
  }
  std::string wav_name = stem;
  wav_name.append(".wav");
  const std::filesystem::path wav_path = folder / wav_name;
  // Creating the file first turns an existing WAV into an error instead of overwriting it. The
  // claim is closed before the writer opens the same path by itself.
  auto claimed = acceptance::create_new_file(wav_path);
  if (!claimed) return LibraryTextFailure(library_error_text(claimed.error()));
  if (auto closed = claimed->close(); !closed) {
    return LibraryTextFailure(library_error_text(closed.error()));
  }
  if (auto written = pcm::write_float_wav(wav_path, preview->pcm); !written) {
    return LibraryTextFailure(pcm::fmt_audio_codec_error(written.error()));
  }

  // The WAV has no digest in the record; the PCM digest covers the samples it was made from.
  return RecordBuilder()
      .unsigned_integer("frames", library_frames(preview->pcm))
      .text("name", name)
      .text("patch_sha256", digests[0])
      .text("pcm_sha256", digests[1])
      .text("project_sha256", digests[2])
      .build();
}

}  // namespace veltrane::app

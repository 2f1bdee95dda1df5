/*
 * Writes the preview files of a library sound and later proves that a finished fixture folder
 * reproduces them. The writing side renders a patch, stores it with its samples, project and WAV,
 * and returns a record with digests of the first three. The replay starts from the folder's create
 * record, which supplies the rate, the recorded arguments and the expected digests. It then works
 * through the stored request and candidates, the two presets, an optional bound sound and the
 * library scan, stopping at the first disagreement. Sounds are compared as encoded texts or bytes,
 * so equality means bit for bit.
 */
#include "app/acceptance/areas/library.hpp"

#include <unistd.h>

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/areas/record_checks.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/acceptance/recorded_fields.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/pcm/audio_codec_error.hpp"
#include "core/pcm/float_wav.hpp"
#include "core/pcm/pcm_buffer.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/sound/variation/variation_recipe.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/library/library_scan.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/text_form/error_text.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using LibraryTextFailure = tl::unexpected<std::string>;

// Flattens an acceptance error into the plain string that `write_library_output_artifacts`
// returns. An error without a text falls back to its debug form, so the cause still reaches the
// caller.
std::string library_error_text(const AcceptanceError& error) {
  if (const std::string* text = error.text()) return *text;
  return error.debug_form();
}

// Each entry becomes a two-element array, so a mapping from 3 to 7 is written as [3, 7]. The pairs
// keep the map's own iteration order, and an empty map gives an empty array, not null.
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
  // The lower bound also keeps the subtraction from wrapping at zero. With `first` = 2, a counter
  // of 2 gives 1, while a counter of 1 gives null because nothing has been reserved yet.
  if (counter < first || counter > sound::kIdentityLimit) return json::Value::null();
  return json::Value::unsigned_integer(counter - 1);
}

// Counts frames, not samples: 9600 samples on 2 channels are 4800 frames. A layout without
// channels counts as 0 frames instead of dividing by zero.
std::uint64_t library_frames(const pcm::PcmBuffer& buffer) {
  const std::uint64_t channels = pcm::channel_count(buffer.layout);
  if (channels == 0) return 0;
  return buffer.samples.size() / channels;
}

using LibraryFailure = tl::unexpected<AcceptanceError>;

constexpr std::string_view kLibraryCreateFile = "create.json";
constexpr std::string_view kLibraryReplayFile = "replay.json";
constexpr std::string_view kLibraryRequestFile = "request.json";
constexpr std::string_view kLibraryCandidatesFile = "candidates.json";
constexpr std::string_view kLibrarySelectedFile = "selected.kzpatch";
constexpr std::string_view kLibraryFolderName = "sounds";
constexpr std::string_view kLibraryFreshLabel = "Fresh recipe";

// Copies the text into the error, so callers can pass the temporary string of an error formatter
// as well as a constant.
LibraryFailure library_failure(std::string_view text) {
  return LibraryFailure(AcceptanceError(std::string(text)));
}

bool library_digest_equals(const json::Value* record, std::string_view key,
                           std::string_view bytes) {
  // A null record, a record that is not an object, a missing key and a value that is not a string
  // all count as a mismatch. Callers can therefore pass on the result of a lookup without testing
  // it first.
  if (record == nullptr || record->type() != json::Value::Type::Object) return false;
  const json::Value* value = record->find(key);
  return value != nullptr && value->type() == json::Value::Type::String &&
         value->as_string() == acceptance::sha256_hex(bytes);
}

// The text form in which the replay compares sounds: two programs count as equal when their
// encoded patches match byte for byte.
tl::expected<std::string, AcceptanceError> library_patch_text(const synth::Program& program) {
  auto text = synth::encode_patch_json(sound::program_patch(program));
  if (!text) return LibraryFailure(AcceptanceError(synth::fmt_patch_document_error(text.error())));
  return std::move(*text);
}

// The stored candidate texts: an array of strings, else an error.
tl::expected<std::vector<std::string>, AcceptanceError> library_candidate_texts(
    const std::filesystem::path& folder) {
  auto value = acceptance::read_json_artifact(folder / std::string(kLibraryCandidatesFile));
  if (!value) return LibraryFailure(std::move(value.error()));
  std::vector<std::string> texts;
  if (value->type() != json::Value::Type::Array) return library_failure(kLibraryCandidateText);
  // One item that is not a string rejects the whole file. The order is kept, because a candidate
  // is identified by its position in this list.
  for (const json::Value& item : value->items()) {
    if (item.type() != json::Value::Type::String) return library_failure(kLibraryCandidateText);
    texts.emplace_back(item.as_string());
  }
  return texts;
}

// Regenerates the preset's recipe in a new session and compares every
// candidate with the stored texts; the batch must be exactly as long.
tl::expected<void, AcceptanceError> library_check_recipe(const std::filesystem::path& folder,
                                                         const sound::SoundPreset& preset) {
  // The baseline and the request both come out of the preset's recipe. The files in the folder are
  // only compared with the result, so they cannot influence what is generated.
  auto base = sound::restore_recipe_baseline(preset.recipe);
  if (!base) return library_failure(sound::fmt_sound_design_error(base.error()));
  auto request_text = sound::encode_variation_request_json(base->request, false);
  if (!request_text) return LibraryFailure(AcceptanceError(request_text.error()));
  auto stored_request = acceptance::read_artifact(folder, kLibraryRequestFile);
  if (!stored_request) return LibraryFailure(std::move(stored_request.error()));
  // This is a comparison of bytes, not of meaning: the same request written with other spacing or
  // member order is refused too.
  if (*request_text != *stored_request) return library_failure(kLibraryRequestText);

  // The session exists only for this check. The batch generated in it is read and then dropped
  // with it, without being applied.
  sound::SoundEditSession session = sound::open_sound_edit_session(
      base->baseline, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes);
  auto batch = sound::generate_variation_candidate_batch(
      sound::begin_sound_edit_transaction(session, std::string(kLibraryFreshLabel)),
      std::make_shared<const sound::VariationRequest>(base->request));
  if (!batch) return library_failure(sound::fmt_variation_error(batch.error()));
  auto stored = library_candidate_texts(folder);
  if (!stored) return LibraryFailure(std::move(stored.error()));
  // A batch shorter or longer than the stored one differs too.
  if (batch->candidates.size() != stored->size()) return library_failure(kLibraryCandidateText);
  std::vector<std::string> fresh;
  // The lengths were found equal above, so one index is valid in both lists. The fresh texts are
  // kept because the binding check below picks one of them by number.
  for (std::size_t i = 0; i < stored->size(); ++i) {
    auto text = library_patch_text(*batch->candidates[i].document.patch());
    if (!text) return LibraryFailure(std::move(text.error()));
    if (*text != (*stored)[i]) return library_failure(kLibraryCandidateText);
    fresh.push_back(std::move(*text));
  }
  auto restored = sound::restore_variation_recipe(preset.recipe);
  if (!restored) return library_failure(sound::fmt_sound_design_error(restored.error()));
  auto own = library_patch_text(*preset.sound.patch());
  if (!own) return LibraryFailure(std::move(own.error()));
  // Ties the preset to its recipe: the candidate number the recipe holds must lead to a generated
  // text equal to the preset's own patch. The range is tested first, so with 4 candidates the
  // number 4 is refused instead of being read past the end.
  if (restored->candidate >= fresh.size() || fresh[restored->candidate] != *own) {
    return library_failure(kLibraryBindingText);
  }
  return {};
}

// The record's arguments judged as the create run judges them, and the
// claims that a create run only ever writes as true.
tl::expected<void, AcceptanceError> library_check_record(const json::Value& record) {
  // Pairs each recorded argument with the check that judges it. The factory name comes first, so
  // when both are bad the refusal is about the factory name.
  for (const auto& [field, check] :
       {std::pair<std::string_view, acceptance::ArgumentCheck>{"factory", fixture_sound_check()},
        {"quality", quality_check(kLibraryQualityText)}}) {
    if (auto checked = acceptance::check_recorded_text(record, field, check); !checked) {
      return LibraryFailure(std::move(checked.error()));
    }
  }
  return acceptance::check_recorded_claims(
      record, {"actual_widgets", "library_copy_preserved_savepoint", "minimum_size", "one_undo",
               "recipe_exact"});
}

// `bytes` must have the digest the record holds under `key` (a member of
// `record`), else the refusal names `file`.
tl::expected<void, AcceptanceError> library_check_file_digest(const json::Value* record,
                                                              std::string_view key,
                                                              std::string_view file,
                                                              std::string_view bytes) {
  // A digest that is absent from the record gives the same refusal as one that differs, since both
  // make the comparison false.
  if (library_digest_equals(record, key, bytes)) return {};
  std::string message(file);
  message.append(kLibraryFileDigestText);
  return LibraryFailure(AcceptanceError(std::move(message)));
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
  // Turns the bit mask into a list of macro numbers in ascending order: if only bits 0 and 2 are
  // set within the range, the list is [0, 2]. Bits from kFirstCountedMacro upwards are not looked
  // at.
  for (std::uint32_t macro = 0; macro < sound::kFirstCountedMacro; ++macro) {
    if ((reservations.legacy_macros >> macro) & 1u) {
      legacy.push_back(json::Value::unsigned_integer(macro));
    }
  }
  // The macro counter has a higher lower bound than the others because macros below
  // kFirstCountedMacro are listed from the mask. A counter equal to kFirstCountedMacro therefore
  // gives null, and one higher gives kFirstCountedMacro itself.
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
  // Compiling, rendering and both encodings come before the first write, so a patch that fails in
  // any of them puts no file in the folder. Once writing has begun, a failure returns at once and
  // the files already written stay.
  auto program = synth::compile_patch(patch);
  if (!program) return LibraryTextFailure(synth::fmt_patch_document_error(program.error()));
  auto preview = engine::preview_fixture_patch(*program, rate);
  if (!preview) return LibraryTextFailure(preview.error().message());

  auto patch_text = synth::encode_patch_json(patch);
  if (!patch_text) return LibraryTextFailure(synth::fmt_patch_document_error(patch_text.error()));
  const std::string pcm = acceptance::f32le_bytes(preview->pcm.samples);
  auto project = synth::encode_performance_project(preview->project);
  if (!project) return LibraryTextFailure(synth::fmt_performance_project_error(project.error()));
  // The encoder yields bytes while the file writer takes text. Passing the size explicitly keeps
  // zero bytes inside the project from ending the string early.
  const std::string project_bytes(reinterpret_cast<const char*>(project->data()), project->size());

  const std::string stem(name);
  // The order here fixes the meaning of `digests`: the record below reads them by position as
  // patch, samples and project. For the name "baseline" the files are baseline.kzpatch,
  // baseline.f32le and baseline.kzproj.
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
  // The WAV writer takes a path and not an open file, so the name is claimed by creating the file
  // first. The handle is closed again before the writer opens the same path.
  auto claimed = acceptance::create_new_file(wav_path);
  if (!claimed) return LibraryTextFailure(library_error_text(claimed.error()));
  if (auto closed = claimed->close(); !closed) {
    return LibraryTextFailure(library_error_text(closed.error()));
  }
  if (auto written = pcm::write_float_wav(wav_path, preview->pcm); !written) {
    return LibraryTextFailure(pcm::fmt_audio_codec_error(written.error()));
  }

  // The WAV has no digest in the record. It is written from the same rendered samples as the
  // .f32le file, whose digest is `pcm_sha256`.
  return RecordBuilder()
      .unsigned_integer("frames", library_frames(preview->pcm))
      .text("name", name)
      .text("patch_sha256", digests[0])
      .text("pcm_sha256", digests[1])
      .text("project_sha256", digests[2])
      .build();
}

tl::expected<json::Value, AcceptanceError> acceptance_library_replay(
    const std::filesystem::path& folder) {
  auto created = acceptance::read_json_artifact(folder / std::string(kLibraryCreateFile));
  if (!created) return LibraryFailure(std::move(created.error()));
  const bool object = created->type() == json::Value::Type::Object;
  const json::Value* rate_value = object ? created->find("rate") : nullptr;
  // Type and range are tested before the cast to 32 bits, which would turn 4294967296 into 0. A
  // create record that is not an object has no rate to find and is refused here as well, with the
  // same text.
  if (rate_value == nullptr || rate_value->type() != json::Value::Type::Unsigned ||
      rate_value->as_unsigned() > std::numeric_limits<std::uint32_t>::max()) {
    return library_failure(kLibraryNoRateText);
  }
  // A number that fits into 32 bits can still be a rate that is refused for rendering. Judging it
  // here ends the replay before any sound is loaded or rendered.
  if (std::optional<std::string> refused =
          acceptance::render_rate_refusal(rate_value->as_unsigned())) {
    return LibraryFailure(acceptance::recorded_field_error("rate", *refused));
  }
  const auto rate = static_cast<std::uint32_t>(rate_value->as_unsigned());
  if (auto checked = library_check_record(*created); !checked) {
    return LibraryFailure(std::move(checked.error()));
  }
  // Either pointer may be null or lead to a value of the wrong type. That is not judged here: the
  // digest comparisons that use them fail on it.
  const json::Value* sounds = object ? created->find("sounds") : nullptr;
  const json::Value* applied = object ? created->find("applied") : nullptr;
  // These two files are verified before the preset loop because `library_check_recipe` compares
  // regenerated data with them. Their digests lie at the top level of the create record, unlike
  // that of the selected patch, which lies under `applied`.
  for (const auto& [file, key] :
       {std::pair<std::string_view, std::string_view>{kLibraryRequestFile, "request_sha256"},
        {kLibraryCandidatesFile, "candidates_sha256"}}) {
    auto bytes = acceptance::read_artifact(folder, file);
    if (!bytes) return LibraryFailure(std::move(bytes.error()));
    if (auto checked = library_check_file_digest(&*created, key, file, *bytes); !checked) {
      return LibraryFailure(std::move(checked.error()));
    }
  }
  {
    auto selected = acceptance::read_artifact(folder, kLibrarySelectedFile);
    if (!selected) return LibraryFailure(std::move(selected.error()));
    if (auto checked =
            library_check_file_digest(applied, "patch_sha256", kLibrarySelectedFile, *selected);
        !checked) {
      return LibraryFailure(std::move(checked.error()));
    }
  }

  std::uint64_t frames = 0;
  // The row order is significant: the row number is also the index into the record's `sounds`
  // array, so the baseline is matched with entry 0 and the candidate with entry 1. The second
  // member names the top-level digest of the preset file.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kRows{{
      {"baseline", "baseline_preset_sha256"},
      {"candidate", "preset_sha256"},
  }};
  for (std::size_t index = 0; index < kRows.size(); ++index) {
    const std::string name(kRows[index].first);
    auto bytes = acceptance::read_artifact(folder, name + ".kzpreset");
    if (!bytes) return LibraryFailure(std::move(bytes.error()));
    auto preset = sound::load_sound_preset(*bytes);
    if (!preset) return library_failure(sound::fmt_sound_design_error(preset.error()));
    if (!library_digest_equals(object ? &*created : nullptr, kRows[index].second, *bytes)) {
      return library_failure(kLibraryPresetBytesText);
    }
    // Stays null when the `sounds` list is missing, is not an array or is too short. The three
    // digest comparisons below then fail, so such a record ends in a refusal and not in a read
    // past the end.
    const json::Value* sound_record = nullptr;
    if (sounds != nullptr && sounds->type() == json::Value::Type::Array &&
        index < sounds->items().size()) {
      sound_record = &sounds->items()[index];
    }
    auto patch_file = acceptance::read_artifact(folder, name + ".kzpatch");
    if (!patch_file) return LibraryFailure(std::move(patch_file.error()));
    auto pcm = acceptance::read_artifact(folder, name + ".f32le");
    if (!pcm) return LibraryFailure(std::move(pcm.error()));
    auto project = acceptance::read_artifact(folder, name + ".kzproj");
    if (!project) return LibraryFailure(std::move(project.error()));
    if (!library_digest_equals(sound_record, "patch_sha256", *patch_file) ||
        !library_digest_equals(sound_record, "pcm_sha256", *pcm) ||
        !library_digest_equals(sound_record, "project_sha256", *project)) {
      return library_failure(kLibrarySoundDigestText);
    }
    auto own = library_patch_text(*preset->sound.patch());
    if (!own) return LibraryFailure(std::move(own.error()));
    // The digests tie the patch file to the create record, and this comparison ties it to the
    // preset. Both are needed, since a preset could load correctly and still hold another sound.
    if (*own != *patch_file) return library_failure(kLibraryAuthoringBitsText);
    if (name == "candidate") {
      // The preset file's own sound, before adoption, as the create
      // recorded it.
      auto effects = fx::write_effect_document_json(*preset->sound.effects());
      if (!effects) return library_failure(fx::fmt_effect_graph_error(effects.error()));
      const std::string preset_file = name + ".kzpreset";
      if (auto checked = library_check_file_digest(applied, "raw_patch_sha256", preset_file, *own);
          !checked) {
        return LibraryFailure(std::move(checked.error()));
      }
      if (auto checked =
              library_check_file_digest(applied, "raw_effects_sha256", preset_file, *effects);
          !checked) {
        return LibraryFailure(std::move(checked.error()));
      }
    }

    // The first proof renders the preset's sound again at the recorded rate. The samples and the
    // encoded project must both equal the stored files.
    auto fresh = engine::preview_fixture_patch(preset->sound.patch(), rate);
    if (!fresh) return LibraryFailure(AcceptanceError(fresh.error()));
    auto fresh_project = synth::encode_performance_project(fresh->project);
    if (!fresh_project) {
      return library_failure(synth::fmt_performance_project_error(fresh_project.error()));
    }
    const std::string fresh_project_bytes(reinterpret_cast<const char*>(fresh_project->data()),
                                          fresh_project->size());
    if (acceptance::f32le_bytes(fresh->pcm.samples) != *pcm || fresh_project_bytes != *project) {
      return library_failure(kLibraryFreshSoundText);
    }
    // The second proof starts from the stored project file instead of the fresh preview. Its bytes
    // are decoded and played back, and the project alone must yield the stored samples again.
    const std::vector<std::uint8_t> stored(project->begin(), project->end());
    auto decoded = synth::decode_performance_project(stored);
    if (!decoded) return library_failure(synth::fmt_performance_project_error(decoded.error()));
    auto replayed = engine::replay_preview_pcm(*decoded);
    if (!replayed) return library_failure(replayed.error().text);
    if (acceptance::f32le_bytes(replayed->samples) != *pcm) {
      return library_failure(kLibraryProjectPcmText);
    }
    // Frames are added only once a sound has passed both proofs. Two sounds of 4800 frames bring
    // the total to 9600 before a bound sound adds its own.
    frames += library_frames(fresh->pcm);

    if (preset->recipe.present()) {
      if (auto checked = library_check_recipe(folder, *preset); !checked) {
        return LibraryFailure(std::move(checked.error()));
      }
    }
  }

  const json::Value* bound = object ? created->find("bound") : nullptr;
  // A create record without a `bound` member is accepted: the step is skipped and the replay
  // record says false for `exact_bound_cold_replay`. When it is present, its files must verify at
  // the same rate, and their frames join the total.
  if (bound != nullptr) {
    auto replayed = verify_bound_sound_artifacts(folder, *bound, rate);
    if (!replayed) return library_failure(replayed.error());
    frames += *replayed;
  }

  // The scan follows no link out of the fixture folder.
  std::error_code link_error;
  if (std::filesystem::is_symlink(folder / std::string(kLibraryFolderName), link_error)) {
    return library_failure(kLibraryFolderLinkText);
  }
  auto scan = library::scan_library_locked(folder / std::string(kLibraryFolderName));
  if (!scan) return library_failure(scan.error());
  std::size_t listed = 0;
  std::size_t trashed = 0;
  // Trashed entries are counted apart from listed ones, so two listed sounds and one in the trash
  // are refused although the scan found three.
  for (const library::LibraryEntry& entry : scan->entries) {
    (entry.identity.in_trash ? trashed : listed) += 1;
  }
  if (listed != 3 || trashed != 0) return library_failure(kLibraryCatalogueText);

  const json::Value* factory = object ? created->find("factory") : nullptr;
  const json::Value* quality = object ? created->find("quality") : nullptr;
  // A mismatch in the samples, the preset patch or the project has already returned, which is why
  // those flags are written as plain true. The entry count of 3 likewise rests on the catalogue
  // test just above.
  json::Value record = RecordBuilder()
                           .boolean("exact_bound_cold_replay", bound != nullptr)
                           .boolean("exact_fresh_pcm", true)
                           .boolean("exact_preset_patch", true)
                           .boolean("exact_project_pcm", true)
                           .boolean("exact_recipe_candidates", true)
                           .set("factory", factory != nullptr ? *factory : json::Value::null())
                           .unsigned_integer("frames", frames)
                           .unsigned_integer("library_entries", 3)
                           .boolean("physical_device", false)
                           .unsigned_integer("pid", static_cast<std::uint64_t>(::getpid()))
                           .set("quality", quality != nullptr ? *quality : json::Value::null())
                           .unsigned_integer("rate", rate)
                           .build();
  // Written last, so a replay that is refused earlier adds no record to the folder. If the write
  // itself fails, the caller gets that error instead of the record.
  if (auto written = acceptance::write_json_artifact(folder, kLibraryReplayFile, record);
      !written) {
    return LibraryFailure(std::move(written.error()));
  }
  return record;
}

}  // namespace veltrane::app

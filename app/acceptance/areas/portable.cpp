/*
 * Stores a sound as a set of files with recorded digests, and later shows that such a folder still
 * gives the same sound bit for bit. write_portable_sound_output renders one sealed document, and
 * the record it returns has the digest keys that the replay looks up in the "sounds" list of
 * create.json. The replay goes through each preset in steps: stored digests, raw recipe text,
 * re-encoded documents, a fresh render, and last a replay of the stored project.
 * extract_authoring_recipe hands out the recipe as raw text, so it can be compared without being
 * run. The first mismatch ends the replay, and replay.json is written only when every step has
 * passed.
 */
#include "app/acceptance/areas/portable.hpp"

#include <unistd.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/acceptance/recorded_fields.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/json/error.hpp"
#include "core/json/reader.hpp"
#include "core/pcm/audio_codec_error.hpp"
#include "core/pcm/float_wav.hpp"
#include "core/pcm/pcm_buffer.hpp"
#include "core/sound/generation/creation.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/variation/variation_recipe.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/preview/render_project.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using PortableFailure = tl::unexpected<AcceptanceError>;
using PortableTextFailure = tl::unexpected<std::string>;

constexpr std::string_view kPortableCreateFile = "create.json";
constexpr std::string_view kPortableReplayFile = "replay.json";
constexpr std::string_view kPortableRenamedFile = "renamed.kzpreset";

// One preset to replay: its file, the stem shared by the files of its sound, and the key in the
// create record that holds the preset's digest.
struct PortableReplayRow {
  std::string_view preset;
  std::string_view sound;
  std::string_view digest_key;
};

// The order matters: row 0 is checked against the first entry of "sounds" and row 1 against the
// second. For row 0 the preset is source.kzpreset and its sound files are original.f32le,
// original.kzproj and so on.
constexpr std::array<PortableReplayRow, 2> kPortableReplayRows{{
    {"source.kzpreset", "original", "source_sha256"},
    {"edited.kzpreset", "edited", "edited_sha256"},
}};

PortableFailure portable_failure(std::string_view text) {
  return PortableFailure(AcceptanceError(std::string(text)));
}

// Borrows the vector's memory, so the view is good only while the vector lives and is not resized.
std::string_view portable_bytes_text(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The message of a text error; the debug form of any other.
std::string portable_error_text(const AcceptanceError& error) {
  if (const std::string* text = error.text()) return *text;
  return error.debug_form();
}

// A frame is one sample for each channel: 96000 samples in two channels are 48000 frames. A layout
// with no channels gives 0 instead of a division by zero.
std::uint64_t portable_frames(const pcm::PcmBuffer& buffer) {
  const std::uint64_t channels = pcm::channel_count(buffer.layout);
  if (channels == 0) return 0;
  return buffer.samples.size() / channels;
}

// True when `record` is an object whose `key` holds exactly the text `text`.
bool portable_text_equals(const json::Value* record, std::string_view key, std::string_view text) {
  // A null record is allowed and simply does not match. The replay relies on this when "sounds"
  // has no entry for a row.
  if (record == nullptr || record->type() != json::Value::Type::Object) return false;
  const json::Value* value = record->find(key);
  return value != nullptr && value->type() == json::Value::Type::String &&
         value->as_string() == text;
}

// Hashes the bytes anew and compares the hex text character by character, so a recorded digest in
// another letter case does not match.
bool portable_digest_equals(const json::Value* record, std::string_view key,
                            std::string_view bytes) {
  return portable_text_equals(record, key, acceptance::sha256_hex(bytes));
}

}  // namespace

// Returns the recipe's text with its kind and does not interpret it. A preset must carry exactly
// one of the two recipes.
tl::expected<AuthoringRecipe, std::string> extract_authoring_recipe(std::string_view preset_text) {
  // The envelope reader also takes the positional array form of a record;
  // a preset is only ever an object.
  {
    // This reader serves only to look at the first token and is dropped with the block;
    // read_envelope starts again from the whole text. For anything but an object, begin_object is
    // called to obtain its error text.
    json::Reader reader(preset_text);
    auto next = reader.peek();
    if (!next) return PortableTextFailure(next.error().text());
    if (*next != json::Next::Object) {
      auto begun = reader.begin_object("struct Envelope");
      if (!begun) return PortableTextFailure(begun.error().text());
    }
  }
  auto envelope = acceptance::read_envelope(preset_text);
  if (!envelope) return PortableTextFailure(envelope.error().text());
  // A member written as null counts as absent. A preset with "recipe": null and an object under
  // "creation" is therefore a creation.
  const auto present = [](const std::optional<std::string>& member) {
    return member.has_value() && *member != "null";
  };
  const bool variation = present(envelope->recipe);
  const bool creation = present(envelope->creation);
  // Equal flags cover both refusals at once: true and true means two recipes, false and false
  // means none.
  if (variation == creation) return PortableTextFailure(std::string(kPortableOneRecipeText));
  if (variation) return AuthoringRecipe{"variation", std::move(*envelope->recipe)};
  return AuthoringRecipe{"creation", std::move(*envelope->creation)};
}

// Rendering and encoding are finished before the first file is written, so a document that fails
// to compile or encode leaves no files behind. A failed write leaves the earlier files in place.
tl::expected<json::Value, std::string> write_portable_sound_output(
    const std::filesystem::path& folder, std::string_view name,
    const sound::SealedSoundDocument& document, std::uint32_t rate) {
  auto render = engine::compile_document_to_render_project(document, rate);
  if (!render) return PortableTextFailure(engine::fmt_preview_render_error(render.error()));
  const std::string pcm = acceptance::f32le_bytes(render->pcm.samples);
  auto project = synth::encode_performance_project(render->project);
  if (!project) return PortableTextFailure(synth::fmt_performance_project_error(project.error()));
  auto patch = synth::encode_patch_json(sound::program_patch(*document.patch()));
  if (!patch) return PortableTextFailure(synth::fmt_patch_document_error(patch.error()));
  auto effects = fx::write_effect_document_json(*document.effects());
  if (!effects) return PortableTextFailure(fx::fmt_effect_graph_error(effects.error()));

  const std::string stem(name);
  const std::string project_bytes(portable_bytes_text(*project));
  // The position ties a file to its digest: digests[i] belongs to files[i], and the record below
  // picks them by number. Moving an entry without changing those numbers would record a digest
  // under the wrong key.
  const std::array<std::pair<std::string_view, const std::string*>, 4> files{{
      {".f32le", &pcm},
      {".kzproj", &project_bytes},
      {".kzpatch", &*patch},
      {".effects.json", &*effects},
  }};
  std::array<std::string, 4> digests;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string file_name = stem;
    file_name.append(files[i].first);
    auto digest = acceptance::write_new_artifact_file(folder, file_name, *files[i].second);
    if (!digest) return PortableTextFailure(portable_error_text(digest.error()));
    digests[i] = std::move(*digest);
  }
  std::string wav_name = stem;
  wav_name.append(".wav");
  const std::filesystem::path wav_path = folder / wav_name;
  // The WAV writer takes a path and not an open file. The name is therefore claimed as a new file
  // first and closed again before the writer opens it. The record carries no digest for the WAV.
  auto claimed = acceptance::create_new_file(wav_path);
  if (!claimed) return PortableTextFailure(portable_error_text(claimed.error()));
  if (auto closed = claimed->close(); !closed) {
    return PortableTextFailure(portable_error_text(closed.error()));
  }
  if (auto written = pcm::write_float_wav(wav_path, render->pcm); !written) {
    return PortableTextFailure(pcm::fmt_audio_codec_error(written.error()));
  }

  return RecordBuilder()
      .text("name", name)
      .unsigned_integer("frames", portable_frames(render->pcm))
      .text("pcm_sha256", digests[0])
      .text("project_sha256", digests[1])
      .text("patch_sha256", digests[2])
      .text("effects_sha256", digests[3])
      .build();
}

// Takes the create record as the reference and works through both presets in full before it turns
// to the renamed one. Nothing is written until the end.
tl::expected<json::Value, AcceptanceError> acceptance_portable_preset_replay(
    const std::filesystem::path& folder) {
  auto created = acceptance::read_json_artifact(folder / std::string(kPortableCreateFile));
  if (!created) return PortableFailure(std::move(created.error()));
  const bool object = created->type() == json::Value::Type::Object;
  const json::Value* rate_value = object ? created->find("rate") : nullptr;
  // A missing rate, a negative number, a fraction or a text all end in the same error. The upper
  // bound keeps the narrowing cast below exact: 4294967296 would otherwise become 0.
  if (rate_value == nullptr || rate_value->type() != json::Value::Type::Unsigned ||
      rate_value->as_unsigned() > std::numeric_limits<std::uint32_t>::max()) {
    return portable_failure(kPortableMissingRateText);
  }
  if (std::optional<std::string> refused =
          acceptance::render_rate_refusal(rate_value->as_unsigned())) {
    return PortableFailure(acceptance::recorded_field_error("rate", *refused));
  }
  const auto rate = static_cast<std::uint32_t>(rate_value->as_unsigned());
  // May be null or of another type; each row checks that before it takes its entry.
  const json::Value* sounds = created->find("sounds");

  std::uint64_t frames = 0;
  for (std::size_t index = 0; index < kPortableReplayRows.size(); ++index) {
    const PortableReplayRow& row = kPortableReplayRows[index];
    auto bytes = acceptance::read_artifact(folder, row.preset);
    if (!bytes) return PortableFailure(std::move(bytes.error()));
    // The preset is compared with its digest before it is parsed, so a changed file is reported as
    // changed and not as a parse error.
    if (!portable_digest_equals(&*created, row.digest_key, *bytes)) {
      return portable_failure(kPortablePresetDigestText);
    }
    auto recipe = extract_authoring_recipe(*bytes);
    if (!recipe) return portable_failure(recipe.error());
    // The comparison is on raw text, so even a changed space inside the recipe fails. Both rows
    // are held against the same recipe_kind and recipe_sha256, so the edited preset must still
    // carry the recipe of the source.
    if (!portable_text_equals(&*created, "recipe_kind", recipe->kind) ||
        !portable_digest_equals(&*created, "recipe_sha256", recipe->text)) {
      return portable_failure(kPortableRawRecipeText);
    }
    auto preset = sound::load_sound_preset(*bytes);
    if (!preset) return portable_failure(sound::fmt_sound_design_error(preset.error()));

    // Stays null when "sounds" is missing, is no array or is too short. The digest check below
    // then fails with its usual text, and no index runs past the end.
    const json::Value* sound_record = nullptr;
    if (sounds != nullptr && sounds->type() == json::Value::Type::Array &&
        index < sounds->items().size()) {
      sound_record = &sounds->items()[index];
    }
    std::string pcm_name(row.sound);
    pcm_name.append(".f32le");
    std::string project_name(row.sound);
    project_name.append(".kzproj");
    auto pcm = acceptance::read_artifact(folder, pcm_name);
    if (!pcm) return PortableFailure(std::move(pcm.error()));
    auto project_bytes = acceptance::read_artifact(folder, project_name);
    if (!project_bytes) return PortableFailure(std::move(project_bytes.error()));
    if (!portable_digest_equals(sound_record, "pcm_sha256", *pcm) ||
        !portable_digest_equals(sound_record, "project_sha256", *project_bytes)) {
      return portable_failure(kPortableAudioDigestText);
    }

    // Refers into `preset`, which therefore has to stay alive until the end of this pass.
    const sound::SealedSoundDocument& document = preset->sound;
    // Encodes what was loaded from the preset and compares it with the digests of the create run.
    // This shows that patch and effects came through the preset unchanged.
    auto patch = synth::encode_patch_json(sound::program_patch(*document.patch()));
    if (!patch) return portable_failure(synth::fmt_patch_document_error(patch.error()));
    auto effects = fx::write_effect_document_json(*document.effects());
    if (!effects) return portable_failure(fx::fmt_effect_graph_error(effects.error()));
    if (!portable_digest_equals(sound_record, "patch_sha256", *patch) ||
        !portable_digest_equals(sound_record, "effects_sha256", *effects)) {
      return portable_failure(kPortableDocumentBitsText);
    }
    // The files that carry those bits answer for the same digests.
    for (const auto& [ending, key] :
         {std::pair<std::string_view, std::string_view>{".kzpatch", "patch_sha256"},
          {".effects.json", "effects_sha256"}}) {
      std::string name(row.sound);
      name.append(ending);
      auto stored = acceptance::read_artifact(folder, name);
      if (!stored) return PortableFailure(std::move(stored.error()));
      if (!portable_digest_equals(sound_record, key, *stored)) {
        return portable_failure(kPortableDocumentBitsText);
      }
    }

    // First of two renders: it starts from the preset's document and must give both the stored
    // samples and the stored project bytes.
    auto fresh = engine::compile_document_to_render_project(document, rate);
    if (!fresh) return portable_failure(engine::fmt_preview_render_error(fresh.error()));
    auto fresh_project = synth::encode_performance_project(fresh->project);
    if (!fresh_project) {
      return portable_failure(synth::fmt_performance_project_error(fresh_project.error()));
    }
    if (acceptance::f32le_bytes(fresh->pcm.samples) != *pcm ||
        portable_bytes_text(*fresh_project) != *project_bytes) {
      return portable_failure(kPortableFreshSoundText);
    }

    // Second render: it starts from the stored project alone and does not use the preset. The
    // project file is thus shown to be enough to produce the same samples.
    const std::vector<std::uint8_t> stored(project_bytes->begin(), project_bytes->end());
    auto decoded = synth::decode_performance_project(stored);
    if (!decoded) return portable_failure(synth::fmt_performance_project_error(decoded.error()));
    auto replayed = engine::replay_preview_pcm(*decoded);
    if (!replayed) return portable_failure(replayed.error().text);
    if (acceptance::f32le_bytes(replayed->samples) != *pcm) {
      return portable_failure(kPortableProjectPcmText);
    }

    // Here a successful decode is the failure. The presets must carry a recipe that this program
    // cannot decode, which shows that the sound loads and plays without it. A creation is looked
    // at first; only without one must a variation be present.
    if (preset->creation.present()) {
      if (sound::decode_saved_creation_recipe(preset->creation, sound::kCreationRecipeLabel)) {
        return portable_failure(kPortableCreationRanText);
      }
    } else if (!preset->recipe.present()) {
      return portable_failure(kPortableMissingVariationText);
    } else if (sound::decode_saved_variation_recipe(preset->recipe, sound::kVariationRecipeLabel)) {
      return portable_failure(kPortableVariationRanText);
    }
    // The replayed preview is stereo.
    frames += replayed->samples.size() / 2;
  }
  // The renamed preset is compared by digest only; it is neither loaded nor rendered.
  auto renamed = acceptance::read_artifact(folder, kPortableRenamedFile);
  if (!renamed) return PortableFailure(std::move(renamed.error()));
  if (!portable_digest_equals(&*created, "renamed_sha256", *renamed)) {
    return portable_failure(kPortableRenamedDigestText);
  }

  // The flags can be constants because a failed check has returned before this point. `frames` is
  // the sum over both sounds, and `pid` names the process that ran this replay, so the record can
  // differ between runs over the same folder.
  json::Value record = RecordBuilder()
                           .boolean("exact_fresh_pcm", true)
                           .boolean("exact_project_bytes", true)
                           .boolean("exact_project_pcm", true)
                           .boolean("exact_raw_recipe", true)
                           .unsigned_integer("frames", frames)
                           .boolean("physical_device", false)
                           .unsigned_integer("pid", static_cast<std::uint64_t>(::getpid()))
                           .build();
  if (auto written = acceptance::write_json_artifact(folder, kPortableReplayFile, record);
      !written) {
    return PortableFailure(std::move(written.error()));
  }
  return record;
}

}  // namespace veltrane::app

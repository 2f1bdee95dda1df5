/*
 * Moves sounds between disk and memory, turning codec failures into PresetFileError values on the
 * way. A save settles the form and builds all the bytes in memory, then writes them, and updates
 * the caller's record of the open file last. Reading a patch goes from a bounded file read to the
 * in-memory reader, which decodes and then compiles. Nothing is kept here between calls; the only
 * state changed is the OpenSoundFile given to a save.
 */
#include "engine/files/sound_file.hpp"

#include <string>
#include <utility>

#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "engine/files/regular_file.hpp"

namespace veltrane::engine {
namespace {

tl::unexpected<PresetFileError> design_failure(sound::SoundDesignError error) {
  return tl::unexpected(PresetFileError{PresetFileError::SoundDesign{std::move(error)}});
}

tl::unexpected<PresetFileError> patch_failure(synth::PatchDocumentError error) {
  return tl::unexpected(PresetFileError{PresetFileError::PatchDocument{std::move(error)}});
}

// The bytes a save writes, and the preset a bare patch became on the way.
struct SoundFileBytes {
  std::string bytes;
  std::optional<sound::SoundPreset> new_preset;
};

// A preset already held by `file` decides the form first, so a sound that has since lost its
// effects is still saved as a preset.
tl::expected<SoundFileBytes, PresetFileError> sound_file_bytes(
    const OpenSoundFile& file, const sound::SealedSoundDocument& document) {
  if (file.preset) {
    auto text = sound::encode_sound_preset(*file.preset, document);
    if (!text) return design_failure(std::move(text.error()));
    return SoundFileBytes{std::move(*text), std::nullopt};
  }
  const synth::Patch patch = sound::program_patch(*document.patch());
  // Patch JSON has no place for effects, so this case builds a preset whose only filled metadata
  // is the patch's name.
  if (document.has_effects()) {
    auto preset = sound::new_sound_preset(sound::Metadata{patch.name, {}, {}, false}, document);
    if (!preset) return design_failure(std::move(preset.error()));
    auto text = sound::encode_sound_preset(*preset, document);
    if (!text) return design_failure(std::move(text.error()));
    // The new preset travels back beside the bytes instead of going into `file`, because the write
    // can still fail.
    return SoundFileBytes{std::move(*text), std::move(*preset)};
  }
  auto text = synth::encode_patch_json(patch);
  if (!text) return patch_failure(std::move(text.error()));
  return SoundFileBytes{std::move(*text), std::nullopt};
}

}  // namespace

tl::expected<sound::SealedSoundDocument, PresetFileError> read_preset_document(
    const std::filesystem::path& path) {
  // Opens without a budget and keeps just the document; the rest of what was loaded is dropped.
  auto loaded = read_preset_file(path, nullptr);
  if (!loaded) return tl::unexpected(std::move(loaded.error()));
  return std::move(loaded->document);
}

tl::expected<OpenedSoundFile, PresetFileError> open_preset_file(const std::filesystem::path& path,
                                                                const SoundFileBudget& budget) {
  auto loaded = read_preset_file(path, budget);
  if (!loaded) return tl::unexpected(std::move(loaded.error()));
  return OpenedSoundFile{path, std::move(*loaded)};
}

tl::expected<void, PresetFileError> save_preset_file(OpenSoundFile& file,
                                                     const std::filesystem::path& destination,
                                                     const sound::SealedSoundDocument& document) {
  auto encoded = sound_file_bytes(file, document);
  if (!encoded) return tl::unexpected(std::move(encoded.error()));
  if (auto written = write_file_atomically(destination, encoded->bytes); !written) {
    return tl::unexpected(std::move(written.error()));
  }
  // Reached only after the write succeeded, so a failed save leaves the record naming the old
  // file.
  file.path = destination;
  // Without a new preset the held one stays, or stays absent, and the next save chooses the form
  // afresh.
  if (encoded->new_preset) file.preset = std::move(encoded->new_preset);
  return {};
}

tl::expected<synth::Patch, PresetFileError> read_patch_file(const std::filesystem::path& path) {
  auto bytes = read_regular_file_within_limit(path, kPatchFileLimitBytes);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return read_patch_bytes(*bytes);
}

tl::expected<synth::Patch, PresetFileError> read_patch_bytes(std::string_view bytes) {
  // Checked again here because bytes handed over in memory never met the file reader's limit.
  // Exactly 67108864 bytes still pass.
  if (bytes.size() > kPatchFileLimitBytes)
    return tl::unexpected(PresetFileError{PresetFileError::TooLarge{}});
  auto patch = synth::decode_patch_json(bytes);
  if (!patch) return patch_failure(std::move(patch.error()));
  // Compiled only to prove the patch valid; the program is dropped.
  if (auto program = synth::compile_patch(*patch); !program) {
    return patch_failure(std::move(program.error()));
  }
  return std::move(*patch);
}

}  // namespace veltrane::engine

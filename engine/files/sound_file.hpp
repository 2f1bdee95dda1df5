// Sound files the editor opens and saves anywhere on disk: portable presets
// and, for compatibility, bare patch documents without effects or metadata.
// A file is saved back in the form it had until the sound needs more (a bare
// patch becomes a preset once it has effects). Stateless; control threads.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "core/sound/preset/preset_file.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/patch/patch.hpp"
#include "engine/files/preset_file_error.hpp"

namespace veltrane::storage {
class SynthesisBudget;
}

namespace veltrane::engine {

using SoundFileBudget = std::shared_ptr<storage::SynthesisBudget>;

using sound::LoadedSound;

// What the editor remembers of the file it edits.
struct OpenSoundFile {
  // None until the sound is first saved.
  std::optional<std::filesystem::path> path;
  std::optional<sound::SoundPreset> preset;
};

struct OpenedSoundFile {
  std::filesystem::path path;
  LoadedSound sound;
};

using sound::read_preset_bytes;
using sound::read_preset_file;

tl::expected<sound::SealedSoundDocument, PresetFileError> read_preset_document(
    const std::filesystem::path& path);
tl::expected<OpenedSoundFile, PresetFileError> open_preset_file(const std::filesystem::path& path,
                                                                const SoundFileBudget& budget);

// Writes `document` to `destination` as a preset when `file` holds one or the
// sound has effects (a new preset titled with the patch's name), otherwise as
// patch JSON. On success `file` takes the destination and any new preset; on
// failure neither it nor an existing file at the destination changes.
tl::expected<void, PresetFileError> save_preset_file(OpenSoundFile& file,
                                                     const std::filesystem::path& destination,
                                                     const sound::SealedSoundDocument& document);

// At most 64 MiB of patch JSON that must also compile.
tl::expected<synth::Patch, PresetFileError> read_patch_file(const std::filesystem::path& path);
// The same reading of a file's bytes already in memory.
tl::expected<synth::Patch, PresetFileError> read_patch_bytes(std::string_view bytes);

}  // namespace veltrane::engine

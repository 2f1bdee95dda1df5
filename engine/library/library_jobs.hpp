// Library jobs: every user operation on the preset library as one run on the
// library lane. Each takes the library lock for as long as it reads or
// changes the folder, works only on bytes whose SHA-256 still equals the
// digest the user's scan recorded, and answers with a fresh scan taken
// under the same lock. A job never aborts on bad input: every failure is a
// `Failed` result with its text, and the request's token comes back always.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/digest/sha256.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/replay_binding.hpp"
#include "core/sound/variation/replay_variation.hpp"
#include "engine/library/library_scan.hpp"
#include "engine/library/preset_library.hpp"

namespace veltrane::storage {
class SynthesisBudget;
}

namespace veltrane::library {

using SharedBudget = std::shared_ptr<storage::SynthesisBudget>;

inline constexpr std::string_view kLibraryFull = "Library already contains 4096 preset files";
inline constexpr std::string_view kRestoreBeforeEditing =
    "Restore this preset before editing metadata";
inline constexpr std::string_view kNoVariationRecipe = "This preset has no variation recipe";
inline constexpr std::string_view kPreviewUnavailable = "Preset previews cannot be rendered here";

// Operations, in the order of their kinds (the variant's index is the kind).
struct SaveSoundWithVariationRecipe {
  sound::SealedSoundDocument sound;
  sound::Metadata metadata;
  sound::SavedVariationRecipe recipe;
  // The replay binding's text, kept beside the recipe.
  std::optional<std::string> replay;
};
struct SaveSoundWithCreationRecipe {
  sound::SealedSoundDocument sound;
  sound::Metadata metadata;
  sound::SavedCreationRecipe recipe;
};
struct SaveSound {
  sound::SealedSoundDocument sound;
  sound::Metadata metadata;
};
struct EditPresetMetadata {
  PresetIdentity identity;
  digest::Sha256Digest digest{};
  sound::Metadata metadata;
};
// `current` is the transaction the library sound will be applied through.
struct ApplyLibrarySound {
  PresetIdentity identity;
  digest::Sha256Digest digest{};
  sound::SoundEditTransaction current;
};
struct RenderPresetPreview {
  PresetIdentity identity;
  digest::Sha256Digest digest{};
  std::filesystem::path output;
  std::uint32_t sample_rate = 0;
};
struct RestoreVariation {
  PresetIdentity identity;
  digest::Sha256Digest digest{};
  sound::SoundEditTransaction current;
};
struct ImportPortablePreset {
  std::filesystem::path source;
};
struct ExportPreset {
  PresetIdentity identity;
  digest::Sha256Digest digest{};
  std::filesystem::path destination;
};
struct MovePreset {
  PresetIdentity identity;
  digest::Sha256Digest digest{};
};
struct RefreshLibrary {};

using LibraryOperation =
    std::variant<SaveSoundWithVariationRecipe, SaveSoundWithCreationRecipe, SaveSound,
                 EditPresetMetadata, ApplyLibrarySound, RenderPresetPreview, RestoreVariation,
                 ImportPortablePreset, ExportPreset, MovePreset, RefreshLibrary>;

struct LibraryJobRequest {
  LibraryOperation operation;
  std::filesystem::path folder;
  // Handed to the sound loader for every preset that is loaded.
  SharedBudget budget;
  // Copied unchanged into the result.
  std::uint64_t token = 0;
};

struct LibraryChanged {
  LibraryScan scan;
  std::string message;
  std::optional<PresetIdentity> identity;
};
// A library sound renumbered into the current sound's identity space, or a
// preset's variation recipe restored into it.
struct SoundPrepared {
  std::variant<sound::FreshRenumbering, sound::BoundRecipeRestore> sound;
};
struct Done {};
struct Failed {
  std::string text;
};

struct LibraryJobResult {
  std::variant<LibraryChanged, SoundPrepared, Done, Failed> outcome;
  std::uint64_t token = 0;
};

// Renders a sound document as a preview at a sample rate and writes the WAV
// file at the path, through a temporary file that then takes its place.
using PreviewWriter = std::function<LibraryResult<void>(const sound::SealedSoundDocument& document,
                                                        std::uint32_t sample_rate,
                                                        const std::filesystem::path& output)>;

struct LibraryJobServices {
  // Unset: a preview job fails with `kPreviewUnavailable`.
  PreviewWriter write_preview;
};

LibraryJobResult run_library_job(LibraryJobRequest request,
                                 const LibraryJobServices& services = {});

struct SavedPreset {
  LibraryScan scan;
  PresetIdentity identity;
};

LibraryResult<SavedPreset> save_new_library_preset(const std::filesystem::path& folder,
                                                   const sound::SoundPreset& preset);
LibraryResult<LibraryScan> edit_library_preset_metadata(const std::filesystem::path& folder,
                                                        const PresetIdentity& identity,
                                                        const digest::Sha256Digest& digest,
                                                        sound::Metadata metadata,
                                                        const SharedBudget& budget);
// Into the trash from the library, into the library from the trash; the
// moved file gets a new name.
LibraryResult<SavedPreset> move_library_preset(const std::filesystem::path& folder,
                                               const PresetIdentity& identity,
                                               const digest::Sha256Digest& digest);
LibraryResult<sound::SoundPreset> load_library_preset(const std::filesystem::path& folder,
                                                      const PresetIdentity& identity,
                                                      const digest::Sha256Digest& digest,
                                                      const SharedBudget& budget);
// A byte-for-byte copy of the library file, once it has proved a valid preset.
LibraryResult<void> export_library_preset(const std::filesystem::path& folder,
                                          const PresetIdentity& identity,
                                          const digest::Sha256Digest& digest,
                                          const std::filesystem::path& destination,
                                          const SharedBudget& budget);
// Stores the re-encoded preset, not a copy of the source bytes.
LibraryResult<SavedPreset> import_portable_preset(const std::filesystem::path& folder,
                                                  const std::filesystem::path& source,
                                                  const SharedBudget& budget);

}  // namespace veltrane::library

/*
 * Carries out a request on the preset library: it picks the operation out of a variant, runs it
 * against the library folder and returns a result that bears the request's token. Functions that
 * address a stored preset take the library lock, compare the file with the digest the caller
 * supplies and only then use its bytes. Steps hand back expected values, so the first error ends
 * the operation and its text becomes the Failed result. Saving, editing and moving finish with a
 * new scan under the same lock, so the listing returned already reflects the change.
 */
#include "engine/library/library_jobs.hpp"

#include <type_traits>
#include <utility>

#include "core/storage/synthesis_budget.hpp"

namespace veltrane::library {
namespace {

std::string design_text(const sound::SoundDesignError& error) {
  return sound::fmt_sound_design_error(error);
}

// Loading, editing, exporting and importing all decode through here, so they accept the same bytes
// and report a decoding error as the same text.
LibraryResult<sound::SoundPreset> load_preset_bytes(std::string_view bytes,
                                                    const SharedBudget& budget) {
  auto preset = sound::load_sound_preset(bytes, budget);
  if (!preset) return tl::unexpected(design_text(preset.error()));
  return std::move(*preset);
}

// The preset a save job stores: the captured sound, its metadata and the
// recipe the operation carries.
LibraryResult<sound::SoundPreset> preset_to_save(LibraryOperation& operation) {
  // Moves the sound and the metadata out of the operation, so a request can be built from only
  // once. Recipes are attached afterwards, and only when the build succeeded.
  const auto build = [](sound::SealedSoundDocument& document,
                        sound::Metadata& metadata) -> LibraryResult<sound::SoundPreset> {
    auto preset = sound::new_sound_preset(std::move(metadata), std::move(document));
    if (!preset) return tl::unexpected(design_text(preset.error()));
    return std::move(*preset);
  };
  if (auto* save = std::get_if<SaveSoundWithVariationRecipe>(&operation)) {
    auto preset = build(save->sound, save->metadata);
    if (preset) {
      // The recipe and its replay data are kept together because restoring a variation passes both
      // to one call.
      preset->recipe = std::move(save->recipe);
      preset->replay = std::move(save->replay);
    }
    return preset;
  }
  if (auto* save = std::get_if<SaveSoundWithCreationRecipe>(&operation)) {
    auto preset = build(save->sound, save->metadata);
    if (preset) preset->creation = std::move(save->recipe);
    return preset;
  }
  // The caller comes here for indexes 0 to 2, so those must remain the three save alternatives;
  // with any other one, std::get throws std::bad_variant_access.
  auto& save = std::get<SaveSound>(operation);
  return build(save.sound, save.metadata);
}

LibraryJobResult changed(LibraryScan scan, std::string_view message,
                         std::optional<PresetIdentity> identity = std::nullopt) {
  return {LibraryChanged{std::move(scan), std::string(message), std::move(identity)}, 0};
}

LibraryJobResult failed(std::string text) { return {Failed{std::move(text)}, 0}; }

// Chains two steps: an error becomes a Failed result and `then` is not called, otherwise the value
// is moved into `then`. A void result has no value to pass, so its continuation takes no argument,
// as in the export case. Continuations may capture locals by reference, because they run before
// this function returns.
template <class T, class Then>
LibraryJobResult then_or_failed(LibraryResult<T> result, Then then) {
  if (!result) return failed(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return then();
  } else {
    return then(std::move(*result));
  }
}

LibraryJobResult run_operation(LibraryJobRequest& request, const LibraryJobServices& services) {
  const std::filesystem::path& folder = request.folder;
  const SharedBudget& budget = request.budget;
  LibraryOperation& operation = request.operation;
  // The variant's index is the operation's kind.
  switch (operation.index()) {
    // The numbers follow the order of the alternatives in LibraryOperation. Inserting or
    // reordering one there shifts them, and a std::get below would then throw. The three saves
    // share a branch because they differ only in the recipe that preset_to_save attaches.
    case 0:
    case 1:
    case 2:
      return then_or_failed(preset_to_save(operation), [&](sound::SoundPreset preset) {
        return then_or_failed(save_new_library_preset(folder, preset), [](SavedPreset saved) {
          return changed(std::move(saved.scan), "Captured sound saved in the library",
                         std::move(saved.identity));
        });
      });
    // The edit rewrites the preset under its existing identity, so no new identity goes back with
    // the scan.
    case 3: {
      auto& edit = std::get<EditPresetMetadata>(operation);
      return then_or_failed(
          edit_library_preset_metadata(folder, edit.identity, edit.digest, std::move(edit.metadata),
                                       budget),
          [](LibraryScan scan) { return changed(std::move(scan), "Preset metadata saved"); });
    }
    case 4: {
      auto& apply = std::get<ApplyLibrarySound>(operation);
      return then_or_failed(load_library_preset(folder, apply.identity, apply.digest, budget),
                            [&](sound::SoundPreset preset) {
                              // The stored sound is not handed out as it is: it is renumbered
                              // against the caller's current state first. The library itself is
                              // not changed, so the answer is SoundPrepared and not a new scan.
                              auto renumbered = sound::renumber_sound_fresh_identities(
                                  std::move(apply.current), preset.sound);
                              if (!renumbered)
                                return failed(sound::fmt_authoring_error(renumbered.error()));
                              return LibraryJobResult{SoundPrepared{std::move(*renumbered)}, 0};
                            });
    }
    case 5: {
      auto& preview = std::get<RenderPresetPreview>(operation);
      return then_or_failed(
          load_library_preset(folder, preview.identity, preview.digest, budget),
          [&](sound::SoundPreset preset) {
            // The callable may be empty. It is tested only after loading, so a missing or changed
            // preset is reported ahead of an unavailable preview. The lock object used for loading
            // has gone out of scope by now and is not held while the preview is written.
            if (!services.write_preview) return failed(std::string(kPreviewUnavailable));
            return then_or_failed(
                services.write_preview(preset.sound, preview.sample_rate, preview.output), [] {
                  return LibraryJobResult{Done{}, 0};
                });
          });
    }
    case 6: {
      auto& restore = std::get<RestoreVariation>(operation);
      return then_or_failed(load_library_preset(folder, restore.identity, restore.digest, budget),
                            [&](sound::SoundPreset preset) {
                              // A preset without a variation recipe loads normally, so the absence
                              // has to be caught here, before the restore.
                              if (!preset.recipe.present())
                                return failed(std::string(kNoVariationRecipe));
                              auto restored = sound::restore_bound_variation_recipe(
                                  preset.recipe, preset.replay, restore.current, true);
                              if (!restored) return failed(design_text(restored.error()));
                              return LibraryJobResult{SoundPrepared{std::move(*restored)}, 0};
                            });
    }
    case 7: {
      auto& import = std::get<ImportPortablePreset>(operation);
      return then_or_failed(import_portable_preset(folder, import.source, budget),
                            [](SavedPreset saved) {
                              return changed(std::move(saved.scan), "Portable preset imported",
                                             std::move(saved.identity));
                            });
    }
    case 8: {
      auto& exported = std::get<ExportPreset>(operation);
      return then_or_failed(export_library_preset(folder, exported.identity, exported.digest,
                                                  exported.destination, budget),
                            [] {
                              return LibraryJobResult{Done{}, 0};
                            });
    }
    case 9: {
      auto& move = std::get<MovePreset>(operation);
      // The flag says where the preset is now, so a set flag means that this move brings it back.
      // The text is picked from the old identity, while the result carries the new one.
      const std::string_view message =
          move.identity.in_trash ? "Preset restored from trash" : "Preset moved to trash";
      return then_or_failed(
          move_library_preset(folder, move.identity, move.digest), [&](SavedPreset saved) {
            return changed(std::move(saved.scan), message, std::move(saved.identity));
          });
    }
    // Any index without a case above ends in a plain scan. A new alternative that is given no case
    // would therefore compile and merely refresh the library.
    default:
      return then_or_failed(scan_library_locked(folder), [](LibraryScan scan) {
        return changed(std::move(scan), "Library refreshed");
      });
  }
}

}  // namespace

LibraryJobResult run_library_job(LibraryJobRequest request, const LibraryJobServices& services) {
  LibraryJobResult result = run_operation(request, services);
  // The helpers above build their results with 0 in this place. Setting the token once here covers
  // success and failure alike, so an answer can be matched to its request.
  result.token = request.token;
  return result;
}

LibraryResult<SavedPreset> save_new_library_preset(const std::filesystem::path& folder,
                                                   const sound::SoundPreset& preset) {
  // Encoding comes before the lock, so a preset that cannot be encoded fails without touching the
  // folder, and others wait less for the lock.
  auto bytes = sound::encode_sound_preset(preset, preset.sound);
  if (!bytes) return tl::unexpected(design_text(bytes.error()));
  auto lock = lock_existing_preset_library(folder, true);
  if (!lock) return tl::unexpected(std::move(lock.error()));
  auto before = scan_preset_library(*lock);
  if (!before) return tl::unexpected(std::move(before.error()));
  // Files listed as problems use up room too. If the limit were 100, 97 entries and 3 problems
  // would refuse the save, while 96 and 3 would leave room for one more. Counting under the lock
  // keeps the number valid until the file is created for everyone who takes the same lock.
  if (before->entries.size() + before->problems.size() >= kLibraryFileLimit) {
    return tl::unexpected(std::string(kLibraryFull));
  }
  auto identity = create_library_preset_file(lock->folder, *bytes, false);
  if (!identity) return tl::unexpected(std::move(identity.error()));
  // The new file exists by now, so an error from this scan is returned with the preset already
  // stored.
  auto after = scan_preset_library(*lock);
  if (!after) return tl::unexpected(std::move(after.error()));
  return SavedPreset{std::move(*after), std::move(*identity)};
}

LibraryResult<LibraryScan> edit_library_preset_metadata(const std::filesystem::path& folder,
                                                        const PresetIdentity& identity,
                                                        const digest::Sha256Digest& digest,
                                                        sound::Metadata metadata,
                                                        const SharedBudget& budget) {
  // This needs nothing from the disk, so it is settled before the lock is taken.
  if (identity.in_trash) return tl::unexpected(std::string(kRestoreBeforeEditing));
  auto lock = lock_existing_preset_library(folder, false);
  if (!lock) return tl::unexpected(std::move(lock.error()));
  // The check returns the bytes it compared, and those are what gets decoded. A second read could
  // see other content than the digest vouched for.
  auto bytes = check_preset_unchanged_on_disk(lock->folder, identity, digest);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  auto preset = load_preset_bytes(*bytes, budget);
  if (!preset) return tl::unexpected(std::move(preset.error()));
  // Only the decoded copy changes here. The stored file stays as it was until the replacement
  // below, so an error before that point leaves it untouched.
  if (auto replaced = sound::replace_preset_metadata(*preset, std::move(metadata)); !replaced) {
    return tl::unexpected(design_text(replaced.error()));
  }
  auto path = resolve_preset_path(lock->folder, identity);
  if (!path) return tl::unexpected(std::move(path.error()));
  auto encoded = sound::encode_sound_preset(*preset, preset->sound);
  if (!encoded) return tl::unexpected(design_text(encoded.error()));
  if (auto written = replace_file_atomically(*path, *encoded); !written) {
    return tl::unexpected(std::move(written.error()));
  }
  return scan_preset_library(*lock);
}

// The bytes are carried over without being decoded here, which is why this takes no budget.
LibraryResult<SavedPreset> move_library_preset(const std::filesystem::path& folder,
                                               const PresetIdentity& identity,
                                               const digest::Sha256Digest& digest) {
  auto lock = lock_existing_preset_library(folder, false);
  if (!lock) return tl::unexpected(std::move(lock.error()));
  auto bytes = check_preset_unchanged_on_disk(lock->folder, identity, digest);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  // The last argument is the destination: a preset with in_trash false is created with true, in
  // the trash, and the reverse for a restore. Creating the new copy before removing the old one
  // means that a failure in between never leaves the preset without a file.
  auto moved = create_library_preset_file(lock->folder, *bytes, !identity.in_trash);
  if (!moved) return tl::unexpected(std::move(moved.error()));
  auto old_path = resolve_preset_path(lock->folder, identity);
  if (!old_path) return tl::unexpected(std::move(old_path.error()));
  // A failed removal leaves both copies, which the next scan shows.
  if (auto removed = platform::remove_file(*old_path); !removed) {
    return tl::unexpected(std::move(removed.error().text));
  }
  auto after = scan_preset_library(*lock);
  if (!after) return tl::unexpected(std::move(after.error()));
  return SavedPreset{std::move(*after), std::move(*moved)};
}

// The lock is held through reading and decoding and released on return. The caller then works on a
// copy in memory, which later changes to the file do not reach.
LibraryResult<sound::SoundPreset> load_library_preset(const std::filesystem::path& folder,
                                                      const PresetIdentity& identity,
                                                      const digest::Sha256Digest& digest,
                                                      const SharedBudget& budget) {
  auto lock = lock_existing_preset_library(folder, false);
  if (!lock) return tl::unexpected(std::move(lock.error()));
  auto bytes = check_preset_unchanged_on_disk(lock->folder, identity, digest);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return load_preset_bytes(*bytes, budget);
}

LibraryResult<void> export_library_preset(const std::filesystem::path& folder,
                                          const PresetIdentity& identity,
                                          const digest::Sha256Digest& digest,
                                          const std::filesystem::path& destination,
                                          const SharedBudget& budget) {
  auto lock = lock_existing_preset_library(folder, false);
  if (!lock) return tl::unexpected(std::move(lock.error()));
  auto bytes = check_preset_unchanged_on_disk(lock->folder, identity, digest);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  // Decoding serves only as a check, and the preset is dropped. What gets written is the bytes as
  // read, so the exported file matches the stored one byte for byte.
  if (auto valid = load_preset_bytes(*bytes, budget); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  return replace_file_atomically(destination, *bytes);
}

LibraryResult<SavedPreset> import_portable_preset(const std::filesystem::path& folder,
                                                  const std::filesystem::path& source,
                                                  const SharedBudget& budget) {
  // The source is read and decoded before the library is locked, so a file that fails either step
  // leaves the library untouched.
  auto bytes = read_library_preset_bytes(source);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  auto preset = load_preset_bytes(*bytes, budget);
  if (!preset) return tl::unexpected(std::move(preset.error()));
  // The lock is taken inside this call and must not already be held here. The preset is encoded
  // anew, so the library's file need not equal the source byte for byte.
  return save_new_library_preset(folder, *preset);
}

}  // namespace veltrane::library

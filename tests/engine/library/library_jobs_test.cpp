/*
 * Runs library operations one at a time through `run_library_job` on a temporary library and
 * checks both the returned outcome and the files on disk. Operations on an existing preset carry
 * its identity and the digest of the bytes the caller last saw, and the tests fix what happens
 * when the file, the folder or the preview service does not match. `run` wraps an operation in a
 * request and checks its token, `must_change` unwraps a change, and `text_of` turns an outcome
 * into one comparable string. Changes return a new scan, whose digests serve the next operation.
 */
#include "engine/library/library_jobs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sound/variation/variation_candidates.hpp"
#include "core/sound/variation/variation_recipe.hpp"
#include "tests/engine/library/library_fixture.hpp"
#include "tests/sound/variation/variation_fixture.hpp"

namespace veltrane::library {
namespace {

using test::LibraryTest;

// Has bits set in both 32-bit halves, so a token cut to 32 bits on its way through a job would not
// compare equal.
constexpr std::uint64_t kToken = 0xFEEDFACECAFEBEEFull;

// Failures and changes give their own text. An outcome that is neither of these nor a prepared
// sound gives "done", which is what a finished export or preview render yields here.
std::string text_of(const LibraryJobResult& result) {
  if (const auto* failure = std::get_if<Failed>(&result.outcome)) return failure->text;
  if (const auto* change = std::get_if<LibraryChanged>(&result.outcome)) return change->message;
  if (std::holds_alternative<SoundPrepared>(result.outcome)) return "prepared";
  return "done";
}

class LibraryJobTest : public LibraryTest {
 protected:
  // Services default to empty, which leaves preview rendering unavailable. The token check runs
  // for every job started through this helper.
  LibraryJobResult run(LibraryOperation operation, const LibraryJobServices& services = {}) {
    LibraryJobResult result = run_library_job(
        LibraryJobRequest{std::move(operation), library_, nullptr, kToken}, services);
    EXPECT_EQ(result.token, kToken);
    return result;
  }

  // Throws the outcome's text when the job did not change the library, so the test report shows
  // the reason.
  LibraryChanged must_change(LibraryOperation operation) {
    LibraryJobResult result = run(std::move(operation));
    auto* change = std::get_if<LibraryChanged>(&result.outcome);
    if (change == nullptr) throw std::runtime_error(text_of(result));
    return std::move(*change);
  }

  // The reference points into `scan`, so the scan must outlive it; do not pass a temporary.
  const LibraryEntry& entry_named(const LibraryScan& scan, const PresetIdentity& identity) {
    for (const LibraryEntry& entry : scan.entries) {
      if (entry.identity == identity) return entry;
    }
    throw std::runtime_error("no entry " + identity.name);
  }

  SaveSound save_of(const std::string& title) {
    return SaveSound{test::tiny_sound(), sound::Metadata{title, "", {}, false}};
  }

  // Every call opens a new session on the tiny sound and replaces the one held in `session_`.
  sound::SoundEditTransaction transaction() {
    session_ = sound::open_sound_edit_session(test::tiny_sound(), 0, 0);
    return sound::begin_sound_edit_transaction(*session_, "Apply library sound");
  }

  // Empty until `transaction` is first called.
  std::optional<sound::SoundEditSession> session_;
};

TEST_F(LibraryJobTest, SaveCreatesTheFolderAndANewPreset) {
  // SetUp has already made the folder, so it is removed here to make the save create it.
  std::filesystem::remove_all(library_);
  const LibraryChanged saved = must_change(save_of("Saved"));
  EXPECT_EQ(saved.message, "Captured sound saved in the library");
  ASSERT_TRUE(saved.identity.has_value());
  EXPECT_TRUE(test::is_new_preset_name(saved.identity->name));
  EXPECT_FALSE(saved.identity->in_trash);
  ASSERT_EQ(saved.scan.entries.size(), 1u);
  EXPECT_EQ(saved.scan.entries[0].identity, *saved.identity);
  EXPECT_EQ(saved.scan.entries[0].metadata.title, "Saved");
  const std::string bytes = test::read_file(library_ / saved.identity->name);
  const sound::SoundPreset expected =
      sound::new_sound_preset(sound::Metadata{"Saved", "", {}, false}, test::tiny_sound()).value();
  // The file must hold exactly what the encoder gives for the same title and sound, with nothing
  // added by the save.
  EXPECT_EQ(bytes, sound::encode_sound_preset(expected, expected.sound).value());

  // Invalid metadata is refused before anything is locked or written.
  LibraryJobResult refused = run(save_of(""));
  EXPECT_TRUE(std::holds_alternative<Failed>(refused.outcome));
  // The lock file remains from the first save. A second preset name here would mean that the
  // refused save had written something.
  EXPECT_EQ(test::folder_names(library_),
            (std::vector<std::string>{".ostrim-preset-library.lock", saved.identity->name}));
}

TEST_F(LibraryJobTest, SaveKeepsTheRecipeItCarries) {
  const LibraryChanged saved = must_change(SaveSoundWithCreationRecipe{
      test::tiny_sound(), sound::Metadata{"Created", "", {}, false},
      sound::SavedCreationRecipe{sound::SavedCreationRecipe::Raw{"{\"description\": \"pad\"}"}}});
  const std::string bytes = test::read_file(library_ / saved.identity->name);
  EXPECT_NE(bytes.find("\"creation\""), std::string::npos);
  // A creation recipe is stored under its own key and does not count as a variation recipe.
  EXPECT_FALSE(saved.scan.entries[0].has_variation_recipe);
}

TEST_F(LibraryJobTest, SavingStopsAt4096Files) {
  std::filesystem::create_directory(trash());
  // Unreadable files and files in the trash count towards the limit. These 4094 and the valid
  // preset make 4095, so one more save fits and the next is refused.
  for (int i = 0; i < 4094; ++i) {
    test::write_file(trash() / ("t" + std::to_string(i) + ".kzpreset"), "invalid");
  }
  put(library_ / "valid.kzpreset", "Valid");
  const LibraryChanged saved = must_change(save_of("Last"));
  // The 4094 invalid files are reported as problems, and the valid preset and the new one as
  // entries: 4094 + 2 = 4096.
  EXPECT_EQ(saved.scan.entries.size() + saved.scan.problems.size(), 4096u);
  EXPECT_EQ(text_of(run(save_of("Too many"))), kLibraryFull);
  // The lock, the trash and the two presets.
  EXPECT_EQ(test::folder_names(library_).size(), 4u);
}

TEST_F(LibraryJobTest, EditingMetadataRewritesTheSamePreset) {
  const std::string bytes = put(library_ / "a.kzpreset", "Before");
  const PresetIdentity identity{"a.kzpreset", false};
  const LibraryChanged edited = must_change(EditPresetMetadata{
      identity, test::digest_of(bytes), sound::Metadata{"After", "Text", {"tag"}, true}});
  EXPECT_EQ(edited.message, "Preset metadata saved");
  // An edit keeps the preset's name, so no new identity is returned.
  EXPECT_FALSE(edited.identity.has_value());
  const LibraryEntry& entry = entry_named(edited.scan, identity);
  EXPECT_EQ(entry.metadata, (sound::Metadata{"After", "Text", {"tag"}, true}));
  // The scan describes the rewritten file, so its digest can be used for a further edit without
  // another refresh.
  EXPECT_EQ(entry.digest, test::digest_of(test::read_file(library_ / "a.kzpreset")));

  // Invalid metadata: refused, the file untouched.
  const std::string current = test::read_file(library_ / "a.kzpreset");
  // The digest is current, so only the empty title can cause this refusal.
  EXPECT_TRUE(std::holds_alternative<Failed>(
      run(EditPresetMetadata{identity, entry.digest, sound::Metadata{"", "", {}, false}}).outcome));
  EXPECT_EQ(test::read_file(library_ / "a.kzpreset"), current);
}

TEST_F(LibraryJobTest, TrashEntriesAreNotEditedAndTheDiskIsNotTouched) {
  // With the folder gone, an edit of a library preset would report the missing folder. Getting the
  // restore text instead shows that `in_trash` is checked before the disk is looked at.
  std::filesystem::remove_all(library_);
  EXPECT_EQ(text_of(run(EditPresetMetadata{{"a.kzpreset", true}, {}, {"T", "", {}, false}})),
            kRestoreBeforeEditing);
  EXPECT_FALSE(std::filesystem::exists(library_));
}

TEST_F(LibraryJobTest, TrashAndRestoreGiveNewNames) {
  const std::string bytes = put(library_ / "a.kzpreset", "Moved");
  // `in_trash` in the identity decides the direction: false moves the preset to the trash, true
  // brings it back.
  const LibraryChanged trashed =
      must_change(MovePreset{{"a.kzpreset", false}, test::digest_of(bytes)});
  EXPECT_EQ(trashed.message, "Preset moved to trash");
  ASSERT_TRUE(trashed.identity && trashed.identity->in_trash);
  EXPECT_TRUE(test::is_new_preset_name(trashed.identity->name));
  EXPECT_FALSE(std::filesystem::exists(library_ / "a.kzpreset"));
  EXPECT_EQ(test::read_file(trash() / trashed.identity->name), bytes);
  ASSERT_EQ(trashed.scan.entries.size(), 1u);
  EXPECT_EQ(trashed.scan.entries[0].identity, *trashed.identity);

  // A move leaves the bytes alone, so the digest taken before the first move still matches.
  const LibraryChanged restored =
      must_change(MovePreset{*trashed.identity, test::digest_of(bytes)});
  EXPECT_EQ(restored.message, "Preset restored from trash");
  ASSERT_TRUE(restored.identity && !restored.identity->in_trash);
  // The old name is not reused on the way back, so callers must go on with the returned identity.
  EXPECT_NE(restored.identity->name, trashed.identity->name);
  EXPECT_TRUE(test::is_new_preset_name(restored.identity->name));
  EXPECT_EQ(test::read_file(library_ / restored.identity->name), bytes);
  // The trash folder itself stays; listing a folder that does not exist would throw.
  EXPECT_TRUE(test::folder_names(trash()).empty());
}

TEST_F(LibraryJobTest, ExportCopiesBytesAndImportReencodes) {
  // A valid preset laid out differently from what the encoder writes.
  const std::string pretty = test::tiny_preset_bytes("Portable");
  std::string spaced;
  // Two spaces after every newline change the bytes, and so the digest, but not what the preset
  // decodes to.
  for (char c : pretty) {
    spaced += c;
    if (c == '\n') spaced += "  ";
  }
  test::write_file(library_ / "a.kzpreset", spaced);
  const auto destination = root_ / "exported.kzpreset";
  // The digest covers the file's bytes as they are, so it is taken from `spaced` and not from
  // `pretty`.
  EXPECT_EQ(text_of(run(ExportPreset{{"a.kzpreset", false}, test::digest_of(spaced), destination})),
            "done");
  EXPECT_EQ(test::read_file(destination), spaced);

  const LibraryChanged imported = must_change(ImportPortablePreset{destination});
  EXPECT_EQ(imported.message, "Portable preset imported");
  ASSERT_TRUE(imported.identity.has_value());
  // Import decodes the file and encodes it again, so the extra spaces are gone and the encoder's
  // own layout is back.
  EXPECT_EQ(test::read_file(library_ / imported.identity->name), pretty);

  test::write_file(root_ / "broken.kzpreset", "{}");
  EXPECT_TRUE(
      std::holds_alternative<Failed>(run(ImportPortablePreset{root_ / "broken.kzpreset"}).outcome));
  // `root_` is a folder, which is refused before any decoding.
  EXPECT_EQ(text_of(run(ImportPortablePreset{root_})), kNotRegularPreset);
}

TEST_F(LibraryJobTest, ApplyPreviewAndRestoreLoadTheComparedPreset) {
  const std::string bytes = put(library_ / "a.kzpreset", "Sound");
  const PresetIdentity identity{"a.kzpreset", false};
  const auto digest = test::digest_of(bytes);

  LibraryJobResult applied = run(ApplyLibrarySound{identity, digest, transaction()});
  ASSERT_TRUE(std::holds_alternative<SoundPrepared>(applied.outcome)) << text_of(applied);
  const auto& prepared = std::get<SoundPrepared>(applied.outcome).sound;
  ASSERT_TRUE(std::holds_alternative<sound::FreshRenumbering>(prepared));
  // The transaction's label is carried through to the prepared result.
  EXPECT_EQ(std::get<sound::FreshRenumbering>(prepared).result.label, "Apply library sound");

  // The tiny preset was written without a variation recipe, so there is nothing to restore.
  EXPECT_EQ(text_of(run(RestoreVariation{identity, digest, transaction()})), kNoVariationRecipe);
  EXPECT_EQ(text_of(run(RenderPresetPreview{identity, digest, root_ / "p.wav", 44100})),
            kPreviewUnavailable);

  std::vector<std::uint32_t> rates;
  // Stands in for the real renderer: it records the rate, checks that the decoded sound is the
  // fixture's, and writes four bytes that can be recognised in the output.
  const LibraryJobServices services{[&](const sound::SealedSoundDocument& document,
                                        std::uint32_t sample_rate,
                                        const std::filesystem::path& output) {
    rates.push_back(sample_rate);
    EXPECT_EQ(document.identity(), test::tiny_sound().identity());
    return replace_file_atomically(output, "RIFF");
  }};
  EXPECT_EQ(text_of(run(RenderPresetPreview{identity, digest, root_ / "p.wav", 44100}, services)),
            "done");
  // One element means that the service was called once, with the rate from the request.
  EXPECT_EQ(rates, (std::vector<std::uint32_t>{44100}));
  EXPECT_EQ(test::read_file(root_ / "p.wav"), "RIFF");
}

TEST_F(LibraryJobTest, RestoringAVariationRecipe) {
  using namespace sound::variation_test;
  const sound::SoundEditSession session = warm_poly_session();
  auto batch = must(sound::generate_variation_candidate_batch(
      sound::begin_sound_edit_transaction(session, "Vary"),
      std::make_shared<const sound::VariationRequest>(
          request_of({target_of(4, K::Cutoff, 300.0f, 6000.0f)}, 0.6f, 4, 99))));
  // Candidate 1 of the batch becomes the preset, stored together with the recipe that produced it.
  const sound::VariationSelection selection = must(sound::select_variation_candidate(batch, 1));
  const sound::SoundPreset preset =
      must(sound::assemble_recipe_preset(sound::Metadata{"Varied", "", {}, false}, selection));
  const std::string bytes = must(sound::encode_sound_preset(preset, preset.sound));
  test::write_file(library_ / "v.kzpreset", bytes);
  const LibraryScan scan = must_scan();
  ASSERT_EQ(scan.entries.size(), 1u);
  EXPECT_TRUE(scan.entries[0].has_variation_recipe);

  // The transaction begins on the session the variation was generated from. The result is then a
  // bound restore, unlike the fresh renumbering that applying a plain preset gives.
  LibraryJobResult restored =
      run(RestoreVariation{{"v.kzpreset", false},
                           test::digest_of(bytes),
                           sound::begin_sound_edit_transaction(session, "Restore")});
  ASSERT_TRUE(std::holds_alternative<SoundPrepared>(restored.outcome)) << text_of(restored);
  EXPECT_TRUE(std::holds_alternative<sound::BoundRecipeRestore>(
      std::get<SoundPrepared>(restored.outcome).sound));
}

// After the scan another program rewrote the preset: every operation that
// works on it refuses and writes nothing; save, import and refresh go on.
TEST_F(LibraryJobTest, APresetChangedAfterTheScanIsNotTouched) {
  const std::string seen = put(library_ / "a.kzpreset", "Seen");
  const auto digest = test::digest_of(seen);
  // The second write replaces the same file, so `digest` now describes bytes that are no longer
  // there.
  const std::string changed_bytes = put(library_ / "a.kzpreset", "Changed elsewhere");
  // Created up front so that the loop can list it and show that nothing was moved in.
  std::filesystem::create_directory(trash());
  const PresetIdentity identity{"a.kzpreset", false};
  const auto output = root_ / "out";
  // With a working renderer supplied, the preview job cannot fail merely because previews are
  // unavailable; the changed preset must be what stops it.
  const LibraryJobServices services{
      [](const sound::SealedSoundDocument&, std::uint32_t, const std::filesystem::path& path) {
        return replace_file_atomically(path, "RIFF");
      }};
  std::vector<LibraryOperation> refused;
  refused.emplace_back(EditPresetMetadata{identity, digest, {"New", "", {}, false}});
  refused.emplace_back(ApplyLibrarySound{identity, digest, transaction()});
  refused.emplace_back(RenderPresetPreview{identity, digest, output, 48000});
  refused.emplace_back(RestoreVariation{identity, digest, transaction()});
  refused.emplace_back(ExportPreset{identity, digest, output});
  refused.emplace_back(MovePreset{identity, digest});
  for (LibraryOperation& operation : refused) {
    // The variant's index tells which operation failed when an expectation in the loop does not
    // hold.
    const std::size_t kind = operation.index();
    EXPECT_EQ(text_of(run(std::move(operation), services)), kPresetChanged) << kind;
    EXPECT_EQ(test::read_file(library_ / "a.kzpreset"), changed_bytes) << kind;
    EXPECT_TRUE(test::folder_names(trash()).empty()) << kind;
    EXPECT_FALSE(std::filesystem::exists(output)) << kind;
    // Jobs may leave the lock file behind, but no temporary file and no new preset.
    EXPECT_EQ(test::folder_names(library_),
              (std::vector<std::string>{".ostrim-preset-library.lock", ".trash", "a.kzpreset"}))
        << kind;
  }
  const LibraryChanged refreshed = must_change(RefreshLibrary{});
  EXPECT_EQ(refreshed.message, "Library refreshed");
  ASSERT_EQ(refreshed.scan.entries.size(), 1u);
  // The refresh picks up the digest of the rewritten file, which is what a caller needs to work on
  // that preset again.
  EXPECT_EQ(refreshed.scan.entries[0].digest, test::digest_of(changed_bytes));
  EXPECT_TRUE(must_change(save_of("Still saves")).identity.has_value());
}

TEST_F(LibraryJobTest, AMissingFolderFailsEveryOperationButSaveAndRefresh) {
  std::filesystem::remove_all(library_);
  const PresetIdentity identity{"a.kzpreset", false};
  // The digests are left empty and no preview service is given, yet each job must report the
  // missing folder, so that check comes before the others.
  std::vector<LibraryOperation> operations;
  operations.emplace_back(EditPresetMetadata{identity, {}, {"New", "", {}, false}});
  operations.emplace_back(ApplyLibrarySound{identity, {}, transaction()});
  operations.emplace_back(RenderPresetPreview{identity, {}, root_ / "out", 48000});
  operations.emplace_back(RestoreVariation{identity, {}, transaction()});
  operations.emplace_back(ExportPreset{identity, {}, root_ / "out"});
  operations.emplace_back(MovePreset{identity, {}});
  for (LibraryOperation& operation : operations) {
    const std::size_t kind = operation.index();
    EXPECT_EQ(text_of(run(std::move(operation))), kFolderMissing) << kind;
  }
  // The source lies in `root_`, outside the removed library folder.
  test::write_file(root_ / "source.kzpreset", test::tiny_preset_bytes("Imported"));
  // Import saves, and saving creates the folder.
  EXPECT_EQ(text_of(run(ImportPortablePreset{root_ / "source.kzpreset"})),
            "Portable preset imported");
  // The import has just created the folder again, so it must be removed before the refresh is
  // tried.
  std::filesystem::remove_all(library_);
  const LibraryChanged refreshed = must_change(RefreshLibrary{});
  EXPECT_TRUE(refreshed.scan.entries.empty());
  // Refreshing a missing folder gives an empty scan and, unlike saving, does not create the
  // folder.
  EXPECT_FALSE(std::filesystem::exists(library_));
}

}  // namespace
}  // namespace veltrane::library

// Sound and patch files of the editor on a real folder: what reads as which
// form, the limits, and saves that keep the file's form and never damage
// the old file.
#include "engine/files/sound_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "core/sound/preset/sound_preset.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "engine/files/preset_header.hpp"
#include "engine/files/regular_file.hpp"
#include "tests/engine/files/files_fixture.hpp"
#include "tests/support/child_process.hpp"

namespace veltrane::engine {
namespace {

using files_test::read_bytes;
using files_test::write_bytes;
using files_test::fs::path;

// The uneven spacing, the tab and the line break are deliberate. Parsing this text and writing it
// out again would normalise them, so finding it unchanged shows that the recipe was carried as raw
// text.
constexpr const char* kNewerRecipeText = "{\"format\": 9,\n\t\"future\" :[1 ,2],\"candidate\":0}";

// Gives success and failure one printable form, so an assertion can compare the outcome or show
// the error's text.
std::string sound_file_outcome(const tl::expected<LoadedSound, PresetFileError>& loaded) {
  return loaded ? std::string("ok") : fmt_preset_file_error(loaded.error());
}

// Throws on failure because gtest's ASSERT macros need a function that returns void. The test
// framework turns the exception into a failure of the running test.
std::string patch_json_of(const synth::Patch& patch) {
  auto text = synth::encode_patch_json(patch);
  if (!text) throw std::runtime_error(synth::fmt_patch_document_error(text.error()));
  return std::move(*text);
}

std::string preset_text_of(const sound::SoundPreset& preset) {
  // The preset's own sound is passed as the sound to write, so the text describes the preset as it
  // stands.
  auto text = sound::encode_sound_preset(preset, preset.sound);
  if (!text) throw std::runtime_error(sound::fmt_sound_design_error(text.error()));
  return std::move(*text);
}

// Every metadata field has a value that would be missed if lost: a line break in the description,
// two tags and a flag that is set. The recipe is put in afterwards, as raw text.
sound::SoundPreset preset_with_recipe(const synth::Patch& patch) {
  auto preset = sound::new_sound_preset(
      sound::Metadata{"Glass pad", "Two lines\nof text", {"pad", "warm"}, true},
      files_test::sealed_sound(patch, true));
  if (!preset) throw std::runtime_error(sound::fmt_sound_design_error(preset.error()));
  preset->recipe.state = sound::SavedVariationRecipe::Raw{kNewerRecipeText};
  return std::move(*preset);
}

class SoundFileTest : public files_test::FilesFolderTest {};

TEST_F(SoundFileTest, OnlyARegularFileIsReadAndAFifoIsNeverWaitedOn) {
  files_test::fs::create_directories(folder_ / "folder.kzpreset");
  // Made before the other files because it can be impossible here, in which case the test is
  // skipped.
  const std::optional<path> made = make_fifo("pipe.kzpreset");
  if (!made) GTEST_SKIP() << "this system has no FIFOs";
  const path fifo = *made;
  write_bytes(folder_ / "real.kzpatch", patch_json_of(files_test::named_patch("Linked")));
  files_test::fs::create_symlink(folder_ / "real.kzpatch", folder_ / "link.kzpatch");
  files_test::fs::create_symlink(folder_ / "folder.kzpreset", folder_ / "folder-link");

  // The link to the folder is in the list because a link is judged by what it points to. Opening a
  // FIFO for reading normally blocks until a writer comes, and none ever does here, so a reader
  // that waited would hang this loop.
  for (const path& refused : {folder_ / "folder.kzpreset", fifo, folder_ / "folder-link"}) {
    auto loaded = read_preset_file(refused, nullptr);
    ASSERT_FALSE(loaded) << refused;
    ASSERT_TRUE(std::holds_alternative<PresetFileError::Io>(loaded.error().kind));
    EXPECT_EQ(fmt_preset_file_error(loaded.error()), "Choose a regular sound file") << refused;
  }
  // A link to a regular file is followed.
  EXPECT_EQ(sound_file_outcome(read_preset_file(folder_ / "link.kzpatch", nullptr)), "ok");
  auto missing = read_preset_file(folder_ / "absent.kzpreset", nullptr);
  ASSERT_FALSE(missing);
  // A path that leads nowhere is an Io error too, not a kind of its own.
  EXPECT_TRUE(std::holds_alternative<PresetFileError::Io>(missing.error().kind));
}

TEST_F(SoundFileTest, SizeIsJudgedByTheOpenedFileAndByOneByteMore) {
  const path exact = folder_ / "exact.kzpreset";
  const path over = folder_ / "over.kzpreset";
  files_test::make_sparse_file(exact, kSoundFileLimitBytes);
  files_test::make_sparse_file(over, kSoundFileLimitBytes + 1);
  // The limit is inclusive. This goes to the lower reader because its success can be seen
  // directly, while the preset reader goes on to parse the bytes and fails.
  auto bytes = read_regular_file_within_limit(exact, kSoundFileLimitBytes);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), kSoundFileLimitBytes);
  auto refused = read_preset_file(over, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(fmt_preset_file_error(refused.error()), "sound file exceeds its supported size limit");
  // The exact size passes the size check and fails only as text.
  auto exact_sound = read_preset_file(exact, nullptr);
  ASSERT_FALSE(exact_sound);
  EXPECT_TRUE(std::holds_alternative<PresetFileError::Json>(exact_sound.error().kind));

  // A file whose size says 0 but which holds more (as the kernel's own
  // files do) is what growth after the size check looks like: the extra
  // byte read refuses it, and a larger limit reads all of it.
  const path status = "/proc/self/status";
  ASSERT_EQ(files_test::fs::file_size(status), 0u);
  // The reported size of 0 passes any check against 16, so this refusal has to come from the bytes
  // actually read.
  auto grown = read_regular_file_within_limit(status, 16);
  ASSERT_FALSE(grown);
  EXPECT_TRUE(std::holds_alternative<PresetFileError::TooLarge>(grown.error().kind));
  auto whole = read_regular_file_within_limit(status, 1 << 20);
  ASSERT_TRUE(whole);
  EXPECT_GT(whole->size(), 16u);
  // "Name:" opens this text in the kernel's format, so finding it shows that the start was kept,
  // and the size above shows that reading went past the first 16 bytes.
  EXPECT_NE(whole->find("Name:"), std::string::npos);
}

TEST_F(SoundFileTest, TheVersionMemberTellsAPresetFromABarePatch) {
  const synth::Patch patch = files_test::named_patch("Bare");
  const path bare = folder_ / "bare.kzpatch";
  write_bytes(bare, patch_json_of(patch));
  auto loaded_bare = read_preset_file(bare, nullptr);
  ASSERT_TRUE(loaded_bare) << sound_file_outcome(loaded_bare);
  // A bare patch loads as a document with no preset beside it. Callers tell the two forms apart by
  // this field.
  EXPECT_FALSE(loaded_bare->preset);
  EXPECT_FALSE(loaded_bare->document.has_effects());
  EXPECT_EQ(sound::program_patch(*loaded_bare->document.patch()).name, "Bare");

  const sound::SoundPreset preset = preset_with_recipe(patch);
  const path portable = folder_ / "portable.kzpreset";
  write_bytes(portable, preset_text_of(preset));
  // The three entry points differ in what they hand back: read_preset_file gives the sound,
  // open_preset_file adds the path, and read_preset_document gives just the document. The
  // identities must agree with the preset that was written.
  auto opened = open_preset_file(portable, nullptr);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->path, portable);
  ASSERT_TRUE(opened->sound.preset);
  EXPECT_EQ(opened->sound.preset->metadata, preset.metadata);
  EXPECT_TRUE(opened->sound.document.has_effects());
  EXPECT_EQ(opened->sound.document.identity(), preset.sound.identity());
  auto document = read_preset_document(portable);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->identity(), preset.sound.identity());
}

TEST_F(SoundFileTest, EachFormFailsWithItsOwnErrorAndTextThatIsNoJsonFailsFirst) {
  synth::Patch broken = files_test::named_patch("Broken");
  // The patch still encodes, or patch_json_of would throw, but it no longer compiles. That gives a
  // file which is sound JSON and a bad patch.
  broken.output = 7;
  struct Case {
    const char* name;
    std::string bytes;
    // The position of the expected alternative in the error's variant, so reordering those
    // alternatives changes these numbers. In this table 4 is text that is not JSON, 0 a preset
    // that fails its checks and 3 a bare patch that fails to decode or compile.
    std::size_t kind;
  };
  const Case cases[] = {
      {"not JSON at all", "\x89PNG\r\n", 4},
      {"JSON cut short", "{\"version\": 1, \"patch\": ", 4},
      {"a preset that fails its checks", "{\"version\": 99}", 0},
      {"a bare patch that does not decode", "{\"nodes\": 5}", 3},
      {"a bare patch that does not compile", patch_json_of(broken), 3},
  };
  for (const Case& c : cases) {
    // Every case goes under the same .kzpreset name, bare patches included, so the ending of the
    // name cannot be what picks the form.
    write_bytes(folder_ / "sound.kzpreset", c.bytes);
    auto loaded = read_preset_file(folder_ / "sound.kzpreset", nullptr);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().kind.index(), c.kind) << c.name << ": " << sound_file_outcome(loaded);
    if (c.kind == 4) {
      // The probe's own text: no decoder ran.
      EXPECT_EQ(fmt_preset_file_error(loaded.error()), read_preset_header(c.bytes).error().text());
    }
  }
}

TEST_F(SoundFileTest, ABarePatchIsSavedAsPatchJsonUntilItHasEffects) {
  const synth::Patch patch = files_test::named_patch("Plain lead");
  const path original = folder_ / "lead.kzpatch";
  write_bytes(original, patch_json_of(patch));
  auto opened = open_preset_file(original, nullptr);
  ASSERT_TRUE(opened);
  // The preset part moves into the open file, while the document stays in `opened` and is used for
  // the saves below.
  OpenSoundFile file{opened->path, std::move(opened->sound.preset)};

  const path copy = folder_ / "copy.kzpatch";
  // A successful save also updates `file`: it now points at the copy, and still has no preset
  // because a bare patch was written.
  ASSERT_TRUE(save_preset_file(file, copy, opened->sound.document));
  EXPECT_EQ(read_bytes(copy), patch_json_of(patch));
  EXPECT_EQ(file.path, copy);
  EXPECT_FALSE(file.preset);

  // With an effect the same save writes a preset titled with the patch's name.
  const sound::SealedSoundDocument with_effect = files_test::sealed_sound(patch, true);
  ASSERT_TRUE(save_preset_file(file, copy, with_effect));
  ASSERT_TRUE(file.preset);
  // A patch has no metadata apart from its name, so the rest starts empty and the new preset has
  // no recipe.
  EXPECT_EQ(file.preset->metadata, (sound::Metadata{"Plain lead", "", {}, false}));
  EXPECT_FALSE(file.preset->recipe.present());
  auto reread = read_preset_file(copy, nullptr);
  ASSERT_TRUE(reread) << sound_file_outcome(reread);
  ASSERT_TRUE(reread->preset);
  EXPECT_EQ(reread->preset->metadata.title, "Plain lead");
  EXPECT_EQ(reread->document.identity(), with_effect.identity());
  // Once a preset, it stays one even without effects.
  ASSERT_TRUE(save_preset_file(file, copy, opened->sound.document));
  // The header is enough to settle the form. The check is that a version is present, whatever its
  // number.
  auto header = read_preset_header(read_bytes(copy));
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->version);
}

TEST_F(SoundFileTest, APresetKeepsItsMetadataAndRecipeByteForByte) {
  const synth::Patch patch = files_test::named_patch("Recipe");
  const sound::SoundPreset preset = preset_with_recipe(patch);
  const std::string original_text = preset_text_of(preset);
  const path original = folder_ / "recipe.kzpreset";
  write_bytes(original, original_text);
  auto opened = open_preset_file(original, nullptr);
  ASSERT_TRUE(opened);
  OpenSoundFile file{opened->path, std::move(opened->sound.preset)};

  // The same sound saved elsewhere is the same file.
  ASSERT_TRUE(save_preset_file(file, folder_ / "same.kzpreset", opened->sound.document));
  // Comparing the whole text covers title, tags, recipe and sound at once, including the spacing
  // inside the recipe.
  EXPECT_EQ(read_bytes(folder_ / "same.kzpreset"), original_text);

  // Another sound keeps every part but the sound.
  synth::Patch changed = patch;
  // Gives a sound that differs from the saved one. It is also sealed without effects, and the file
  // must remain a preset all the same.
  changed.voice.gain = 0.5f;
  ASSERT_TRUE(save_preset_file(file, original, files_test::sealed_sound(changed, false)));
  const std::string saved = read_bytes(original);
  // The wire form gives the recipe back as text, which can be compared directly with what was put
  // in.
  auto before = sound::decode_sound_preset_wire(original_text);
  auto after = sound::decode_sound_preset_wire(saved);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->metadata, before->metadata);
  ASSERT_TRUE(after->recipe);
  EXPECT_EQ(*after->recipe, kNewerRecipeText);
  // Guards against a save that did nothing: the checks above would pass on an untouched file as
  // well.
  EXPECT_NE(after->patch, before->patch);
}

TEST_F(SoundFileTest, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  if (!test::child_processes_supported()) GTEST_SKIP() << "this system cannot fork a test process";
  const synth::Patch patch = files_test::named_patch("Kept");
  const path target = folder_ / "kept.kzpreset";
  const std::string old_text = "the previous file";
  write_bytes(target, old_text);
  const sound::SealedSoundDocument document = files_test::sealed_sound(patch, true);
  // A file size limit binds root too: the write of the new file fails.
  const test::ChildOutcome outcome = test::run_in_child([&]() -> std::string {
    // The encoded preset is longer than 64 bytes, so the write cannot complete.
    if (!test::cap_file_size(64, test::PastTheCap::FailsAsOnAFullDisk)) return "setrlimit failed";
    OpenSoundFile file;
    auto saved = save_preset_file(file, target, document);
    if (saved) return "saved";
    if (!std::holds_alternative<PresetFileError::Io>(saved.error().kind)) return "not Io";
    // A refused save must not touch the open file either: it started with no path and no preset
    // and has to end that way.
    return file.path || file.preset ? "file changed" : "refused";
  });
  // Shows that the child ran to its end and was not stopped by the signal.
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.report, "refused");
  EXPECT_EQ(read_bytes(target), old_text);
  EXPECT_EQ(files_test::folder_entries(folder_), std::set<std::string>{"kept.kzpreset"});

  // A folder that does not exist fails before anything is created.
  OpenSoundFile file{target, std::nullopt};
  auto missing = save_preset_file(file, folder_ / "absent" / "x.kzpreset", document);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(std::holds_alternative<PresetFileError::Io>(missing.error().kind));
  EXPECT_EQ(file.path, target);
  EXPECT_FALSE(file.preset);
}

// A save killed part way (here by the file-size signal, whose default ends
// the process mid-write) leaves the old file and no temporary file beside it
// wherever the file system makes unnamed files.
TEST_F(SoundFileTest, ASaveKilledMidWriteLeavesNoTemporaryFile) {
  if (!test::child_processes_supported()) GTEST_SKIP() << "this system cannot fork a test process";
  // A process that is killed gets no chance to clean up, so a temporary file with a name would
  // stay in the folder. An unnamed one disappears with the process, and the test depends on that.
  if (!test::unnamed_files_supported(folder_)) {
    GTEST_SKIP() << "the file system of " << folder_ << " makes no unnamed files";
  }
  const path target = folder_ / "kept.kzpreset";
  write_bytes(target, "the previous file");
  const sound::SealedSoundDocument document =
      files_test::sealed_sound(files_test::named_patch("Killed"), true);
  const test::ChildOutcome outcome = test::run_in_child([&]() -> std::string {
    if (!test::cap_file_size(64, test::PastTheCap::EndsTheChild)) return "setrlimit failed";
    OpenSoundFile file;
    return save_preset_file(file, target, document) ? "saved" : "refused";
  });
  // Ending by this signal proves that the child died while writing. Had it lived, its report would
  // say whether the save went through.
  EXPECT_EQ(outcome.signal, test::file_size_signal()) << outcome.report;
  EXPECT_EQ(read_bytes(target), "the previous file");
  EXPECT_EQ(files_test::folder_entries(folder_), std::set<std::string>{"kept.kzpreset"});
}

TEST_F(SoundFileTest, APatchFileMustDecodeAndCompile) {
  const synth::Patch patch = files_test::named_patch("Harness");
  write_bytes(folder_ / "good.kzpatch", patch_json_of(patch));
  auto read = read_patch_file(folder_ / "good.kzpatch");
  ASSERT_TRUE(read);
  // Compares the whole patch, so a field lost on the way through the file would show.
  EXPECT_EQ(*read, patch);

  synth::Patch broken = patch;
  broken.output = 7;
  // The first text is valid JSON of the wrong shape, the second decodes and then fails to compile.
  // Both have to come back as the same kind of error.
  const std::pair<const char*, std::string> refused[] = {
      {"does not decode", "[]"},
      {"does not compile", patch_json_of(broken)},
  };
  for (const auto& [name, bytes] : refused) {
    write_bytes(folder_ / "bad.kzpatch", bytes);
    auto failed = read_patch_file(folder_ / "bad.kzpatch");
    ASSERT_FALSE(failed) << name;
    EXPECT_TRUE(std::holds_alternative<PresetFileError::PatchDocument>(failed.error().kind))
        << name;
  }
  // Patch files have a limit of their own. The contents are no patch either, so getting TooLarge
  // shows that the size is judged before the text is decoded.
  files_test::make_sparse_file(folder_ / "big.kzpatch", kPatchFileLimitBytes + 1);
  auto big = read_patch_file(folder_ / "big.kzpatch");
  ASSERT_FALSE(big);
  EXPECT_TRUE(std::holds_alternative<PresetFileError::TooLarge>(big.error().kind));
}

}  // namespace
}  // namespace veltrane::engine

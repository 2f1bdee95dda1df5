// Text sources imported into a sound: the reading rules of every text
// source, spectra from spectral import JSON, and tunings from Scala files and
// tuning JSON, each ending as one edit of the sound's transaction.
#include "engine/files/source_import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/synth/compile/rebind/program_rebind.hpp"
#include "engine/files/spectral_import_json.hpp"
#include "tests/engine/files/files_fixture.hpp"

namespace veltrane::engine {
namespace {

using files_test::write_bytes;
using files_test::fs::path;

// Scala scale text: a comment line, the description that becomes the scale's name, the number of
// pitches, then the pitches. A pitch with a period is in cents and 2/1 is a ratio. The last one is
// the interval at which the scale repeats, here an octave.
constexpr const char* kTwelveToneScale =
    "! twelve.scl\n12 equal\n12\n100.\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n1000.\n"
    "1100.\n2/1\n";
// Keys 10..100, middle key 62, key 62 at 300 Hz, a 12-entry linear pattern.
constexpr const char* kShiftedMap =
    "12\n10\n100\n62\n62\n300.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";

// The scale here has one 100-cent interval and a name of its own, so a test can tell a kept scale
// ("one step", 1 interval) from an imported one ("12 equal", 12 intervals).
synth::TuningSpec scale_tuning_with(const synth::KeyboardMapping& mapping) {
  synth::Scale scale{"one step", {synth::Interval{synth::Interval::Cents{100.0}}}};
  return synth::TuningSpec{synth::TuningSpec::Scale{scale, mapping}};
}

class SourceImportTest : public files_test::FilesFolderTest {
 protected:
  // The label given here comes back on the finished edit, where imported() checks it, so the two
  // texts must stay the same.
  sound::SoundEditTransaction transaction_for(const synth::Patch& patch) const {
    const sound::SoundEditSession session =
        sound::open_sound_edit_session(files_test::sealed_sound(patch, false), 0, 0);
    return sound::begin_sound_edit_transaction(session, "Import source");
  }

  // The import's outcome: the imported sound's patch, or the failure text.
  tl::expected<synth::Patch, std::string> imported(const synth::Patch& patch, const path& file,
                                                   SourceImportRequest request) const {
    auto result = run_source_import_job(transaction_for(patch), file, request);
    if (!result) return tl::unexpected(std::move(result.error()));
    EXPECT_EQ(result->label, "Import source");
    // An edit without a document changed nothing. It is turned into an error so that a test
    // expecting an import fails with a readable text instead of reading an absent document.
    if (!result->document) return tl::unexpected(std::string("document unchanged"));
    return sound::program_patch(*result->document->patch());
  }

  // Tests reuse names such as bad.json within a loop, so after each call the file must hold only
  // the text of that call.
  path source(const std::string& name, std::string_view text) const {
    const path file = folder_ / name;
    write_bytes(file, text);
    return file;
  }

  // Starts without a scale and without a spectral bank. The keyboard map refusal and the count of
  // one bank after the first spectral import both rest on that.
  const synth::Patch equal_tempered_ = files_test::named_patch("Source import");
};

TEST_F(SourceImportTest, TextSourcesAreRegularFilesOfAtMostOneMebibyte) {
  // The limit is inclusive: 1048576 bytes are read and 1048577 are refused. Spaces are enough,
  // because reading does not look at the content as a scale.
  const path exact = source("exact.scl", std::string(kSourceFileLimitBytes, ' '));
  const path over = source("over.scl", std::string(kSourceFileLimitBytes + 1, ' '));
  // A folder with the ending of a scale shows that the kind of file decides, not its name.
  files_test::fs::create_directories(folder_ / "folder.scl");
  auto read = read_source_file(exact);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), kSourceFileLimitBytes);
  struct Case {
    path file;
    std::string text;
  };
  std::vector<Case> cases = {
      {over, "Source exceeds 1048576 encoded bytes"},
      {folder_ / "folder.scl", "Source must be a regular file"},
  };
  // Where the system has FIFOs, one is refused without being waited on.
  if (const auto fifo = make_fifo("pipe.scl"))
    cases.push_back({*fifo, "Source must be a regular file"});
  // KeyboardMapping is left out of the requests below: on a sound without a scale it is refused
  // before its file is read, so it would never reach these texts.
  for (const Case& c : cases) {
    EXPECT_EQ(read_source_file(c.file).error(), c.text) << c.file;
    // Every text source of an import is held to the same reading.
    const SourceImportRequest requests[] = {{SourceImportRequest::Spectrum{}},
                                            {SourceImportRequest::ScalaScale{}},
                                            {SourceImportRequest::TuningJson{}},
                                            {SourceImportRequest::ScalaScaleWithMapping{c.file}}};
    for (const SourceImportRequest& request : requests) {
      // Index 4 is the scale with a mapping. There the refused file is the mapping, so the scale
      // beside it must be valid for the error to come from the mapping. The number follows the
      // order of the alternatives in the request's variant and must change with it.
      const path chosen =
          request.kind.index() == 4 ? source("twelve.scl", kTwelveToneScale) : c.file;
      EXPECT_EQ(imported(equal_tempered_, chosen, request).error(), c.text)
          << c.file << " request " << request.kind.index();
    }
  }
  // Only the presence of a text is checked here, not its wording.
  EXPECT_FALSE(read_source_file(folder_ / "absent.scl").error().empty());
}

TEST_F(SourceImportTest, ALoneScaleGetsTheDefaultMappingOrKeepsTheSoundsOwn) {
  const path scale = source("twelve.scl", kTwelveToneScale);
  auto into_equal = imported(equal_tempered_, scale, {SourceImportRequest::ScalaScale{}});
  ASSERT_TRUE(into_equal) << into_equal.error();
  const auto* tuned = std::get_if<synth::TuningSpec::Scale>(&into_equal->tuning.payload);
  ASSERT_NE(tuned, nullptr);
  EXPECT_EQ(tuned->scale.intervals.size(), 12u);
  EXPECT_EQ(tuned->mapping, synth::default_keyboard_mapping());
  // Twelve equal steps under the default mapping must give ordinary tuning: key 69 at exactly 440
  // Hz, and key 60 nine semitones lower, 440 * 2^(-9/12), about 261.63 Hz. The two end keys show
  // that the mapping reaches over the whole range 0..127.
  auto table = synth::prepare_tuning_table(into_equal->tuning);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->key_hz[69], 440.0);
  EXPECT_NEAR(table->key_hz[60], 440.0 * std::exp2(-9.0 / 12.0), 1e-9);
  EXPECT_NE(table->key_hz[0], 0.0);
  EXPECT_NE(table->key_hz[127], 0.0);

  // Two fields differ from the default mapping, so an import that put the default back would fail
  // the last comparison.
  synth::KeyboardMapping own = synth::default_keyboard_mapping();
  own.reference_hz = 432.0;
  own.first_key = 20;
  synth::Patch scaled = equal_tempered_;
  scaled.tuning = scale_tuning_with(own);
  auto kept = imported(scaled, scale, {SourceImportRequest::ScalaScale{}});
  ASSERT_TRUE(kept) << kept.error();
  const auto* replaced = std::get_if<synth::TuningSpec::Scale>(&kept->tuning.payload);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->scale.name, "12 equal");
  EXPECT_EQ(replaced->mapping, own);
}

TEST_F(SourceImportTest, AKeyboardMapNeedsAScaleAndJoinsIt) {
  const path map = source("shifted.kbm", kShiftedMap);
  // Refused before the file is read: even a missing file gives this text.
  for (const path& file : {map, folder_ / "absent.kbm"}) {
    EXPECT_EQ(imported(equal_tempered_, file, {SourceImportRequest::KeyboardMapping{}}).error(),
              "Import a scale before its keyboard mapping");
  }

  // With a scale present the same map is accepted. It replaces the mapping alone: the scale keeps
  // its name "one step", while first key 10 and 300 Hz come from the map's text.
  synth::Patch scaled = equal_tempered_;
  scaled.tuning = scale_tuning_with(synth::default_keyboard_mapping());
  auto mapped = imported(scaled, map, {SourceImportRequest::KeyboardMapping{}});
  ASSERT_TRUE(mapped) << mapped.error();
  const auto& joined = std::get<synth::TuningSpec::Scale>(mapped->tuning.payload);
  EXPECT_EQ(joined.scale.name, "one step");
  EXPECT_EQ(joined.mapping.first_key, 10);
  EXPECT_EQ(joined.mapping.reference_hz, 300.0);
  EXPECT_EQ(joined.mapping.degrees.size(), 12u);

  // The pair brings its own scale, so it works on the sound that refused the map alone.
  auto pair = imported(equal_tempered_, source("twelve.scl", kTwelveToneScale),
                       {SourceImportRequest::ScalaScaleWithMapping{map}});
  ASSERT_TRUE(pair) << pair.error();
  const auto& both = std::get<synth::TuningSpec::Scale>(pair->tuning.payload);
  EXPECT_EQ(both.scale.intervals.size(), 12u);
  EXPECT_EQ(both.mapping.middle_key, 62);

  // A pair that cannot tune every key is refused with the join's text.
  const path wide = source("wide.scl", "wide\n1\n12000.\n");
  EXPECT_EQ(
      imported(equal_tempered_, wide, {SourceImportRequest::ScalaScaleWithMapping{map}}).error(),
      "mapped key 10 frequency outside supported Hz range");
  EXPECT_EQ(imported(equal_tempered_, wide,
                     {SourceImportRequest::ScalaScaleWithMapping{folder_ / "absent.kbm"}})
                .error()
                .empty(),
            false);
}

TEST_F(SourceImportTest, TuningJsonIsOneTuningWithOnlyWhiteSpaceAfterIt) {
  const std::string equal = R"({"type": "equal_temperament"})";
  // The sound starts with a scale, so that the return to equal temperament is a visible change.
  synth::Patch scaled = equal_tempered_;
  scaled.tuning = scale_tuning_with(synth::default_keyboard_mapping());
  auto reset =
      imported(scaled, source("equal.json", equal + " \n\t"), {SourceImportRequest::TuningJson{}});
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_TRUE(reset->tuning.is_equal_temperament());

  // The equal temperament text is 29 characters long. After one space the second object opens at
  // column 31, the position in the error. An empty expected text means that only the refusal
  // itself is checked.
  const std::pair<std::string, std::string> refused[] = {
      {equal + " {}", "trailing characters at line 1 column 31"},
      {R"({"type": "meantone"})", ""},
  };
  for (const auto& [text, expected] : refused) {
    auto failed = imported(scaled, source("bad.json", text), {SourceImportRequest::TuningJson{}});
    ASSERT_FALSE(failed) << text;
    if (!expected.empty()) {
      EXPECT_EQ(failed.error(), expected);
    }
  }
}

TEST_F(SourceImportTest, SpectralJsonAddsOrReplacesASpectralBank) {
  const path one = source("one.json", R"([[{"ratio": 1, "level": 1, "phase": 0}]])");
  // The request's first value chooses between adding (false) and replacing (true), the second is
  // the bank's id. In the JSON the outer list holds frames and each inner list the partials of one
  // frame.
  auto added = imported(equal_tempered_, one, {SourceImportRequest::Spectrum{false, 7}});
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(added->spectra.size(), 1u);
  EXPECT_EQ(added->spectra[0], (synth::SpectrumSpec{7, {{synth::SpectralPartial{1, 1, 0}}}}));

  // The second partial lists its members in another order, which must not matter: it reads as
  // ratio 2.5, level -1, phase 0. The second frame also uses level 4, the highest that the bank
  // rules are shown to accept.
  const path two = source(
      "two.json",
      R"([[{"ratio": 1, "level": 0.5, "phase": 0.25}, {"phase": 0, "level": -1, "ratio": 2.5}],)"
      R"( [{"ratio": 1, "level": 0, "phase": -1}, {"ratio": 3, "level": 4, "phase": 1}]])");
  // Works on the patch from the first import, because bank 7 must exist to be replaced. The count
  // stays at one.
  auto replaced = imported(*added, two, {SourceImportRequest::Spectrum{true, 7}});
  ASSERT_TRUE(replaced) << replaced.error();
  ASSERT_EQ(replaced->spectra.size(), 1u);
  EXPECT_EQ(replaced->spectra[0].frames[0][1], (synth::SpectralPartial{2.5f, -1, 0}));
  EXPECT_EQ(replaced->spectra[0].frames[1][1], (synth::SpectralPartial{3, 4, 1}));

  // The bank rules judge the frames as they are applied; a missing bank is
  // the edit's own refusal.
  struct Case {
    const char* name;
    const char* text;
    bool replace;
    std::string expected;
  };
  // In the last case column 45 is the closing quote of "gain": the reader refuses the member at
  // its name, before its value.
  const Case cases[] = {
      {"frames of unequal length",
       R"([[{"ratio": 1, "level": 1, "phase": 0}], [{"ratio": 1, "level": 1, "phase": 0},)"
       R"({"ratio": 2, "level": 1, "phase": 0}]])",
       false, "invalid spectral frame shape"},
      {"no frame", "[]", false, "invalid spectral frame shape"},
      {"a level beyond 4", R"([[{"ratio": 1, "level": 5, "phase": 0}]])", false,
       "invalid spectral level at frame 0, partial 0"},
      {"an unknown bank", R"([[{"ratio": 1, "level": 1, "phase": 0}]])", true,
       "sound design: unknown spectral bank"},
      {"an unknown member", R"([[{"ratio": 1, "level": 1, "phase": 0, "gain": 2}]])", false,
       "unknown field `gain`, expected one of `ratio`, `level`, `phase` at line 1 column 45"},
  };
  for (const Case& c : cases) {
    // Each case starts again from the sound without banks, so the one case that replaces finds no
    // bank 9.
    auto failed = imported(equal_tempered_, source("bad.json", c.text),
                           {SourceImportRequest::Spectrum{c.replace, 9}});
    ASSERT_FALSE(failed) << c.name;
    EXPECT_NE(failed.error().find(c.expected), std::string::npos)
        << c.name << ": " << failed.error();
  }
}

}  // namespace
}  // namespace veltrane::engine

// Source and tuning imports from the two import kinds to the committed
// sound: the dialogs answered by the test with files it writes, the import
// job on a real lane thread, and the poll that commits or reports it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/program_state/app_actions.hpp"
#include "app/program_state/authoring.hpp"
#include "app/program_state/authoring_poll.hpp"
#include "app/program_state/sources/source_import_actions.hpp"
#include "app/state/app_action.hpp"
#include "core/synth/tuning/tuning.hpp"
#include "core/synth/tuning/tuning_json.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "tests/app_actions/actions_fixture.hpp"

namespace veltrane::app {
namespace {

using actions_test::make_harness_state;
using actions_test::wait_for_authoring_result;
using Tag = SourceImportPayload::Tag;
namespace fs = std::filesystem;

// Everything one import needs. A test writes files, queues them as answers, applies an action and
// calls finish. Cases build a rig each, so neither the sound nor the folder carries over.
struct ImportRig {
  std::unique_ptr<actions_test::HarnessState> h = make_harness_state();
  fs::path folder;
  // The dialog's answers in order: a path, or none for a cancel.
  std::deque<std::optional<fs::path>> answers;
  // Every request is recorded, also those answered with a cancel, so its size is the number of
  // dialogs shown.
  std::vector<desktop::OpenDialogRequest> asked;
  ui::Context context;

  ImportRig() {
    // The address in the name keeps rigs that live at the same time in one process apart.
    folder = fs::temp_directory_path() /
             ("veltrane-import-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(folder);
    // The callback holds this, so a rig has to stay where it was constructed.
    state().open_dialog = [this](const desktop::OpenDialogRequest& request) {
      asked.push_back(request);
      std::optional<fs::path> answer;
      // With the queue empty the answer stays unset, which the program sees as a cancel. An
      // unexpected extra dialog therefore shows in asked and does not crash.
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
      return desktop::OpenDialogAnswer{answer};
    };
  }
  ~ImportRig() {
    // The overload with an error code reports failure without throwing a filesystem error; an
    // exception leaving a destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  AppState& state() { return h->app(); }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  void apply(AppAction action) { apply_app_action(state(), action, context); }
  // Waits for the running job and lets the poll take its result.
  void finish() {
    // The job runs on another thread, but the sound changes only when the poll takes the result.
    // Waiting first makes sure that the poll finds one.
    wait_for_authoring_result(state());
    poll_authoring_job_result(state());
  }
  // Returns a copy of the current patch, so it must be called again after finish to see what was
  // imported.
  synth::Patch patch() { return sound::program_patch(*state().sound->current.patch()); }
};

// For kinds that need nothing but the tag. Wavetable and sample tests fill in the bank, frame
// size, channel or root frequency themselves.
AppAction import(Tag tag) {
  SourceImportPayload payload;
  payload.tag = tag;
  return make_app_action<AppActionKind::ImportSourceFile>(std::move(payload));
}

// A mono 16-bit WAV of `frames` samples of a slow ramp at 48 kHz.
std::string mono_wav(std::uint32_t frames) {
  std::string bytes;
  const auto u32 = [&](std::uint32_t v) {
    // Writes the low byte first, as RIFF requires, whatever the byte order of the machine: 48000
    // is 0xBB80 and becomes 80 BB 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto u16 = [&](std::uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xff));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  bytes.append("RIFF");
  // The RIFF size leaves out its own 8-byte header: 4 bytes "WAVE", 24 for the fmt chunk and 8 for
  // the data header make 36. With 24000 frames it is 48036, in a file of 48044 bytes.
  u32(36 + frames * 2);
  bytes.append("WAVEfmt ");
  u32(16);
  // PCM format, then one channel. The byte rate and block size below follow from 2 bytes per frame
  // and must change together with the channel count or sample width.
  u16(1);
  u16(1);
  u32(48000);
  u32(48000 * 2);
  u16(2);
  u16(16);
  bytes.append("data");
  u32(frames * 2);
  // The ramp restarts every 256 samples and peaks at 255 * 64 = 16320, so no value reaches the
  // sign bit of a 16-bit sample.
  for (std::uint32_t i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>((i % 256) * 64));
  return bytes;
}

// After the description and the count come 18 steps in cents, written with a period, and the
// closing 3/1 as a ratio. That makes 19 intervals, each 1901.955 / 19, about 100.1029 cents.
constexpr const char* kNineteenOfThree =
    "! nineteen.scl\n19 divisions of 3/1\n19\n!\n"
    "100.1029\n200.2058\n300.3087\n400.4116\n500.5145\n600.6174\n700.7203\n800.8232\n"
    "900.9261\n1001.029\n1101.1319\n1201.2348\n1301.3377\n1401.4406\n1501.5435\n1601.6464\n"
    "1701.7493\n1801.8522\n3/1\n";
// In order: map size 0, keys 0 to 127, middle key 60, reference key 69, its frequency and the
// formal octave 19. The odd frequency cannot be mistaken for the 440 Hz of the default mapping.
constexpr const char* kMapping =
    "! map.kbm\n0\n0\n127\n60\n69\n432.123456789\n19\n! no entries: linear\n";

TEST(SourceImport, ScalaPairImportsBothFilesUnderOneEdit) {
  ImportRig rig;
  // The order matters, as the scale's dialog is answered first and the mapping's second.
  rig.answers = {rig.write("nineteen.scl", kNineteenOfThree), rig.write("map.kbm", kMapping)};
  rig.apply(app_action(AppActionKind::ImportScalaTuning));
  ASSERT_EQ(rig.asked.size(), 2u);
  EXPECT_EQ(rig.asked[0].title, "Select Scala scale");
  EXPECT_EQ(rig.asked[0].filters.front().extensions, std::vector<std::string>{"scl"});
  EXPECT_EQ(rig.asked[1].title, "Select keyboard mapping for this scale");
  EXPECT_EQ(rig.asked[1].filters.front().extensions, std::vector<std::string>{"kbm"});
  EXPECT_EQ(rig.state().status_message, kPreparingSourceText);
  // Read after the action and before finish. The rise by exactly one afterwards shows that scale
  // and mapping were committed together, so a single undo removes both.
  const std::uint64_t revision = rig.state().sound->revision;
  rig.finish();
  EXPECT_EQ(rig.state().status_message,
            "Design validated and applied; Undo restores the previous design");
  EXPECT_EQ(rig.state().sound->revision, revision + 1);
  const synth::Patch patch = rig.patch();
  const auto& scale = std::get<synth::TuningSpec::Scale>(patch.tuning.payload);
  EXPECT_EQ(scale.scale.intervals.size(), 19u);
  // The closing interval has to stay the exact ratio 3/1 and not turn into rounded cents.
  EXPECT_EQ(scale.scale.intervals.back(), (synth::Interval{synth::Interval::Ratio{3, 1}}));
  EXPECT_EQ(scale.mapping.reference_hz, 432.123456789);
  EXPECT_EQ(scale.mapping.formal_octave, 19);
}

TEST(SourceImport, TextImportsAndTheirRefusals) {
  synth::TuningSpec::KeyFrequencies keys;
  keys.name = "Two keys";
  // A frequency is optional for each of the 128 keys. Only two are set, so the round trip through
  // JSON also has to keep the unset ones.
  keys.frequencies_hz.assign(128, std::nullopt);
  keys.frequencies_hz[69] = 440.0;
  keys.frequencies_hz[70] = 470.0;
  std::string tuning_json;
  ASSERT_TRUE(synth::serialize_tuning_spec(synth::TuningSpec{keys}, tuning_json));
  struct Case {
    const char* name;
    Tag tag;
    std::string file;
    std::string extension;
    const char* status;  // "" : applied
  };
  // The mapping is refused because each case starts with a fresh rig, into which no scale was
  // imported. The last file is one byte over the limit: 1048576 + 1 spaces.
  const std::vector<Case> cases{
      {"a lone scale takes the default mapping", Tag::ScalaScale, kNineteenOfThree, "scl", ""},
      {"a mapping needs a scale", Tag::KeyboardMapping, kMapping, "kbm",
       "Import a scale before its keyboard mapping"},
      {"tuning JSON", Tag::TuningJson, tuning_json, "json", ""},
      {"one partial", Tag::Spectrum, R"([[{"ratio": 1, "level": 1, "phase": 0}]])", "json", ""},
      {"too large", Tag::TuningJson, std::string(1048577, ' '), "json",
       "Source exceeds 1048576 encoded bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportRig rig;
    // Taken before the import, so it serves both outcomes: unchanged after a refusal, one higher
    // after a commit.
    const std::uint64_t revision = rig.state().sound->revision;
    rig.answers = {rig.write(std::string("file.") + c.extension, c.file)};
    rig.apply(import(c.tag));
    ASSERT_EQ(rig.asked.size(), 1u);
    EXPECT_TRUE(rig.asked[0].title.empty()) << "the kinds' own dialog has no title";
    EXPECT_EQ(rig.asked[0].filters.front().extensions.front(), c.extension);
    rig.finish();
    if (*c.status != '\0') {
      EXPECT_EQ(rig.state().status_message, c.status);
      EXPECT_EQ(rig.state().sound->revision, revision) << "the sound is unchanged";
      continue;
    }
    EXPECT_EQ(rig.state().sound->revision, revision + 1) << rig.state().status_message;
    const synth::Patch patch = rig.patch();
    if (c.tag == Tag::ScalaScale) {
      const auto& scale = std::get<synth::TuningSpec::Scale>(patch.tuning.payload);
      EXPECT_EQ(scale.mapping, synth::default_keyboard_mapping());
      const auto prepared = synth::prepare_tuning_table(patch.tuning);
      ASSERT_TRUE(prepared.has_value());
      // The default mapping tunes key 69 to 440 Hz, even though this scale repeats at 3/1 and not
      // at the octave.
      EXPECT_EQ(prepared->key_hz[69], 440.0);
      EXPECT_EQ(scale.mapping.middle_key, 60);
    } else if (c.tag == Tag::TuningJson) {
      EXPECT_EQ(patch.tuning, synth::TuningSpec{keys});
    } else {
      // The nesting of the JSON text shows up again here: the outer list is one spectrum's frames,
      // the inner list one frame holding a single partial.
      ASSERT_EQ(patch.spectra.size(), 1u);
      ASSERT_EQ(patch.spectra[0].frames.size(), 1u);
      EXPECT_EQ(patch.spectra[0].frames[0].size(), 1u);
    }
  }
}

TEST(SourceImport, WavetableFrameSizesCutTheFileWithoutResampling) {
  struct Case {
    std::uint64_t frame_size;
    SourceImportPayload::Channel channel;
    std::size_t frames;  // 0: refused
    const char* status;
  };
  using Channel = SourceImportPayload::Channel;
  // The file has 4096 samples, so frame sizes 2048, 1024 and 4096 give 2, 4 and 1 frames. Mean
  // accepts the mono file, while Right is refused because there is no second channel.
  const std::vector<Case> cases{
      {2048, Channel::Left, 2, ""},
      {1024, Channel::Mean, 4, ""},
      {4096, Channel::Left, 1, ""},
      {2048, Channel::Right, 0, "sound design: right channel requires stereo input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame_size);
    ImportRig rig;
    // The test compares against this count, so it does not matter how many wavetables the starting
    // sound has.
    const std::size_t before = rig.patch().wavetables.size();
    rig.answers = {rig.write("table.wav", mono_wav(4096))};
    SourceImportPayload payload;
    payload.tag = Tag::Wavetable;
    payload.bank = 77;
    payload.frame_size = c.frame_size;
    payload.channel = c.channel;
    rig.apply(make_app_action<AppActionKind::ImportSourceFile>(payload));
    // at() throws if no dialog was shown, where operator[] on an empty vector would be undefined.
    EXPECT_EQ(rig.asked.at(0).filters.front().extensions,
              (std::vector<std::string>{"wav", "flac", "aiff", "mp3", "ogg"}));
    rig.finish();
    if (c.frames == 0) {
      EXPECT_EQ(rig.state().status_message, c.status);
      EXPECT_EQ(rig.patch().wavetables.size(), before);
      continue;
    }
    ASSERT_EQ(rig.patch().wavetables.size(), before + 1) << rig.state().status_message;
    EXPECT_EQ(rig.patch().wavetables.back().frames.size(), c.frames);
  }
}

// A file cut short is refused with what it declares and holds, never
// imported as a shorter sample; the whole file imports.
TEST(SourceImport, ASampleCutShortIsRefusedWithWhatTheFileHolds) {
  const std::string whole = mono_wav(24000);
  // 44 header bytes plus 24000 samples of 2 bytes. The byte counts in the expected messages depend
  // on this size.
  ASSERT_EQ(whole.size(), 48044u);
  struct Case {
    std::string bytes;
    const char* status;
  };
  // The first file keeps 1000 - 44 = 956 bytes of data. The second ends right after the header, so
  // it declares 48000 bytes and has none.
  const Case cases[] = {
      {whole.substr(0, 1000),
       "decode failed: the file ends early: its data chunk declares 48000 bytes and 956 are "
       "present"},
      {whole.substr(0, 44),
       "decode failed: the file ends early: its data chunk declares 48000 "
       "bytes and 0 are present"},
      {whole, "Design validated and applied; Undo restores the previous design"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    ImportRig rig;
    const std::size_t before = rig.patch().samples.size();
    rig.answers = {rig.write("sample.wav", c.bytes)};
    SourceImportPayload payload;
    payload.tag = Tag::Sample;
    payload.bank = 77;
    payload.root_frequency = 440.0f;
    rig.apply(make_app_action<AppActionKind::ImportSourceFile>(payload));
    rig.finish();
    EXPECT_EQ(rig.state().status_message, c.status);
    // Only the complete file adds a sample; the two cut ones must leave the count as it was.
    EXPECT_EQ(rig.patch().samples.size(), c.bytes == whole ? before + 1 : before);
  }
}

TEST(SourceImport, CancelsMissingDialogsAndASecondImportDoNothing) {
  {
    ImportRig rig;
    const std::string status = rig.state().status_message;
    rig.answers = {std::nullopt};
    rig.apply(import(Tag::TuningJson));
    EXPECT_FALSE(rig.state().authoring_job.has_value());
    EXPECT_EQ(rig.state().status_message, status) << "a cancel shows nothing";
    // The pair's second dialog cancelled releases the first choice.
    rig.answers = {rig.write("a.scl", kNineteenOfThree), std::nullopt};
    rig.apply(app_action(AppActionKind::ImportScalaTuning));
    // One dialog for the tuning JSON above and two for the pair: the scale was chosen and only the
    // mapping cancelled, yet no job starts for the scale alone.
    EXPECT_EQ(rig.asked.size(), 3u);
    EXPECT_FALSE(rig.state().authoring_job.has_value());
    EXPECT_EQ(rig.state().status_message, status);
  }
  {
    ImportRig rig;
    // Replaces the rig's own callback, so nothing is recorded in asked. The answer is an error and
    // not an empty choice, and so it has to appear in the status.
    rig.state().open_dialog = [](const desktop::OpenDialogRequest&) {
      return desktop::OpenDialogAnswer{tl::unexpect, "zenity is missing"};
    };
    rig.apply(import(Tag::ScalaScale));
    EXPECT_EQ(rig.state().status_message, "No open dialog is available: zenity is missing");
    EXPECT_FALSE(rig.state().authoring_job.has_value());
  }
  {
    ImportRig rig;
    const fs::path scale = rig.write("a.scl", kNineteenOfThree);
    // The file is queued twice so that a second dialog would also get a real file. The refusal
    // below then cannot come from a cancel.
    rig.answers = {scale, scale};
    rig.apply(import(Tag::ScalaScale));
    ASSERT_TRUE(rig.state().authoring_job.has_value());
    // No poll runs between the two imports, so the first result has not been taken yet, however
    // far its thread has got.
    rig.apply(import(Tag::ScalaScale));
    EXPECT_EQ(rig.state().status_message, "A design edit is already being prepared");
    // The refused second import must not disturb the first, which still finishes and is committed.
    rig.finish();
    EXPECT_EQ(rig.state().status_message,
              "Design validated and applied; Undo restores the previous design");
  }
}

}  // namespace
}  // namespace veltrane::app

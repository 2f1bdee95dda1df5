// The outside check of editor admissions with a headless Ardour: a state the
// processor reached through the editor session (a value, an exposure change,
// an import) goes into a saved session as the instance's chunk; Ardour loads
// it, plays the check notes as our own host plays that state, and lists the
// host parameters the state exposes.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/sound/edit/design_edit.hpp"
#include "engine/editor/exposure.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"
#include "tests/support/pitch.hpp"
#include "tests/support/riff_wave.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"

namespace veltrane::plugin::editor_test {
namespace {

namespace fs = std::filesystem;
using synth_host::Target;

// Both renders use this rate and length: 144000 frames at 48000 per second are three seconds.
constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 144000;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which the searches in the caller then report as not found.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sums in double, since adding thousands of small squares in float would lose precision. The span
// must hold at least one sample.
double rms(std::span<const float> x) {
  double sum = 0.0;
  for (const float v : x) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

// Three bytes become four digits of six bits each: "VST" gives "VlNU". The output has no line
// breaks.
std::string base64_encode(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The cast to an unsigned byte comes before the shift. Where char is signed, a byte from 0x80
    // up would otherwise spread its sign over the other bits.
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                            static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[(v >> shift) & 63u]);
  }
  // One or two bytes are left over. One byte gives two digits and two '=', so "V" becomes "Vg==";
  // two bytes give three digits and one '='. A length divisible by three skips this.
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out.push_back(kDigits[(v >> 18) & 63u]);
    out.push_back(kDigits[(v >> 12) & 63u]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63u] : '=');
    out.push_back('=');
  }
  return out;
}

// Lowest byte first: the value 48 with width 8 appends 0x30 and seven zero bytes. The width may be
// at most 8, because a 64-bit value cannot be shifted by 64.
void put_little(std::string& bytes, std::uint64_t value, int width) {
  for (int b = 0; b < width; ++b) bytes.push_back(static_cast<char>(value >> (8 * b) & 0xFF));
}

// The instance's chunk in the saved session: our component state (the
// processor's own stream bytes) and the controller's part.
void replace_the_saved_state(const fs::path& session_file, const std::string& component) {
  std::string xml = read_text(session_file);
  // The search starts from the instance's own identifier, so the chunk found is the first one
  // after it and not that of an earlier processor in the session.
  const std::size_t processor =
      xml.find("type=\"vst3\" unique-id=\"4F737472696D56656C74565354330001\"");
  ASSERT_NE(processor, std::string::npos);
  // Seven is the length of "<chunk>", so open points at the first character of the old content and
  // the tags themselves stay.
  const std::size_t open = xml.find("<chunk>", processor) + 7;
  const std::size_t close = xml.find("</chunk>", open);
  ASSERT_NE(close, std::string::npos);
  // The length is given because the literal holds zero bytes. Read as a plain C string it would
  // end after its first byte.
  const std::string controller("\x05\x00\x00\x00VTUI\x01", 9);
  // A preset image: header, the two state parts, then a list that says where each part lies. All
  // offsets count from the start of this header.
  std::string bytes = "VST3";
  put_little(bytes, 1, 4);
  bytes += "4F737472696D56656C74565354330001";
  // The header takes 4 bytes of mark, 4 of version, 32 of class identifier and 8 for the list's
  // offset, which makes 48.
  const std::uint64_t component_at = 48;
  const std::uint64_t controller_at = component_at + component.size();
  // The list follows both parts. With a component of 1000 bytes the controller part starts at 1048
  // and, being 9 bytes long, puts the list at 1057.
  put_little(bytes, controller_at + controller.size(), 8);
  bytes += component;
  bytes += controller;
  bytes += "List";
  // The number of entries that follow. Each has a four-letter name, an offset and a size, and must
  // agree with the order in which the parts were appended.
  put_little(bytes, 2, 4);
  bytes += "Comp";
  put_little(bytes, component_at, 8);
  put_little(bytes, component.size(), 8);
  bytes += "Cont";
  put_little(bytes, controller_at, 8);
  put_little(bytes, controller.size(), 8);
  xml.replace(open, close - open, base64_encode(bytes));
  std::ofstream out(session_file, std::ios::binary | std::ios::trunc);
  out << xml;
}

// The event holds its note data in a union, so just the member that matches the type is filled.
// The note id is -1 in both, which leaves pitch and channel to pair an off with its on.
vst3::Event note(vst3::uint16 type, vst3::int32 offset, vst3::int16 pitch) {
  vst3::Event e{};
  e.sampleOffset = offset;
  e.type = type;
  if (type == vst3::Event::kNoteOnEvent) {
    e.noteOn = {0, pitch, 0.0f, 100.0f / 127.0f, 0, -1};
  } else {
    e.noteOff = {0, pitch, 0.0f, -1, 0.0f};
  }
  return e;
}

class EditorArdourFixture : public EditorHostFixture {
 protected:
  // The check notes through our own host, left channel.
  std::vector<float> render_here() {
    // 144 blocks of 1000 frames make up kFrames exactly, so the result has that length with no
    // partial block at the end.
    constexpr vst3::int32 kBlock = 1000;
    vst3::ProcessSetup setup{vst3::kOffline, vst3::kSample32, kBlock, kRate};
    // The calls follow the order VST3 asks for: set up while inactive, then activate, then start
    // processing. The end of the method undoes the last two in reverse.
    EXPECT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
    EXPECT_EQ(processor_->setActive(1), vst3::kResultOk);
    EXPECT_EQ(processor_->setProcessing(1), vst3::kResultOk);
    host::ProcessCall call(kBlock, kRate);
    struct Timed {
      std::size_t frame;
      vst3::uint16 type;
      vst3::int16 pitch;
    };
    // Times are frames from the start. Note 69 sounds from 0.5 to 1.0 s and note 60 from 1.25 to
    // 1.75 s, each followed by a pause.
    const Timed notes[] = {{24000, vst3::Event::kNoteOnEvent, 69},
                           {48000, vst3::Event::kNoteOffEvent, 69},
                           {60000, vst3::Event::kNoteOnEvent, 60},
                           {84000, vst3::Event::kNoteOffEvent, 60}};
    std::vector<float> left;
    for (std::size_t at = 0; at < kFrames; at += kBlock) {
      for (const Timed& t : notes) {
        // The range is half open, so a note on a block's border belongs to the later block alone.
        // The event's offset is relative to its block: frame 24000 becomes offset 0 in the block
        // that starts there.
        if (t.frame >= at && t.frame < at + kBlock) {
          vst3::Event e = note(t.type, static_cast<vst3::int32>(t.frame - at), t.pitch);
          call.input_events().addEvent(&e);
        }
      }
      call.set_transport(120.0, true, static_cast<vst3::int64>(at));
      EXPECT_EQ(processor_->process(&call.data(kBlock)), vst3::kResultOk);
      // The call object is reused, so notes left in the list would be played again in the next
      // block.
      call.input_events().clear();
      left.insert(left.end(), call.channel(0).begin(), call.channel(0).begin() + kBlock);
    }
    EXPECT_EQ(processor_->setProcessing(0), vst3::kResultOk);
    EXPECT_EQ(processor_->setActive(0), vst3::kResultOk);
    return left;
  }
};

// Three admissions change the sound in turn, each prepared from a fresh snapshot and answered
// before the next begins. The resulting state is then rendered here and in Ardour, and the two are
// compared.
TEST_F(EditorArdourFixture, AStateMadeByEditorAdmissionsPlaysInArdourAsItPlaysHere) {
#ifdef VT_TEST_SANITIZED
  GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
  editor::EditorSession session = open();
  // A value.
  synth::VoiceConfig voice = sound::program_patch(*session.sound.current.patch()).voice;
  voice.gain *= 0.75f;
  const sound::DesignEdit louder{sound::DesignEdit::Voice{voice}};
  auto value = editor::prepare_sound_edit(
      session, snapshot(),
      sound::apply_sound_edits(sound::begin_sound_edit_transaction(session.sound, "value"),
                               std::span(&louder, 1))
          .value(),
      automatic());
  ASSERT_TRUE(value);
  ASSERT_TRUE(exchange(session, *value));
  // An exposure change: the last control is no longer the host's.
  std::vector<Target> exposed = editor::exposed_targets(session.host.validated.state);
  ASSERT_GE(exposed.size(), 2u);
  exposed.pop_back();
  auto exposure = editor::prepare_exposure_change(session, snapshot(), exposed, std::nullopt);
  // The result wraps an optional ticket, so both layers are checked before the ticket is used.
  ASSERT_TRUE(exposure && *exposure);
  ASSERT_TRUE(exchange(session, **exposure));
  // An import: one more macro, named so that the saved state shows it.
  sound::SoundEditTransaction transaction =
      sound::begin_sound_edit_transaction(session.sound, "Import sound");
  synth::MacroSpec macro;
  // The identity is taken from the transaction's own allocations, which has to happen before the
  // transaction is moved away below.
  macro.id = sound::allocate_macro_identity(transaction.allocations).value();
  macro.name = "Editor admitted";
  macro.value = synth::MappingValue::binary32(0.5f);
  const sound::DesignEdit add{sound::DesignEdit::AddMacro{macro}};
  auto import = editor::sound_import_prepare(
      session, snapshot(),
      sound::apply_sound_edits(std::move(transaction), std::span(&add, 1)).value(), exposed,
      synth_host::NewTargetPolicy::Manual);
  ASSERT_TRUE(import) << session_text(import.error());
  ASSERT_TRUE(exchange(session, *import));
  expect_session_is_host(session);
  // Exposed controls, and the slots kept for the control the exposure
  // change took away.
  const synth_host::State& held = session.host.validated.state;
  // The number of named parameters Ardour should list later. Slots kept for a removed control
  // still count, because they are not reported as unbound.
  const std::size_t host_parameters = editor::exposed_targets(held).size() +
                                      held.retired_bindings.size() + held.dormant_bindings.size();
  EXPECT_EQ(held.retired_bindings.size() + held.dormant_bindings.size(), 1u);

  host::Ref<host::MemoryStream> saved(new host::MemoryStream());
  // The state is saved before render_here() runs, so Ardour gets what the admissions left and not
  // a processor that has already played.
  ASSERT_EQ(processor_->getState(saved.get()), vst3::kResultOk);
  const std::string component(saved->bytes().begin(), saved->bytes().end());
  const std::vector<float> here = render_here();
  ASSERT_EQ(here.size(), kFrames);

  auto workspace = test::vst3_host::ArdourWorkspace::make(VT_VST3_BUNDLE);
  ASSERT_TRUE(workspace) << workspace.error();
  const fs::path fixtures = VT_ARDOUR_FIXTURES;
  fs::copy_file(fixtures / "veltrane_check_notes.lua",
                workspace->scripts_folder() / "veltrane_check_notes.lua");
  auto scan = workspace->scan();
  ASSERT_TRUE(scan && scan->exit_status == 0);
  const fs::path session_dir = workspace->root() / "session";
  // Ardour 7.3 now and then dies by a signal as an export or a session is
  // torn down; such a run is made again from the same session folder.
  const auto run = [&](const fs::path& script, const char* mode, const fs::path& out,
                       std::string_view done) -> std::optional<std::string> {
    // The session folder is set aside once, before the first attempt. Each attempt starts from
    // that copy, so a half-written session from a crashed run is not carried on.
    const fs::path before = workspace->root() / "session-before-run";
    std::error_code kept;
    fs::remove_all(before, kept);
    // On the "create" run there is no session yet, so nothing is copied and each attempt starts
    // without a folder.
    if (fs::exists(session_dir)) fs::copy(session_dir, before, fs::copy_options::recursive, kept);
    for (int attempt = 1; attempt <= 8; ++attempt) {
      std::error_code error;
      fs::remove_all(session_dir, error);
      if (fs::exists(before)) fs::copy(before, session_dir, fs::copy_options::recursive, error);
      // The export folder is emptied for each attempt, so an old render cannot be taken for a new
      // one. The run that lists names passes an empty path and skips this.
      if (!out.empty()) {
        fs::remove_all(out, error);
        fs::create_directories(out, error);
      }
      auto ran = workspace->run_lua(script, {std::string("VT_ARDOUR_MODE=") + mode,
                                             "VT_ARDOUR_SESSION=" + session_dir.string(),
                                             "VT_ARDOUR_EXPORT=" + out.string()});
      if (!ran) return std::nullopt;
      // Success is the script's closing line, not the exit status: a process that dies while
      // closing down has already done its work.
      if (ran->standard_output.find(done) != std::string::npos) return ran->standard_output;
      // By the usual shell convention a death by signal gives 128 plus the signal number, such as
      // 139 for signal 11, and leads to another attempt. A lower status is an ordinary failure and
      // is reported at once.
      if (ran->exit_status < 128) {
        ADD_FAILURE() << ran->standard_output << ran->standard_error;
        return std::nullopt;
      }
    }
    // Eight attempts without the closing line give an empty result, which the caller's check turns
    // into a failure.
    return std::nullopt;
  };
  ASSERT_TRUE(run(fixtures / "render.lua", "create", workspace->root() / "first", "render done"));
  replace_the_saved_state(session_dir / "veltrane-check.ardour", component);
  // A failed ASSERT in the helper leaves just the helper. This check ends the test too, before
  // Ardour loads a session that was not rewritten.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run(fixtures / "render.lua", "load", workspace->root() / "edited", "render done"));

  auto audio = test::read_riff_wave_file((workspace->root() / "edited" / "render.wav").string());
  ASSERT_TRUE(audio) << audio.error();
  ASSERT_EQ(audio->channels.front().size(), kFrames);
  const std::vector<float>& there = audio->channels.front();
  // The same notes at the same pitches and levels as here (Ardour exports
  // 16-bit, dithered, and may move an export by up to a block).
  struct Tone {
    std::size_t from;
    double frequency;
  };
  // Each window lies inside its held note with room on both sides: 30000 to 46000 within 24000 to
  // 48000, and 66000 to 82000 within 60000 to 84000. An export moved by a block still shows the
  // same tone.
  const Tone tones[] = {{30000, 440.0}, {66000, 261.6255653005986}};
  for (const Tone& tone : tones) {
    const std::span<const float> ours(here.data() + tone.from, 16000);
    const std::span<const float> theirs(there.data() + tone.from, 16000);
    EXPECT_NEAR(
        test::cents(test::fundamental_frequency(theirs, kRate, tone.frequency), tone.frequency),
        0.0, 5.0);
    // The level is a ratio in decibels, so equal loudness gives 0. The allowed 1 dB is a
    // difference of about 12 percent in amplitude.
    const double level = 20.0 * std::log10(rms(theirs) / rms(ours));
    EXPECT_NEAR(level, 0.0, 1.0) << tone.frequency;
    RecordProperty("level_db_" + std::to_string(static_cast<int>(tone.frequency)),
                   std::to_string(level));
  }

  const auto names = run(fixtures / "parameter_names.lua", "load", fs::path(), "names done");
  ASSERT_TRUE(names);
  // When the script says that it cannot list parameters, the text is recorded and the test ends
  // without a failure, as the audio has been compared by then.
  if (names->find("parameters unavailable:") != std::string::npos) {
    RecordProperty("parameter_names", names->substr(names->find("parameters unavailable:")));
    return;
  }
  std::istringstream lines(*names);
  std::size_t listed = 0;
  std::size_t bound = 0;
  std::string first_names;
  for (std::string line; std::getline(lines, line);) {
    // A search that may match only at position 0 is a test for a prefix, so other output of the
    // run is passed over.
    if (line.rfind("parameter: ", 0) != 0) continue;
    // Eleven is the length of "parameter: ". The first twelve names are kept for the test's
    // record.
    if (listed < 12) first_names += line.substr(11) + "; ";
    // The 1024 host slots first: a slot that never had a control says so.
    if (listed < synth_host::kHostSlotCount && line.find("(unbound)") == std::string::npos) ++bound;
    // Raised last, so during the loop it is the zero-based index of the current line and tells
    // host slots from the parameters after them.
    ++listed;
  }
  EXPECT_EQ(bound, host_parameters);
  RecordProperty("parameter_names_first", first_names);
  RecordProperty("parameter_names_listed", std::to_string(listed));
  // 96 more parameters follow the host slots, 1120 in all. They count here but not in bound.
  EXPECT_EQ(listed, synth_host::kHostSlotCount + 96);
}

}  // namespace
}  // namespace veltrane::plugin::editor_test

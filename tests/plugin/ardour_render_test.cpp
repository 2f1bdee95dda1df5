// The outside check with a headless Ardour: a session plays two notes into
// the instrument, exports them to a WAV file, saves the instance's state in
// the session, loads the session again and exports the same notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/synth/patch/patch_json.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/host_state/validation.hpp"
#include "tests/support/pitch.hpp"
#include "tests/support/riff_wave.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"
#include "tests/support/vst3_host/ardour/session_chunk.hpp"

namespace veltrane::test::vst3_host {
namespace {

namespace fs = std::filesystem;

// The frame rate each export must have. Every frame offset below is counted at this rate, so 24000
// frames are 0.5 s and the full 144000 are 3 s.
constexpr double kRate = 48000.0;
constexpr double kA4 = 440.0;
constexpr double kC4 = 261.6255653005986;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string and no error here; the callers then notice because their search for the processor finds
// nothing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Root mean square over the half-open range [from, to). The caller must ensure from < to <=
// x.size(): indices are not checked, and an empty range would divide zero by zero.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The first frame from `from` on whose magnitude passes `threshold`.
std::optional<std::size_t> onset(const std::vector<float>& x, std::size_t from, float threshold) {
  // The comparison is strict and takes the magnitude, so a negative first swing counts too. A
  // start at or past the end gives nullopt.
  for (std::size_t i = from; i < x.size(); ++i) {
    if (std::fabs(x[i]) > threshold) return i;
  }
  return std::nullopt;
}

// Frame indices of the two note starts. Zero stands for an onset that was not found or an export
// that could not be examined.
struct RenderedNotes {
  std::size_t a4_onset = 0;
  std::size_t c4_onset = 0;
};

// Check (3) on one export; the onsets it found.
RenderedNotes expect_the_two_notes(const fs::path& wav) {
  auto audio = read_riff_wave_file(wav.string());
  EXPECT_TRUE(audio.has_value()) << (audio ? "" : audio.error());
  // The checks here are EXPECT with an explicit return, because the ASSERT macros return without a
  // value and can't be used in a function that returns one.
  if (!audio) return {};
  EXPECT_EQ(audio->sample_rate, 48000u);
  EXPECT_EQ(audio->bits, 16);
  EXPECT_EQ(audio->channels.size(), 2u);
  RenderedNotes found;
  for (const std::vector<float>& channel : audio->channels) {
    // All windows below use fixed offsets that reach up to frame 144000, and neither rms nor the
    // spans check bounds. A channel of another length must therefore leave before any of them is
    // read.
    if (channel.size() != 144000) {
      ADD_FAILURE() << "frames: " << channel.size();
      return {};
    }
    // Dither only before the first note.
    EXPECT_LT(rms(channel, 0, 23000), 1e-3);
    // The first note is expected at frame 24000. The search starts 1000 frames early, and an onset
    // up to 1024 frames late still passes, so 23000 to 25024 is accepted.
    const auto a4 = onset(channel, 23000, 0.01f);
    // This search starts well before the accepted window of 59000 to 61024. If the first note
    // still rings above 0.01 at frame 56000, the onset comes out near 56000 and the check fails,
    // so this also proves a quiet gap between the notes.
    const auto c4 = onset(channel, 56000, 0.01f);
    EXPECT_TRUE(a4 && *a4 >= 23000 && *a4 <= 24000 + 1024) << (a4 ? *a4 : 0);
    EXPECT_TRUE(c4 && *c4 >= 59000 && *c4 <= 60000 + 1024) << (c4 ? *c4 : 0);
    // Each channel overwrites the pair, so the caller gets the onsets of the last channel, while
    // the checks run on every channel.
    found = {a4.value_or(0), c4.value_or(0)};
    ::testing::Test::RecordProperty(
        wav.parent_path().filename().string() + "_onsets",
        std::to_string(found.a4_onset) + " " + std::to_string(found.c4_onset));
    // Both pitch windows start 6000 frames after the nominal note start, past the attack, and last
    // 16000 frames, a third of a second: 30000 to 46000 here and 66000 to 82000 for the second
    // note.
    const std::span<const float> a4_tone(channel.data() + 30000, 16000);
    const std::span<const float> c4_tone(channel.data() + 66000, 16000);
    const double a4_cents = cents(fundamental_frequency(a4_tone, kRate, kA4), kA4);
    const double c4_cents = cents(fundamental_frequency(c4_tone, kRate, kC4), kC4);
    // Five cents is a narrow band: around 440 Hz it runs from about 438.7 to 441.3 Hz.
    EXPECT_NEAR(a4_cents, 0.0, 5.0);
    EXPECT_NEAR(c4_cents, 0.0, 5.0);
    ::testing::Test::RecordProperty(wav.parent_path().filename().string() + "_cents",
                                    std::to_string(a4_cents) + " " + std::to_string(c4_cents));
    // 40 dB down once both notes have been released.
    const double played = rms(channel, 60000, 84000);
    // A factor of 0.01 in amplitude is 20 * log10(0.01) = -40 dB. The comparison is strict, so a
    // channel that is silent throughout fails as well, since 0 is not less than 0.
    EXPECT_LT(rms(channel, 108000, 144000), played * 0.01);
  }
  return found;
}

// Check (4): the saved session holds the processor's chunk with our state
// (holding `contained` when given).
void expect_the_saved_state(const fs::path& session_file, std::string_view contained = {}) {
  const std::string xml = read_text(session_file);
  // The search for the chunk starts from this position, so that a chunk belonging to an earlier
  // processor in the session is not picked up.
  const std::size_t processor =
      xml.find("type=\"vst3\" unique-id=\"4F737472696D56656C74565354330001\"");
  ASSERT_NE(processor, std::string::npos);
  // A missing opening tag needs no check of its own: open is then npos, a search from npos finds
  // nothing, and the assertion on close fails.
  const std::size_t open = xml.find("<chunk>", processor);
  const std::size_t close = xml.find("</chunk>", open);
  ASSERT_NE(close, std::string::npos);
  // 7 is the length of "<chunk>", so the slice holds only the base64 text between the tags.
  const auto chunk = base64_decode(std::string_view(xml).substr(open + 7, close - open - 7));
  ASSERT_TRUE(chunk.has_value());
  const std::string_view bytes = *chunk;
  // The fixed header takes 48 bytes: 4 for the magic, 4 for the version, 32 for the class id as
  // text and 8 for the offset of the list.
  ASSERT_GE(bytes.size(), 48u);
  EXPECT_EQ(bytes.substr(0, 4), "VST3");
  EXPECT_EQ(bytes.substr(8, 32), "4F737472696D56656C74565354330001");
  // The entry list sits wherever the header's last field says. Its own head is 8 bytes, the "List"
  // mark and a 4-byte count, and must fit before either is read.
  const std::uint64_t list = little(bytes, 40, 8);
  ASSERT_LE(list + 8, bytes.size());
  EXPECT_EQ(bytes.substr(list, 4), "List");
  const std::uint64_t entries = little(bytes, list + 4, 4);
  ASSERT_EQ(entries, 2u);
  std::optional<std::string_view> component, controller;
  for (std::uint64_t e = 0; e < entries; ++e) {
    // An entry takes 20 bytes: a 4-byte id, an 8-byte offset and an 8-byte size. The second entry
    // thus starts at list + 28. Offsets count from the start of the chunk.
    const std::size_t at = list + 8 + e * 20;
    ASSERT_LE(at + 20, bytes.size());
    const std::uint64_t offset = little(bytes, at + 4, 8);
    const std::uint64_t size = little(bytes, at + 12, 8);
    ASSERT_LE(offset + size, bytes.size());
    const std::string_view id = bytes.substr(at, 4);
    (id == "Comp" ? component : controller) = bytes.substr(offset, size);
    // Any id other than "Comp" has been filed as the controller above, so this check is what
    // reports an unknown id.
    EXPECT_TRUE(id == "Comp" || id == "Cont") << id;
  }
  // With exactly two entries, a repeated id leaves one of the two views unset and fails here.
  ASSERT_TRUE(component && controller);
  // The explicit length 9 is needed because the literal contains zero bytes and would otherwise
  // end after its first byte. The leading 5 is a little-endian length that covers "VTUI" and the
  // final 1.
  EXPECT_EQ(*controller, std::string_view("\x05\x00\x00\x00VTUI\x01", 9));
  ASSERT_GE(component->size(), 4u);
  // The component part is a 4-byte length followed by the JSON. Equality means that nothing is cut
  // off and nothing trails behind it.
  EXPECT_EQ(little(*component, 0, 4), component->size() - 4);
  const auto state = synth_host::host_state_decode_json(component->substr(4));
  EXPECT_TRUE(state.has_value()) << (state ? "" : synth_host::host_error_text(state.error()));
  // The default, empty text is found at position 0, so this passes when the caller asks for no
  // particular content.
  EXPECT_NE(component->find(contained), std::string_view::npos) << contained;
}

// A workspace with the note script and the plug-in cache the Lua runner
// reads.
std::optional<ArdourWorkspace> prepared_workspace() {
  auto workspace = ArdourWorkspace::make(VT_VST3_BUNDLE);
  EXPECT_TRUE(workspace.has_value()) << (workspace ? "" : workspace.error());
  // Each failure is recorded before nullopt is returned, so the tests can simply return when they
  // get no workspace.
  if (!workspace) return std::nullopt;
  const fs::path fixtures = VT_ARDOUR_FIXTURES;
  std::error_code error;
  fs::copy_file(fixtures / "veltrane_check_notes.lua",
                workspace->scripts_folder() / "veltrane_check_notes.lua", error);
  EXPECT_FALSE(error) << error.message();
  if (error) return std::nullopt;
  auto scan = workspace->scan();
  EXPECT_TRUE(scan.has_value()) << (scan ? "" : scan.error());
  if (!scan) return std::nullopt;
  // A scan that could not be run and a scan that ran but exited with an error are told apart; the
  // second shows the scanner's error output.
  EXPECT_EQ(scan->exit_status, 0) << scan->standard_error;
  if (scan->exit_status != 0) return std::nullopt;
  return std::move(*workspace);
}

// Runs render.lua in `mode` ("create" or "load") on the workspace's session,
// exporting into `out`. Ardour 7.3's export now and then corrupts its own
// heap and dies as the export graph or the session is torn down (the same
// happens with its own synthesizer in place of ours). A run that Ardour ends
// by a signal is run again from the same starting point; a run that exits is
// judged as it is.
void render_session(ArdourWorkspace& workspace, const char* mode, const fs::path& out) {
  const fs::path fixtures = VT_ARDOUR_FIXTURES;
  const fs::path session = workspace.root() / "session";
  constexpr int kAttempts = 8;
  std::error_code error;
  const fs::path saved = workspace.root() / "session-before-run";
  // The same workspace is rendered more than once, so a snapshot left by an earlier call must go
  // before the new one is taken.
  fs::remove_all(saved, error);
  // In "create" mode there is normally no session yet, so no snapshot is made. In "load" mode the
  // snapshot holds the session as it stands now, including any state the test has written into it.
  if (fs::exists(session)) fs::copy(session, saved, fs::copy_options::recursive, error);
  ASSERT_FALSE(error) << error.message();
  for (int attempt = 1;; ++attempt) {
    // A crashed run may leave a partial export or a half-written session. Both are removed and the
    // snapshot is put back; without a snapshot the run starts with no session at all.
    fs::remove_all(out, error);
    fs::remove_all(session, error);
    if (fs::exists(saved)) fs::copy(saved, session, fs::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
    fs::create_directories(out, error);
    auto run = workspace.run_lua(fixtures / "render.lua", {std::string("VT_ARDOUR_MODE=") + mode,
                                                           "VT_ARDOUR_SESSION=" + session.string(),
                                                           "VT_ARDOUR_EXPORT=" + out.string()});
    ASSERT_TRUE(run.has_value()) << run.error();
    // A status of 128 or more is taken as an end by signal, after the shell's 128 + signal number,
    // so a segmentation fault (11) shows as 139. On the eighth attempt this branch is closed and
    // the status fails the assertion below.
    if (run->exit_status >= 128 && attempt < kAttempts) {
      ::testing::Test::RecordProperty(
          std::string(mode) + "_crashed_attempt_" + std::to_string(attempt),
          run->standard_error.substr(
              run->standard_error.size() > 200 ? run->standard_error.size() - 200 : 0));
      continue;
    }
    ASSERT_EQ(run->exit_status, 0) << run->standard_output << run->standard_error;
    // Exit status 0 alone is not enough; the script must also have printed its closing message.
    ASSERT_NE(run->standard_output.find("render done"), std::string::npos)
        << run->standard_output << run->standard_error;
    return;
  }
}

TEST(ArdourRender, PlaysSavesAndRestoresTheInstrument) {
#ifdef VT_TEST_SANITIZED
  GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
  auto workspace = prepared_workspace();
  if (!workspace) return;
  const fs::path session = workspace->root() / "session";
  render_session(*workspace, "create", workspace->root() / "first");
  // A failed ASSERT inside a helper only leaves that helper, so the test has to ask for it and
  // stop by itself.
  if (::testing::Test::HasFatalFailure()) return;
  const RenderedNotes first = expect_the_two_notes(workspace->root() / "first" / "render.wav");
  expect_the_saved_state(session / "veltrane-check.ardour");

  // This run opens the session the first one left behind. It exports into a folder of its own,
  // because render_session empties its output folder.
  render_session(*workspace, "load", workspace->root() / "second");
  if (::testing::Test::HasFatalFailure()) return;
  const RenderedNotes second = expect_the_two_notes(workspace->root() / "second" / "render.wav");
  // The restored instance plays the same notes; an export may shift them.
  EXPECT_LE(std::max(first.a4_onset, second.a4_onset) - std::min(first.a4_onset, second.a4_onset),
            1024u);
  // Larger minus smaller keeps the unsigned difference from wrapping. An onset missing in just one
  // export counts as 0, and the difference then far exceeds 1024.
  EXPECT_LE(std::max(first.c4_onset, second.c4_onset) - std::min(first.c4_onset, second.c4_onset),
            1024u);
}

// Packs each three bytes into 24 bits and writes them as four 6-bit digits, highest first. "Man"
// is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu". Empty input gives empty
// output.
std::string base64_encode(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The cast to an unsigned byte comes before the shift; a char that is negative would otherwise
    // spread its sign over the higher bits.
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                            static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[(v >> shift) & 63u]);
  }
  // One or two bytes are left over. The missing bits stay zero and "=" fills the group to four
  // characters: "M" becomes "TQ==" and "Ma" becomes "TWE=".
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

// Appends the low `width` bytes, lowest first: 300 in width 4 becomes 2C 01 00 00. Higher bits
// that don't fit are dropped, and the width must not exceed 8.
void put_little(std::string& bytes, std::uint64_t value, int width) {
  for (int b = 0; b < width; ++b) bytes.push_back(static_cast<char>(value >> (8 * b) & 0xFF));
}

// The processor's chunk in the saved session with its component state
// replaced by `state_json` (the controller's part kept).
void replace_the_saved_state(const fs::path& session_file, const std::string& state_json) {
  std::string xml = read_text(session_file);
  const std::size_t processor =
      xml.find("type=\"vst3\" unique-id=\"4F737472696D56656C74565354330001\"");
  ASSERT_NE(processor, std::string::npos);
  // Here open already points past the tag, at the first base64 character, so the later replace
  // leaves both tags in place.
  const std::size_t open = xml.find("<chunk>", processor) + 7;
  const std::size_t close = xml.find("</chunk>", open);
  ASSERT_NE(close, std::string::npos);
  const auto chunk = base64_decode(std::string_view(xml).substr(open, close - open));
  ASSERT_TRUE(chunk.has_value());
  std::string component;
  put_little(component, state_json.size(), 4);
  component += state_json;
  // The controller part is written out as the same nine bytes that expect_the_saved_state
  // requires, not copied from the old chunk.
  const std::string controller("\x05\x00\x00\x00VTUI\x01", 9);
  // Header: "VST3", version, class id, then the list's offset.
  std::string bytes = chunk->substr(0, 40);
  // The parts follow the 48-byte header without gaps, and the appends below must keep this order
  // for the offsets to hold. With 1000 bytes of JSON the component takes 1004, the controller
  // starts at 1052 and the list at 1061.
  const std::uint64_t component_at = 48;
  const std::uint64_t controller_at = component_at + component.size();
  const std::uint64_t list_at = controller_at + controller.size();
  put_little(bytes, list_at, 8);
  bytes += component;
  bytes += controller;
  bytes += "List";
  put_little(bytes, 2, 4);
  bytes += "Comp";
  put_little(bytes, component_at, 8);
  put_little(bytes, component.size(), 8);
  bytes += "Cont";
  put_little(bytes, controller_at, 8);
  put_little(bytes, controller.size(), 8);
  // The new text may be longer or shorter than the old one. The replace comes last because open
  // and close are positions in the unchanged text.
  xml.replace(open, close - open, base64_encode(bytes));
  // Truncation keeps the tail of a longer old file from surviving. The stream closes when the
  // function returns, so the file is complete before the next run reads it.
  std::ofstream out(session_file, std::ios::binary | std::ios::trunc);
  out << xml;
}

// A session whose instance holds the clean-modulation FM sound (an operator
// on the reconstructed phase law) plays the two notes at their pitches.
TEST(ArdourRender, PlaysTheCleanModulationSoundGivenAsTheInstanceState) {
#ifdef VT_TEST_SANITIZED
  GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
  std::ifstream in(std::string(VT_PLAYED_FIXTURES) + "/clean_modulation_fm.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto patch = synth::decode_patch_json(text);
  ASSERT_TRUE(patch.has_value()) << synth::fmt_patch_document_error(patch.error());
  auto initial = synth_host::initial_host_state_automatic(*patch);
  ASSERT_TRUE(initial.has_value()) << synth_host::host_error_text(initial.error());
  synth_host::State state = initial->state;
  // The version is derived from the finished state and must be set before encoding, so that the
  // JSON carries it.
  state.version = synth_host::host_state_required_version(state);
  const auto json = synth_host::host_state_encode_json(state);
  ASSERT_TRUE(json.has_value());

  auto workspace = prepared_workspace();
  if (!workspace) return;
  const fs::path session = workspace->root() / "session";
  // This run only serves to produce a session file with a chunk to replace; its audio is not
  // checked.
  render_session(*workspace, "create", workspace->root() / "first");
  if (::testing::Test::HasFatalFailure()) return;
  // The edit has to come between the two runs. The next render_session takes its snapshot at the
  // start, so each retry also begins with the replaced state.
  replace_the_saved_state(session / "veltrane-check.ardour", *json);
  if (::testing::Test::HasFatalFailure()) return;
  render_session(*workspace, "load", workspace->root() / "clean");
  if (::testing::Test::HasFatalFailure()) return;
  expect_the_two_notes(workspace->root() / "clean" / "render.wav");
  // The instance played, and saved again, the sound it was given.
  expect_the_saved_state(session / "veltrane-check.ardour", "Clean modulation FM");
}

// A session whose instance holds the integrated wavetable sound (a wavetable
// on the moment20 law, rendered through the staged path) plays the two
// notes at their pitches.
TEST(ArdourRender, PlaysTheIntegratedWavetableSoundGivenAsTheInstanceState) {
#ifdef VT_TEST_SANITIZED
  GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
  std::ifstream in(std::string(VT_PLAYED_FIXTURES) + "/integrated_wavetable.json",
                   std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto patch = synth::decode_patch_json(text);
  // The sound is decoded and encoded before a workspace is made, so a bad fixture fails without
  // starting Ardour.
  ASSERT_TRUE(patch.has_value()) << synth::fmt_patch_document_error(patch.error());
  auto initial = synth_host::initial_host_state_automatic(*patch);
  ASSERT_TRUE(initial.has_value()) << synth_host::host_error_text(initial.error());
  synth_host::State state = initial->state;
  state.version = synth_host::host_state_required_version(state);
  const auto json = synth_host::host_state_encode_json(state);
  ASSERT_TRUE(json.has_value());

  auto workspace = prepared_workspace();
  if (!workspace) return;
  const fs::path session = workspace->root() / "session";
  render_session(*workspace, "create", workspace->root() / "first");
  if (::testing::Test::HasFatalFailure()) return;
  replace_the_saved_state(session / "veltrane-check.ardour", *json);
  if (::testing::Test::HasFatalFailure()) return;
  render_session(*workspace, "load", workspace->root() / "integrated");
  if (::testing::Test::HasFatalFailure()) return;
  expect_the_two_notes(workspace->root() / "integrated" / "render.wav");
  // The name is searched for in the component's raw JSON text, so its spelling and case must match
  // the fixture's exactly.
  expect_the_saved_state(session / "veltrane-check.ardour", "Integrated wavetable");
}

}  // namespace
}  // namespace veltrane::test::vst3_host

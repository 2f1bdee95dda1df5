/*
 * Checks the session's timing window, its choice and wording of render diagnostics, and the rule
 * that a published sound must share the session's pool. The first two parts are table-driven: each
 * row names its inputs and either the expected value or the expected refusal. The last part opens
 * a real session on a null audio host and publishes documents to it. Its order matters: an open is
 * refused, an open succeeds, an update is refused, a later one is accepted, and only then is the
 * session closed.
 */
#include "engine/worker/native_session.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/sound/sealed_sound_document.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::engine {
namespace {

// One row of the window table. An empty `error` marks a row that must succeed; in a row with an
// error text, `seconds` and `nanoseconds` are not looked at and stay 0.
struct WindowCase {
  std::string name;
  std::uint64_t block_frames;
  std::uint64_t ahead_blocks;
  std::uint32_t rate;
  std::uint64_t seconds;
  std::uint32_t nanoseconds;
  std::string error;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name on a
// failure instead of a dump of the struct.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class MidiWindow : public ::testing::TestWithParam<WindowCase> {};

// Expected windows: (frames x (ahead + 1)) / rate, rounded up to whole
// nanoseconds, plus 2 ms.
TEST_P(MidiWindow, CoversTheRenderAheadPlusOneBlock) {
  const WindowCase& c = GetParam();
  auto window = compute_midi_scheduling_window(c.block_frames, c.ahead_blocks, c.rate);
  // A refusal row ends here, because there is no window to read once the result holds an error.
  if (!c.error.empty()) {
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), c.error);
    return;
  }
  ASSERT_TRUE(window) << window.error();
  EXPECT_EQ(window->seconds, c.seconds);
  EXPECT_EQ(window->nanoseconds, c.nanoseconds);
  // The packet age is the same 250 ms in each successful row, so it depends on neither the block
  // size nor the rate. The two flags are fixed as well.
  EXPECT_EQ(window->packet_age_seconds, 0u);
  EXPECT_EQ(window->packet_age_nanoseconds, 250000000u);
  EXPECT_FALSE(window->first_flag);
  EXPECT_TRUE(window->second_flag);
}

const std::string kRenderAheadText =
    "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks";
const std::string kBoundsText =
    "MIDI scheduling bounds must be at most 60 seconds, with positive packet age";

// The rows without a note follow the same sum. `Largest` is 4096 x 17 = 69632 frames, 8.704 s at 8
// kHz, and 8.706 s with the 2 ms. `TooLong` spreads the same frames over 1160 Hz, which is about
// 60.03 s and past the 60 s bound, so one hertz separates it from `JustInside`. The range rows use
// 0, 4097, 1 and 17, the nearest values outside the allowed limits.
INSTANTIATE_TEST_SUITE_P(Cases, MidiWindow,
                         ::testing::Values(
                             // 1536 frames at 48 kHz: 32 ms.
                             WindowCase{"Live", 512, 2, 48000, 0, 34000000, ""},
                             // 3 frames at 44.1 kHz: 68027.2 ns, rounded up.
                             WindowCase{"RoundsUp", 1, 2, 44100, 0, 2068028, ""},
                             // 2997 frames at 3 kHz: 0.999 s, and the 2 ms carry into seconds.
                             WindowCase{"CarriesIntoSeconds", 999, 2, 3000, 1, 1000000, ""},
                             WindowCase{"Largest", 4096, 16, 8000, 8, 706000000, ""},
                             // 69632 frames at 1161 Hz: 59.9759 s, still inside the bound.
                             WindowCase{"JustInside", 4096, 16, 1161, 59, 977882860, ""},
                             WindowCase{"TooLong", 4096, 16, 1160, 0, 0, kBoundsText},
                             WindowCase{"ZeroRate", 512, 2, 0, 0, 0,
                                        "MIDI output rate must be positive"},
                             WindowCase{"BlockTooLarge", 4097, 2, 48000, 0, 0, kRenderAheadText},
                             WindowCase{"NoBlock", 0, 2, 48000, 0, 0, kRenderAheadText},
                             WindowCase{"TooManyAhead", 512, 17, 48000, 0, 0, kRenderAheadText},
                             WindowCase{"TooFewAhead", 512, 1, 48000, 0, 0, kRenderAheadText},
                             // The range checks come before the rate.
                             WindowCase{"RangeBeforeRate", 4097, 2, 0, 0, 0, kRenderAheadText}),
                         [](const auto& info) { return info.param.name; });

// A block that began at frame 1000 and stopped after 100 of 512 frames, so its stop lies at frame
// 1100. The fault is a default one without a voice, and only the sequence differs between callers.
RenderDiagnostic diagnostic(std::uint64_t sequence) {
  RenderDiagnostic d;
  d.failure = synth::SourceFault{};
  d.start_frame = 1000;
  d.rendered = 100;
  d.requested = 512;
  d.sequence = sequence;
  return d;
}

// One poll for diagnostics: the sequences waiting, the sequence already held if there is one, the
// status word, and the sequence that must be reported. An empty `chosen` means that nothing may be
// reported.
struct DiagnosticCase {
  std::string name;
  std::vector<std::uint64_t> pending;
  std::optional<std::uint64_t> held;
  std::uint64_t word;
  std::optional<std::uint64_t> chosen;
};

void PrintTo(const DiagnosticCase& c, std::ostream* out) { *out << c.name; }

class NewestDiagnostic : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(NewestDiagnostic, IsReportedOnlyWhenItIsTheLatest) {
  const DiagnosticCase& c = GetParam();
  std::vector<RenderDiagnostic> pending;
  for (std::uint64_t sequence : c.pending) pending.push_back(diagnostic(sequence));
  auto chosen = choose_newest_diagnostic(pending, c.held, c.word);
  // Stops the test when only one side has a value, so the dereference of `c.chosen` below always
  // finds one.
  ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
  if (chosen) {
    EXPECT_EQ(chosen->sequence, *c.chosen);
  }
}

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A sequence s is reported when the word is 2s + 1: 3 goes with 1, and 9 with 4. A word of 5
// belongs to sequence 2, so a pending 1 is out of date. In `WordBelowThree` the sum would fit
// sequence 0, yet nothing is reported. In `NinthIgnored` the word 19 asks for sequence 9, but the
// newest of the eight records read is 8, which does not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewestDiagnostic,
    ::testing::Values(
        DiagnosticCase{"Single", {1}, std::nullopt, 3, 1},
        DiagnosticCase{"HighestOfSeveral", {2, 4, 3}, std::nullopt, 9, 4},
        DiagnosticCase{"NotAboveHeld", {2, 3}, 3, 7, std::nullopt},
        DiagnosticCase{"AboveHeld", {2, 3, 4}, 3, 9, 4},
        // The word says a newer block rendered in full.
        DiagnosticCase{"EvenWord", {1}, std::nullopt, 2, std::nullopt},
        DiagnosticCase{"WordOfAnother", {1}, std::nullopt, 5, std::nullopt},
        DiagnosticCase{"WordBelowThree", {0}, std::nullopt, 1, std::nullopt},
        DiagnosticCase{"ExhaustedWord", {1}, std::nullopt, kMax, std::nullopt},
        // Only eight records are read per poll.
        DiagnosticCase{"NinthIgnored", {1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt, 19, std::nullopt},
        DiagnosticCase{"Nothing", {}, std::nullopt, 3, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(DiagnosticStopText, NamesWhereTheSourceStopped) {
  // The stop frame in the text is the start plus the rendered frames, 1000 + 100 = 1100.
  RenderDiagnostic d = diagnostic(1);
  d.failure->cause = synth::SourceFaultCause::NonfiniteSample;
  d.failure->voice = 3;
  EXPECT_EQ(diagnostic_stop_text(d),
            "Sound rendering stopped at source frame 1100 after 100/512 frames: instrument "
            "render failed at voice 3: nonfinite instrument source sample");

  // Adding 100 to this start would pass the 64-bit limit, so the expected text holds the largest
  // value instead of a wrapped small one.
  d.start_frame = kMax - 10;
  // A fresh fault drops the voice and cause set above, and the text then leaves out the "at voice"
  // part.
  d.failure = synth::SourceFault{};
  EXPECT_EQ(diagnostic_stop_text(d),
            "Sound rendering stopped at source frame 18446744073709551615 after 100/512 frames: "
            "instrument render failed: instrument source rejected the frame");

  // A diagnostic without a failure has nothing to describe, and asking for its text counts as an
  // internal error, not as an empty text.
  d.failure.reset();
  EXPECT_THROW(diagnostic_stop_text(d), base::InternalError);
}

// Builds a publication whose patch is compiled against the given pool, with effects that pass the
// sound through. The revision also serves as the request id, so one number identifies the
// publication.
PublishedSession warm_publication(const std::shared_ptr<storage::SynthesisBudget>& pool,
                                  std::uint64_t revision) {
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly(), nullptr, pool);
  EXPECT_TRUE(program.has_value());
  PublishedSession published;
  published.effects_setup = fx::effect_document_passthrough();
  published.patch = std::move(*program);
  published.revision = revision;
  published.request_id = revision;
  published.start_audio = true;
  return published;
}

// A sound compiled against another pool cannot play in this session, whether
// it opens the session or is published to it.
TEST(NativeSession, PublishedDocumentsMustBelongToThePool) {
  // Both pools have the same limits, so a refusal can only come from which pool the patch belongs
  // to, not from its size.
  const auto pool = storage::new_synthesis_budget({256ull * 1024 * 1024, 100000});
  const auto other = storage::new_synthesis_budget({256ull * 1024 * 1024, 100000});
  const EngineOutputChoice output{std::make_shared<audio::NullAudioHost>(), std::nullopt};
  const SessionMusicalClock clock;
  auto refused =
      open_native_session(warm_publication(other, 1), MidiRouting{}, false, clock, pool, output);
  ASSERT_FALSE(refused.has_value());
  auto opened =
      open_native_session(warm_publication(pool, 1), MidiRouting{}, false, clock, pool, output);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  auto applied = apply_published_document(**opened, warm_publication(other, 2));
  ASSERT_FALSE(applied.has_value());
  // Opening and updating must refuse a foreign patch with the same text.
  EXPECT_EQ(applied.error(), refused.error());
  // The refused update must leave the session usable: revision 3 is accepted straight after it,
  // and the session then reports 3, never having taken 2.
  auto accepted = apply_published_document(**opened, warm_publication(pool, 3));
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  // The outer result says the update was accepted; the optional inside it must be empty.
  EXPECT_FALSE(accepted->has_value());
  EXPECT_EQ(describe_native_session(**opened).document_revision, 3u);
  // Closing takes over the session, so `opened` must not be used after this.
  close_native_session(std::move(*opened));
}

}  // namespace
}  // namespace veltrane::engine

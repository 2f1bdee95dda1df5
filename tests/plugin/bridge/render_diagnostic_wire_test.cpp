// The render-diagnostic stream's window, snapshot rules and payloads, with
// records built by hand and records pushed through the audio thread's
// producer.
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>
#include <vector>

#include "core/audio_device/scope/output_scope.hpp"
#include "tests/plugin/bridge/render_diagnostic_example.hpp"

namespace veltrane::plugin::bridge {
namespace {

using synth::PhaseFailure;
using synth::SourceFaultCause;
using synth_host::RenderDiagnosticRecord;
using synth_host::SessionRevision;

// The example uses this revision for the whole status and for its event. Changing a single owner
// or number by one is therefore enough to make the parts disagree.
constexpr SessionRevision kDiagnosticScope{2, 4};

// The phase work counters 1..32 in engine order, the wide eleventh at 2^40.
synth::PhaseMixtureWork diagnostic_phase_work() {
  // The result must match the "work" arrays in the expected JSON position by position, so the
  // order of the pointers below is part of the test. A counter that changes places here would show
  // up as a swapped number in the payload.
  synth::PhaseMixtureWork work;
  // These are the 31 counters of 32 bits. The one of 64 bits, zero_components, cannot be reached
  // through this pointer type and is set on its own below.
  std::uint32_t* narrow[] = {
      &work.candidate_panels,
      &work.stable_panels,
      &work.boundary_panels,
      &work.component_attempts,
      &work.taylor_preparation_failures,
      &work.taylor_preflight_refinements,
      &work.taylor_completion_attempts,
      &work.taylor_completion_failures,
      &work.reader_hull_calls,
      &work.boundary_admitted_panels,
      &work.affine_attempts,
      &work.affine_component_attempts,
      &work.affine_admitted_intervals,
      &work.affine_harmonics,
      &work.affine_series_terms,
      &work.reader_affine_attempts,
      &work.reader_cell_pieces,
      &work.reader_cell_boundaries,
      &work.reader_affine_admitted_intervals,
      &work.reader_polynomial_attempts,
      &work.reader_polynomial_component_evaluations,
      &work.reader_polynomial_radius_evaluations,
      &work.reader_polynomial_admitted_panels,
      &work.reader_polynomial_fallbacks,
      &work.derivative_anchor_builds,
      &work.derivative_anchor_shifts,
      &work.derivative_anchor_completion_attempts,
      &work.derivative_anchor_fallbacks,
      &work.reader_moment_blocks,
      &work.reader_moment_cells,
      &work.reader_moment_fallbacks,
  };
  // The first ten counters get 1 to 10 and the rest 12 to 32: i = 9 gives 10 and i = 10 gives 12.
  // The number 11 is left out because the eleventh wire position belongs to zero_components, whose
  // value 2^40 = 1099511627776 does not fit in 32 bits.
  for (std::uint32_t i = 0; i < 31; ++i) *narrow[i] = i < 10 ? i + 1 : i + 2;
  work.zero_components = std::uint64_t{1} << 40;
  return work;
}

// A phase cause is written from two parts that must be set together, the cause and the node fault
// that holds its detail. With the cause alone the encoder refuses the snapshot. Voice, node and
// lane keep their defaults, and a caller that needs them sets them afterwards.
synth::SourceFault diagnostic_phase_source(PhaseFailure failure) {
  synth::SourceFault source;
  source.cause = SourceFaultCause::Phase;
  source.node_fault = synth::NodeFault::moment(failure);
  return source;
}

// Builds in memory the event that the golden text spells out, so the two must be changed together.
// The frames completed and the fault's offset are both 96 because the snapshot check demands that
// they agree.
RenderDiagnosticRecord diagnostic_example_event() {
  RenderDiagnosticRecord record;
  record.ordinal = 3;
  record.scope = kDiagnosticScope;
  record.requested = 256;
  record.completed = 96;
  synth::SourceFault source =
      diagnostic_phase_source(PhaseFailure{PhaseFailure::Prefilter{7, diagnostic_phase_work()}});
  source.voice = 5;
  source.node = 12;
  source.lane = 2;
  // The positional values are offset 96, track 0, generation 1 and no tail slot, followed by the
  // source filled in above.
  record.fault = synth::RenderFault{96, 0, 1, std::nullopt, source};
  record.work.values[0] = 96;
  // The block's work has 33 values: the 96 in front and then 32 in the pattern of the phase
  // counters. Index 11 is overwritten with 2^40, which puts the wide value one place further on
  // than in the phase array.
  for (std::size_t i = 1; i < 33; ++i) record.work.values[i] = i;
  record.work.values[11] = std::uint64_t{1} << 40;
  return record;
}

// The smallest snapshot with a real event in it, which must pass the check unchanged because the
// other tests start from it and alter one thing. Health is given as ordinal, active, dropped and
// exhausted, and its ordinal 3 is that of the one event.
RenderDiagnosticSnapshot diagnostic_example_snapshot() {
  RenderDiagnosticSnapshot snapshot;
  snapshot.status = {kDiagnosticScope, kDiagnosticScope, kDiagnosticScope};
  snapshot.health = {3, true, 0, false};
  snapshot.events[0] = diagnostic_example_event();
  snapshot.retained = 1;
  snapshot.output_scope = {true, 0, std::nullopt};
  return snapshot;
}

// Replaces the first match only, so the pattern must be long enough to name the place meant:
// "number":4 alone would hit the status before the event. A pattern that is not found fails the
// test, since the case would otherwise run on an unaltered payload.
std::string diagnostic_replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const auto at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

// Encoding is compared byte for byte, which fixes the encoder's key order and spacing. Decoding is
// compared as a value, because the decoder also takes keys in another order.
TEST(RenderDiagnosticWire, ExampleResponseIsTheGoldenPayloadBothWays) {
  auto answer = render_diagnostic_answer(diagnostic_example_snapshot());
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, test::kRenderDiagnosticExampleAnswer);
  auto decoded = render_diagnostic_payload_decode(test::kRenderDiagnosticExampleAnswer);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(*decoded, diagnostic_example_snapshot());
}

TEST(RenderDiagnosticWire, EveryCauseIsWrittenByItsNameAndReadBack) {
  using Bound = synth::MomentFailureStage;
  const synth::PhaseMixtureWork work = diagnostic_phase_work();
  const synth::PhaseReturnFailure final_return{synth::PhaseReturnStage::FinalReturn, 3};
  // Makes a source for the causes that carry no detail, with every other field left at its
  // default.
  const auto plain = [](SourceFaultCause cause) {
    synth::SourceFault source;
    source.cause = cause;
    return source;
  };
  synth::SourceFault preparation = plain(SourceFaultCause::WavetablePreparation);
  preparation.node_fault =
      synth::NodeFault::preparation(synth::PreparationFailure::NonfiniteBounds);
  // Both bounds are exact in binary, and the payload carries them as the integer value of their
  // IEEE 754 bits. Doubling 0.25 to 0.5 raises the exponent by one, so end_bits is begin_bits plus
  // 2^52.
  synth::PhaseMixtureIntegrationError integration;
  integration.interval_index = 31;
  integration.begin = 0.25;
  integration.end = 0.5;
  integration.failure = synth::PhaseMixtureFailure::AccuracyNotMet;
  integration.work = work;
  // Must spell the same counters as diagnostic_phase_work, because the cases below paste it into
  // the text they expect.
  const std::string work_text =
      "[1,2,3,4,5,6,7,8,9,10,1099511627776,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,"
      "29,30,31,32]";
  struct Case {
    const char* name;
    synth::SourceFault source;
    std::string cause;
  };
  // The expected texts show three shapes: a cause without detail is a bare string, a group such as
  // "source_program" is an object of one key whose value names the member, and a cause with data
  // nests further objects.
  const Case cases[] = {
      {"nonfinite sample", plain(SourceFaultCause::NonfiniteSample), R"("nonfinite_sample")"},
      {"work overflow", plain(SourceFaultCause::WorkOverflow), R"("work_overflow")"},
      {"source rejected", plain(SourceFaultCause::SourceRejected), R"("source_rejected")"},
      {"event capacity", plain(SourceFaultCause::SourceProgramEventCapacity),
       R"({"source_program":"event_capacity"})"},
      {"external command", plain(SourceFaultCause::SourceProgramExternalCommand),
       R"({"source_program":"external_command"})"},
      {"cursor commit", plain(SourceFaultCause::SourceProgramCursorCommit),
       R"({"source_program":"cursor_commit"})"},
      {"preparation", preparation, R"({"wavetable_preparation":"nonfinite_bounds"})"},
      {"unsupported arithmetic", diagnostic_phase_source({PhaseFailure::UnsupportedArithmetic{}}),
       R"({"phase":"unsupported_arithmetic"})"},
      {"rate mismatch",
       diagnostic_phase_source({PhaseFailure::LookupRateMismatch{48000.0, 44100.0}}),
       R"({"phase":{"lookup_rate_mismatch":{"expected_bits":4676829883349860352,)"
       R"("actual_bits":4676293871431319552}}})"},
      {"integration", diagnostic_phase_source({PhaseFailure::Integration{integration}}),
       R"({"phase":{"integration":{"failure":"accuracy_not_met","interval":31,)"
       R"("begin_bits":4598175219545276416,"end_bits":4602678819172646912,"work":[1,2,3,4,5,6,)"
       R"(7,8,9,10,1099511627776,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,)"
       R"(32]}}})"},
      {"return", diagnostic_phase_source({PhaseFailure::Return{final_return, work}}),
       R"({"phase":{"return":{"failure":{"stage":"final_return","lane":3},"work":)" + work_text +
           "}}}"},
      {"bounds output",
       diagnostic_phase_source({PhaseFailure::Bounds{Bound{Bound::Output{}}, work}}),
       R"({"phase":{"bounds":{"failure":"output","work":)" + work_text + "}}}"},
      {"bounds prefilter",
       diagnostic_phase_source({PhaseFailure::Bounds{Bound{Bound::Prefilter{9}}, work}}),
       R"({"phase":{"bounds":{"failure":{"prefilter":{"interval":9}},"work":)" + work_text + "}}}"},
      {"bounds return",
       diagnostic_phase_source({PhaseFailure::Bounds{Bound{Bound::Return{final_return}}, work}}),
       R"({"phase":{"bounds":{"failure":{"return":{"stage":"final_return","lane":3}},"work":)" +
           work_text + "}}}"},
  };
  for (const Case& c : cases) {
    RenderDiagnosticSnapshot snapshot = diagnostic_example_snapshot();
    // The whole source is replaced, so the example's voice 5, node 12 and lane 2 go with it, and
    // the round trip also runs with those fields at their defaults.
    snapshot.events[0]->fault->source = c.source;
    auto answer = render_diagnostic_answer(snapshot);
    ASSERT_TRUE(answer) << c.name;
    // The cause is the last key of the fault, so the search text includes the brace that closes
    // the fault. A cause followed by anything more would not match.
    EXPECT_NE(answer->find(R"("cause":)" + c.cause + "},"), std::string::npos) << c.name << "\n"
                                                                               << *answer;
    auto decoded = render_diagnostic_payload_decode(*answer);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(*decoded, snapshot) << c.name;
  }
}

TEST(RenderDiagnosticWire, PhaseCauseWithoutItsRecordIsNotWritten) {
  RenderDiagnosticSnapshot snapshot = diagnostic_example_snapshot();
  // The cause still says Phase, but the record that would say which phase failure it was is gone.
  // The encoder has to return an error here and not write an incomplete cause.
  snapshot.events[0]->fault->source.node_fault.reset();
  auto answer = render_diagnostic_answer(snapshot);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(), kInvalidRenderDiagnosticText);
}

// One scope frame with recognisable samples, as text and as a record.
std::string diagnostic_frame_text(std::string_view generation, std::string_view rate,
                                  std::string_view stride, std::size_t rows = 8,
                                  std::size_t row_size = 32) {
  // Left and right share this text. The default of 8 rows by 32 gives the 256 samples of a valid
  // frame, and other sizes produce frames that the decoder must refuse.
  std::string samples = "[";
  for (std::size_t row = 0; row < rows; ++row) {
    samples += row == 0 ? "[" : ",[";
    for (std::size_t i = 0; i < row_size; ++i) {
      // 1065353216 is the bit pattern of 1.0f. It stands in the first place of the first row, and
      // the other samples are zero.
      samples += (i == 0 ? "" : ",") + std::to_string(row == 0 && i == 0 ? 1065353216 : 0);
    }
    samples += "]";
  }
  samples += "]";
  return std::string(R"({"generation":)") + std::string(generation) + R"(,"sequence":1,)" +
         R"("sample_rate_hz":)" + std::string(rate) + R"(,"stride":)" + std::string(stride) +
         R"(,"first_frame":0,"left":)" + samples + R"(,"right":)" + samples + "}";
}

// Most cases make one edit to the accepted golden text, so a refusal points at one rule. The
// accepted cases mark the near side of a limit or a spelling that is allowed, and keep the decoder
// from becoming stricter than intended.
TEST(RenderDiagnosticWire, DecoderRefusesEveryMalformedPayload) {
  const std::string base(test::kRenderDiagnosticExampleAnswer);
  // One event and these seven nulls make the eight slots of the window, so a null less or more
  // gives seven or nine events.
  const std::string events_tail = "null,null,null,null,null,null,null]";
  const std::string phase_work = "[1,2,3,4,5,6,7,8,9,10,1099511627776,";
  const std::string scope = R"("output_scope":{"connected":true,"dropped":0,"frame":null})";
  // Puts a frame in place of the null one. The connected flag can be turned off with it, because a
  // frame is valid only while the scope is connected.
  const auto with_frame = [&](const std::string& frame, bool connected = true) {
    return diagnostic_replaced(base, scope,
                               std::string(R"("output_scope":{"connected":)") +
                                   (connected ? "true" : "false") + R"(,"dropped":0,"frame":)" +
                                   frame + "}");
  };
  // Trailing spaces are allowed but count towards the size: 65536 bytes pass, and one more space
  // is refused.
  std::string padded = base;
  padded.resize(65536, ' ');
  const std::string_view prefix = R"({"version":5,"render_diagnostics":)";
  // Takes the inner object without the outer closing brace, hence the - 1, and appends the version
  // after it. The result holds the same data with the two top keys swapped.
  const std::string reordered = R"({"render_diagnostics":)" +
                                base.substr(prefix.size(), base.size() - prefix.size() - 1) +
                                R"(,"version":5})";
  const std::string phase_cause =
      R"({"phase":{"prefilter":{"interval":7,"work":[1,2,3,4,5,6,7,8,9,10,1099511627776,12,13,)"
      R"(14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32]}}})";
  struct Case {
    const char* name;
    std::string payload;
    bool accepted;
  };
  // The limits come in pairs. Lane 3 passes and lane 4 does not, 8000 and 384000 Hz pass while
  // 7999 and 384001 do not, and 2^32 - 1 fits the first phase counter while 2^40 does not. Voice
  // 64 fits its 8 bits and is still refused, so the snapshot rules also apply to decoded data. An
  // optional key may be missing or null, but a required one such as offset may not be missing.
  const Case cases[] = {
      {"65536 bytes with trailing spaces", padded, true},
      {"65537 bytes", padded + " ", false},
      {"empty", "", false},
      {"trailing text", base + "x", false},
      {"version 4", diagnostic_replaced(base, R"({"version":5)", R"({"version":4)"), false},
      {"version 6", diagnostic_replaced(base, R"({"version":5)", R"({"version":6)"), false},
      {"keys in another order", reordered, true},
      {"seven events", diagnostic_replaced(base, events_tail, "null,null,null,null,null,null]"),
       false},
      {"nine events",
       diagnostic_replaced(base, events_tail, "null,null,null,null,null,null,null,null]"), false},
      {"32 work values", diagnostic_replaced(base, "[96,1,", "[1,"), false},
      {"34 work values", diagnostic_replaced(base, "[96,1,", "[96,96,1,"), false},
      {"31 phase counters",
       diagnostic_replaced(base, phase_work, "[2,3,4,5,6,7,8,9,10,1099511627776,"), false},
      {"33 phase counters", diagnostic_replaced(base, phase_work, "[0," + phase_work.substr(1)),
       false},
      {"2^40 in the first phase counter",
       diagnostic_replaced(base, phase_work, "[1099511627776,2,3,4,5,6,7,8,9,10,1,"), false},
      {"2^32 - 1 in the first phase counter",
       diagnostic_replaced(base, phase_work, "[4294967295,2,3,4,5,6,7,8,9,10,1099511627776,"),
       true},
      {"extra key in health",
       diagnostic_replaced(base, R"("exhausted":false})", R"("exhausted":false,"x":1})"), false},
      {"repeated key in health",
       diagnostic_replaced(base, R"("exhausted":false})",
                           R"("exhausted":false,"exhausted":false})"),
       false},
      {"extra key at the top",
       diagnostic_replaced(base, R"({"version":5,)", R"({"version":5,"x":null,)"), false},
      {"health as an array",
       diagnostic_replaced(base, R"({"ordinal":3,"active":true,"dropped":0,"exhausted":false})",
                           "[3,true,0,false]"),
       false},
      {"tail slot missing", diagnostic_replaced(base, R"("tail_slot":null,)", ""), true},
      {"voice, node and lane null",
       diagnostic_replaced(base, R"("voice":5,"node":12,"lane":2,)",
                           R"("voice":null,"node":null,"lane":null,)"),
       true},
      {"offset missing", diagnostic_replaced(base, R"("offset":96,)", ""), false},
      {"fractional offset", diagnostic_replaced(base, R"("offset":96,)", R"("offset":96.0,)"),
       false},
      {"node above 32 bits", diagnostic_replaced(base, R"("node":12,)", R"("node":4294967296,)"),
       false},
      {"voice above 8 bits", diagnostic_replaced(base, R"("voice":5,)", R"("voice":256,)"), false},
      {"voice 64", diagnostic_replaced(base, R"("voice":5,)", R"("voice":64,)"), false},
      {"lane 4", diagnostic_replaced(base, R"("lane":2,)", R"("lane":4,)"), false},
      {"lane 3", diagnostic_replaced(base, R"("lane":2,)", R"("lane":3,)"), true},
      {"phase as a bare string", diagnostic_replaced(base, phase_cause, R"("phase")"), false},
      {"phase as null", diagnostic_replaced(base, phase_cause, R"({"phase":null})"), false},
      {"nonfinite sample as a one-key null object",
       diagnostic_replaced(base, phase_cause, R"({"nonfinite_sample":null})"), true},
      {"nonfinite sample with data",
       diagnostic_replaced(base, phase_cause, R"({"nonfinite_sample":1})"), false},
      {"unsupported arithmetic as a one-key null object",
       diagnostic_replaced(base, phase_cause, R"({"phase":{"unsupported_arithmetic":null}})"),
       true},
      {"source program as a bare string",
       diagnostic_replaced(base, phase_cause, R"("source_program")"), false},
      {"unknown return stage",
       diagnostic_replaced(
           base, phase_cause,
           R"({"phase":{"return":{"failure":{"stage":"halfband5","lane":0},"work":[1,2,3,)"
           R"(4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,)"
           R"(32]}}})"),
       false},
      {"unknown cause",
       diagnostic_replaced(base, R"({"phase":{"prefilter")", R"({"phaze":{"prefilter")"), false},
      {"cause object with a second key",
       diagnostic_replaced(base, R"(]}}}},"work")", R"(]}},"nonfinite_sample":null}},"work")"),
       false},
      {"retained 9", diagnostic_replaced(base, R"("retained":1,)", R"("retained":9,)"), false},
      {"retained 2 with one event",
       diagnostic_replaced(base, R"("retained":1,)", R"("retained":2,)"), false},
      {"retained 0 with one event",
       diagnostic_replaced(base, R"("retained":1,)", R"("retained":0,)"), false},
      {"retained above 8 bits", diagnostic_replaced(base, R"("retained":1,)", R"("retained":256,)"),
       false},
      {"committed commands",
       diagnostic_replaced(base, R"("committed_commands":0,)", R"("committed_commands":1,)"),
       false},
      {"status version 2",
       diagnostic_replaced(base, R"("status":{"version":1,)", R"("status":{"version":2,)"), false},
      {"incoherent status",
       diagnostic_replaced(
           base, R"("installed":{"version":1,"kind":"session_revision","owner":2,"number":4})",
           R"("installed":{"version":1,"kind":"session_revision","owner":2,"number":5})"),
       false},
      {"event scope of owner 0",
       diagnostic_replaced(base, R"("scope":{"version":1,"kind":"session_revision","owner":2,)",
                           R"("scope":{"version":1,"kind":"session_revision","owner":0,)"),
       false},
      {"event scope of an authoring kind",
       diagnostic_replaced(base, R"("scope":{"version":1,"kind":"session_revision",)",
                           R"("scope":{"version":1,"kind":"authoring_revision",)"),
       false},
      {"event scope ahead of the latest admitted",
       diagnostic_replaced(base, R"("number":4},"requested")", R"("number":5},"requested")"),
       false},
      {"frame with generation 1 at 8000 Hz", with_frame(diagnostic_frame_text("1", "8000", "1")),
       true},
      {"frame at 384000 Hz", with_frame(diagnostic_frame_text("1", "384000", "1")), true},
      {"frame at 7999 Hz", with_frame(diagnostic_frame_text("1", "7999", "1")), false},
      {"frame at 384001 Hz", with_frame(diagnostic_frame_text("1", "384001", "1")), false},
      {"frame of stride 2", with_frame(diagnostic_frame_text("1", "48000", "2")), false},
      {"frame of generation 0", with_frame(diagnostic_frame_text("0", "48000", "1")), false},
      {"frame while disconnected", with_frame(diagnostic_frame_text("1", "48000", "1"), false),
       false},
      {"frame of 7 rows", with_frame(diagnostic_frame_text("1", "48000", "1", 7)), false},
      {"frame rows of 33", with_frame(diagnostic_frame_text("1", "48000", "1", 8, 33)), false},
      {"scope without a frame key", diagnostic_replaced(base, R"(,"frame":null})", "}"), true},
  };
  for (const Case& c : cases) {
    auto decoded = render_diagnostic_payload_decode(c.payload);
    // The payload is cut to 2000 characters because the padded cases would flood the failure
    // message with 65536 bytes.
    EXPECT_EQ(decoded.has_value(), c.accepted) << c.name << "\n" << c.payload.substr(0, 2000);
    if (!decoded) {
      // The decoder gives this one text for each refusal. That includes the incoherent status, for
      // which the check on a snapshot in memory returns kIncoherentStatusText, as
      // CheckRulesInOrder shows.
      EXPECT_EQ(decoded.error().message(), kInvalidRenderDiagnosticText) << c.name;
    }
  }
}

// Samples are sent as the integer value of their bits, since JSON has no NaN and a decimal number
// could lose bits. The flat 256 samples of a reading become 8 rows of 32 on the way.
TEST(RenderDiagnosticWire, ScopeSamplesTravelAsBitPatterns) {
  audio_device::ScopeReading reading;
  reading.active = true;
  reading.dropped_snapshots = 3;
  reading.has_snapshot = true;
  reading.latest.generation = 2;
  reading.latest.sequence = 5;
  reading.latest.sample_rate = 44100;
  reading.latest.start_frame = 512;
  reading.latest.left[0] = 1.0f;
  // The last sample, index 255 = 7 * 32 + 31, must arrive at row 7, column 31. Together with index
  // 0 this checks both ends of the split into rows.
  reading.latest.right[255] = -1.0f;
  // A NaN with a payload bit set, 0x7FC00001 = 2143289345. Its exact bits must come through, and
  // as integers they can be compared, while a float NaN is not even equal to itself.
  reading.latest.left[1] = std::bit_cast<float>(std::uint32_t{0x7FC00001});
  RenderDiagnosticSnapshot snapshot = diagnostic_example_snapshot();
  snapshot.output_scope = scope_wire_from_reading(reading);
  ASSERT_TRUE(snapshot.output_scope.frame);
  EXPECT_EQ(snapshot.output_scope.frame->left[0][0], 1065353216u);
  EXPECT_EQ(snapshot.output_scope.frame->right[7][31], 3212836864u);
  auto answer = render_diagnostic_answer(snapshot);
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find(R"("output_scope":{"connected":true,"dropped":3,"frame":{"generation":2,)"
                         R"("sequence":5,"sample_rate_hz":44100,"stride":1,"first_frame":512,)"
                         R"("left":[[1065353216,2143289345,0,)"),
            std::string::npos);
  auto decoded = render_diagnostic_payload_decode(*answer);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->output_scope, snapshot.output_scope);
}

TEST(RenderDiagnosticWire, CheckRulesInOrder) {
  using Mutation = void (*)(RenderDiagnosticSnapshot&);
  // The mutation is a plain function pointer, so the lambdas below cannot capture anything and
  // work on the snapshot they are given.
  struct Case {
    const char* name;
    Mutation mutate;
    std::string_view failure;  // empty: accepted
  };
  // Each case starts from a fresh example snapshot: event ordinal 3, 96 of 256 frames completed,
  // scope and status all at owner 2, number 4.
  const Case cases[] = {
      {"valid", [](RenderDiagnosticSnapshot&) {}, ""},
      {"installed of another owner",
       [](RenderDiagnosticSnapshot& s) { s.status.installed.owner = 3; }, kIncoherentStatusText},
      {"installed after latest admitted",
       [](RenderDiagnosticSnapshot& s) { s.status.installed.number = 5; }, kIncoherentStatusText},
      {"rendered after installed",
       [](RenderDiagnosticSnapshot& s) { s.status.last_rendered->number = 5; },
       kIncoherentStatusText},
      {"incoherent status wins over a bad window",
       [](RenderDiagnosticSnapshot& s) {
         // Breaks both the status and the window, and the error must be the one for the status.
         // This fixes the order in which the check looks at them.
         s.status.installed.owner = 3;
         s.retained = 9;
       },
       kIncoherentStatusText},
      {"retained 9", [](RenderDiagnosticSnapshot& s) { s.retained = 9; },
       kInvalidRenderDiagnosticText},
      {"exhausted with an ordinal", [](RenderDiagnosticSnapshot& s) { s.health.exhausted = true; },
       kInvalidRenderDiagnosticText},
      {"exhausted with ordinal 0",
       [](RenderDiagnosticSnapshot& s) {
         // An exhausted channel must report ordinal 0, and it may then be active as well. The
         // event with ordinal 3 stays in the window and is still accepted.
         s.health = {0, true, 5, true};
       },
       ""},
      {"active with ordinal 0", [](RenderDiagnosticSnapshot& s) { s.health.ordinal = 0; },
       kInvalidRenderDiagnosticText},
      {"inactive with ordinal 0",
       [](RenderDiagnosticSnapshot& s) {
         // Without exhaustion, ordinal 0 is allowed only while the channel is inactive, as it is
         // before a first fault.
         s.health = {0, false, 0, false};
       },
       ""},
      {"event in a slot past retained",
       [](RenderDiagnosticSnapshot& s) {
         // The copy gets its own ordinal, 4, so the order of the ordinals is right and the case
         // fails only because slot 1 is filled while retained still says 1.
         s.events[1] = s.events[0];
         s.events[1]->ordinal = 4;
       },
       kInvalidRenderDiagnosticText},
      {"two events",
       [](RenderDiagnosticSnapshot& s) {
         // The same two events with a matching count are accepted. Health still reports ordinal 3
         // although the newest event is 4, so the check does not hold events to the health
         // ordinal.
         s.events[1] = s.events[0];
         s.events[1]->ordinal = 4;
         s.retained = 2;
       },
       ""},
      {"equal retained_ordinals",
       [](RenderDiagnosticSnapshot& s) {
         // Both events carry ordinal 3. Ordinals must rise strictly from slot to slot, so a
         // repeated one is refused even though the count is right.
         s.events[1] = s.events[0];
         s.retained = 2;
       },
       kInvalidRenderDiagnosticText},
      {"ordinal 0", [](RenderDiagnosticSnapshot& s) { s.events[0]->ordinal = 0; },
       kInvalidRenderDiagnosticText},
      {"no fault", [](RenderDiagnosticSnapshot& s) { s.events[0]->fault.reset(); },
       kInvalidRenderDiagnosticText},
      {"committed a command",
       [](RenderDiagnosticSnapshot& s) { s.events[0]->committed_commands = 1; },
       kInvalidRenderDiagnosticText},
      {"completed the block",
       [](RenderDiagnosticSnapshot& s) {
         // The offset moves along with the completed frames, so that rule still holds. What fails
         // is that a faulted block must stop short of the request, and 256 of 256 does not.
         s.events[0]->completed = 256;
         s.events[0]->fault->offset = 256;
       },
       kInvalidRenderDiagnosticText},
      {"nothing requested",
       [](RenderDiagnosticSnapshot& s) {
         // With 0 of 0 frames the offset agrees, but completed is not below requested.
         s.events[0]->requested = 0;
         s.events[0]->completed = 0;
         s.events[0]->fault->offset = 0;
       },
       kInvalidRenderDiagnosticText},
      {"one frame requested, none completed",
       [](RenderDiagnosticSnapshot& s) {
         // 0 of 1 is the smallest block that can hold a fault: completed is below requested, and
         // the offset of 0 agrees with it.
         s.events[0]->requested = 1;
         s.events[0]->completed = 0;
         s.events[0]->fault->offset = 0;
       },
       ""},
      {"offset apart from completed",
       [](RenderDiagnosticSnapshot& s) { s.events[0]->fault->offset = 95; },
       kInvalidRenderDiagnosticText},
      {"voice 64", [](RenderDiagnosticSnapshot& s) { s.events[0]->fault->source.voice = 64; },
       kInvalidRenderDiagnosticText},
      {"voice 63", [](RenderDiagnosticSnapshot& s) { s.events[0]->fault->source.voice = 63; }, ""},
      {"lane 4", [](RenderDiagnosticSnapshot& s) { s.events[0]->fault->source.lane = 4; },
       kInvalidRenderDiagnosticText},
      {"scope ahead", [](RenderDiagnosticSnapshot& s) { s.events[0]->scope.number = 5; },
       kInvalidRenderDiagnosticText},
      {"scope of another owner", [](RenderDiagnosticSnapshot& s) { s.events[0]->scope.owner = 1; },
       kInvalidRenderDiagnosticText},
      {"superseded scope", [](RenderDiagnosticSnapshot& s) { s.events[0]->scope.number = 1; }, ""},
      {"frame while disconnected",
       [](RenderDiagnosticSnapshot& s) {
         // The frame is otherwise valid, with generation 1, sequence 1, 48000 Hz, stride 1 and
         // first frame 0. It is the cleared connected flag that makes the snapshot fail.
         s.output_scope.connected = false;
         s.output_scope.frame = ScopeFrameWire{1, 1, 48000, 1, 0, {}, {}};
       },
       kInvalidRenderDiagnosticText},
      {"frame of sequence 0",
       [](RenderDiagnosticSnapshot& s) {
         // The second value is the sequence. Sequences start at 1, so 0 is refused even on a
         // connected scope.
         s.output_scope.frame = ScopeFrameWire{1, 0, 48000, 1, 0, {}, {}};
       },
       kInvalidRenderDiagnosticText},
  };
  for (const Case& c : cases) {
    RenderDiagnosticSnapshot snapshot = diagnostic_example_snapshot();
    c.mutate(snapshot);
    // The check is run directly and again through the encoder. Both must give the same verdict
    // with the same text, so a snapshot that fails the check is never written out.
    auto checked = render_diagnostic_snapshot_check(snapshot);
    auto answer = render_diagnostic_answer(snapshot);
    if (c.failure.empty()) {
      EXPECT_TRUE(checked) << c.name;
      ASSERT_TRUE(answer) << c.name;
      auto decoded = render_diagnostic_payload_decode(*answer);
      ASSERT_TRUE(decoded) << c.name;
      EXPECT_EQ(*decoded, snapshot) << c.name;
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().message(), c.failure) << c.name;
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().message(), c.failure) << c.name;
    }
  }
}

// Recognition goes by the parsed shape: exactly two keys, version 5 and the one request name. Key
// order and surrounding spaces do not matter, but an extra or repeated key does.
TEST(RenderDiagnosticWire, RequestIsRecognisedOnlyInItsOwnShape) {
  auto request = render_diagnostic_request_encode();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, R"({"version":5,"request":"render_diagnostics"})");
  struct Case {
    std::string payload;
    bool recognised;
  };
  // The request name carries no data, so it may be a bare string or an object of one key with
  // null, while the same object with 1 is refused. The last case is a valid request pushed over
  // the size limit by 65536 spaces.
  const Case cases[] = {
      {*request, true},
      {R"({"request":"render_diagnostics","version":5})", true},
      {R"({"version":5,"request":{"render_diagnostics":null}})", true},
      {R"( {"version":5,"request":"render_diagnostics"} )", true},
      {R"({"version":4,"request":"render_diagnostics"})", false},
      {R"({"version":6,"request":"render_diagnostics"})", false},
      {R"({"version":5,"request":"status"})", false},
      {R"({"version":5,"request":{"render_diagnostics":1}})", false},
      {R"({"version":5,"request":"render_diagnostics","x":1})", false},
      {R"({"version":5,"version":5,"request":"render_diagnostics"})", false},
      {R"({"version":5})", false},
      {R"([5,"render_diagnostics"])", false},
      {R"({"version":5,"request":"render_diagnostics"}x)", false},
      {R"({"version":1,"request":"status"})", false},
      {"", false},
      {R"({"version":5,"request":"render_diagnostics"})" + std::string(65536, ' '), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_diagnostic_request_recognise(c.payload), c.recognised) << c.payload;
  }
}

// --- the window, fed by the audio thread's producer -----------------------

struct DiagnosticChannel {
  // The producer stands for the audio thread's end and the window for the side that answers
  // requests. Both live as long as the channel, so numbering and retained events carry over from
  // one poll to the next.
  synth_host::RenderDiagnosticProducer producer =
      synth_host::render_diagnostic_producer_create().value();
  RenderDiagnosticWindow window;

  // Pushes a block of 64 frames that failed after 10. The ordinal is not set here because the
  // producer numbers the faults, and the offset repeats the completed frames so that the snapshot
  // can pass the check.
  void fault() {
    RenderDiagnosticRecord record;
    record.fault = synth::RenderFault{};
    record.fault->source.cause = SourceFaultCause::WorkOverflow;
    record.fault->offset = 10;
    record.completed = 10;
    synth_host::render_diagnostic_push(producer, kDiagnosticScope, 64, record);
  }
  void clean(std::uint64_t frames) {
    // A record without a fault whose completed frames equal the request is a clean block. It adds
    // no event and clears the active flag in the health.
    RenderDiagnosticRecord record;
    record.completed = frames;
    synth_host::render_diagnostic_push(producer, kDiagnosticScope, frames, record);
  }
  RenderDiagnosticSnapshot poll() {
    std::array<RenderDiagnosticRecord, kRenderDiagnosticWindowSlots> drained;
    // One poll takes at most as many records as the window has slots, and n says how many entries
    // of the array were filled. The entries after that must not reach the window.
    const std::size_t n = producer.ring()->pop_some(drained);
    // Merges the drained records into the window and builds the snapshot from the result. Health
    // comes from the shared state and not from the records, so faults that found no room in the
    // ring are still counted.
    return render_diagnostic_collect(
        window, std::span<const RenderDiagnosticRecord>(drained.data(), n),
        synth_host::render_diagnostic_health_read(*producer.shared()),
        {kDiagnosticScope, kDiagnosticScope, std::nullopt}, ScopeWire{true, 0, {}});
  }
};

std::vector<std::uint64_t> retained_ordinals(const RenderDiagnosticSnapshot& snapshot) {
  std::vector<std::uint64_t> out;
  // Empty slots are skipped, so the length of the result is the number of events present and can
  // be compared with retained.
  for (const auto& event : snapshot.events) {
    if (event) out.push_back(event->ordinal);
  }
  return out;
}

TEST(RenderDiagnosticWindow, TenFaultsBetweenPollsKeepEightAndNumberingGoesOn) {
  DiagnosticChannel channel;
  // Nothing is drained between the pushes, so the ring keeps the first eight and drops the faults
  // numbered 9 and 10. Those two still use up their ordinals: health reports ordinal 10 with 2
  // dropped.
  for (int i = 0; i < 10; ++i) channel.fault();
  RenderDiagnosticSnapshot first = channel.poll();
  EXPECT_EQ(retained_ordinals(first), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(first.retained, 8u);
  EXPECT_EQ(first.evicted, 0u);
  EXPECT_EQ(first.health, (synth_host::RenderDiagnosticHealth{10, true, 2, false}));
  ASSERT_TRUE(render_diagnostic_answer(first)) << "a full window is answered";

  // The next fault is ordinal 11; as the ninth retained event it evicts 1.
  channel.fault();
  // The jump from 8 to 11 is how a reader sees that events were lost in between. Dropped counts
  // losses in the ring and evicted counts events pushed out of the full window, so the first stays
  // at 2 while the second becomes 1.
  RenderDiagnosticSnapshot second = channel.poll();
  EXPECT_EQ(retained_ordinals(second), (std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7, 8, 11}));
  EXPECT_EQ(second.retained, 8u);
  EXPECT_EQ(second.evicted, 1u);

  // Asking again consumes nothing; a clean block clears `active` only.
  channel.clean(256);
  // The window gained nothing since the last poll, so the same eight events come back. The ordinal
  // 11 and the 2 dropped also stay, and only active turns false.
  RenderDiagnosticSnapshot third = channel.poll();
  EXPECT_EQ(retained_ordinals(third), retained_ordinals(second));
  EXPECT_EQ(third.health, (synth_host::RenderDiagnosticHealth{11, false, 2, false}));
  auto decoded = render_diagnostic_payload_decode(*render_diagnostic_answer(third));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, third);
}

// The merge compares each record with the newest ordinal in the window and takes only greater
// ones. This keeps the strictly rising order that the snapshot check requires.
TEST(RenderDiagnosticWindow, RecordsNotNewerThanTheNewestAreSkipped) {
  RenderDiagnosticWindow window;
  const auto record = [](std::uint64_t ordinal) {
    RenderDiagnosticRecord r = diagnostic_example_event();
    r.ordinal = ordinal;
    return r;
  };
  const std::vector<RenderDiagnosticRecord> first{record(4), record(5)};
  render_diagnostic_window_merge(window, first);
  // A diagnostic_replaced producer numbers from 1 again: skipped until it passes 5.
  const std::vector<RenderDiagnosticRecord> restarted{record(5), record(1), record(6)};
  render_diagnostic_window_merge(window, restarted);
  // 5 equals the newest and 1 is older, so both are skipped, and 6 is added to make three.
  EXPECT_EQ(window.retained, 3u);
  EXPECT_EQ(window.slots[0]->ordinal, 4u);
  EXPECT_EQ(window.slots[1]->ordinal, 5u);
  EXPECT_EQ(window.slots[2]->ordinal, 6u);
  EXPECT_FALSE(window.slots[3]);

  // Starts the counter one below its maximum, at 2^64 - 2, so that the merge below would wrap it.
  window.evicted = ~std::uint64_t{0} - 1;
  std::vector<RenderDiagnosticRecord> many;
  // Seven records, 7 to 13, join the three already held. Ten events in eight slots push out 4 and
  // 5, and those two evictions would take the counter from 2^64 - 2 to 0 if it did not stop at its
  // maximum.
  for (std::uint64_t i = 7; i < 14; ++i) many.push_back(record(i));
  render_diagnostic_window_merge(window, many);
  EXPECT_EQ(window.retained, 8u);
  EXPECT_EQ(window.slots[0]->ordinal, 6u);
  EXPECT_EQ(window.slots[7]->ordinal, 13u);
  EXPECT_EQ(window.evicted, ~std::uint64_t{0}) << "evictions saturate";
}

TEST(RenderDiagnosticWindow, ExhaustedChannelReportsOrdinalZero) {
  DiagnosticChannel channel;
  // The new producer uses the ring and shared state of the old one, so poll still reads what it
  // writes. With this third argument the first fault already finds the numbering used up.
  channel.producer = synth_host::RenderDiagnosticProducer(
      channel.producer.ring(), channel.producer.shared(), 0x7FFFFFFFFFFFFFFEu);
  channel.fault();
  RenderDiagnosticSnapshot snapshot = channel.poll();
  // The fault gets no ordinal, so it is counted as dropped and never reaches the window. Health is
  // still active, and the answer is valid because exhaustion permits ordinal 0.
  EXPECT_EQ(snapshot.health, (synth_host::RenderDiagnosticHealth{0, true, 1, true}));
  EXPECT_EQ(snapshot.retained, 0u);
  EXPECT_TRUE(render_diagnostic_answer(snapshot));
  channel.clean(64);
  snapshot = channel.poll();
  // A clean block ends the active state, but exhaustion and the dropped count remain.
  EXPECT_EQ(snapshot.health, (synth_host::RenderDiagnosticHealth{0, false, 1, true}));
  EXPECT_TRUE(render_diagnostic_answer(snapshot));
}

}  // namespace
}  // namespace veltrane::plugin::bridge

/*
 * Builds passing evidence for the precise-signals acceptance checks in memory, then damages one
 * detail at a time and compares the text of the refusal. precise_area_packet feeds
 * precise_area_painted, and precise_area_run joins both into phase records that the phase and
 * transition tests hand to the checkers. precise_area_edit changes a record through its compact
 * JSON text, so its patterns depend on key order and on the numbers the builders use. The artifact
 * and create-document tests write real files into a folder named after the process. The engine
 * test probes the same fixture patches and case table.
 */
#include "app/acceptance/areas/precise_signals/precise_signals.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/state/signals/signal_snapshot.hpp"
#include "core/json/reader.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "core/synth/tuning/tuning.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;

// Searches the table by name. A name that is not there yields the first case instead of an error,
// so callers must spell it exactly as the table does. The result refers to the table's own entry,
// not to a copy.
const PreciseCase& precise_area_case(std::string_view name) {
  for (const PreciseCase& c : kPreciseCases) {
    if (c.name == name) return c;
  }
  return kPreciseCases[0];
}

// Ties the fixture patch to its case entry: the tuning, the single modulation route and the design
// bytes at two render qualities.
TEST(PreciseFixturePatch, CompilesWithTheCaseFrequencyAndOneRouteOntoTheWatchedParameter) {
  for (const PreciseCase& c : kPreciseCases) {
    SCOPED_TRACE(std::string(c.name));
    const synth::Patch patch = build_precise_fixture_patch(c);
    // get_if gives null when the tuning holds another kind of payload, so the assertion has to
    // come before the first use of keys.
    const auto* keys = std::get_if<synth::TuningSpec::KeyFrequencies>(&patch.tuning.payload);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->frequencies_hz.size(), 128u);
    for (std::size_t k = 0; k < 128; ++k) {
      // Key 69 is the one key with a frequency; the other 127 entries must be empty.
      EXPECT_EQ(keys->frequencies_hz[k].has_value(), k == 69);
    }
    // Comparing bit patterns instead of doubles makes a frequency that is off by a single last bit
    // fail, with no tolerance involved.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*keys->frequencies_hz[69]), c.frequency_bits);
    ASSERT_EQ(patch.modulations.size(), 1u);
    EXPECT_EQ(patch.modulations[0].target, (synth::ParameterKey{1, precise_case_parameter(c)}));
    // The scale must be exactly 1/512. Multiplying by a power of two does not round here, so the
    // exact comparison with 1.0 is sound.
    EXPECT_EQ(patch.modulations[0].scale.widened() * 512.0, 1.0);
    EXPECT_EQ(patch.nodes.size(), 5u);
    EXPECT_TRUE(patch.macros.empty());
    auto initial = precise_design_bytes(patch);
    ASSERT_TRUE(initial.has_value()) << initial.error();
    // The copy differs from the first patch in its quality alone, so the unequal bytes below show
    // that quality is part of the design bytes. Initial and final designs could not be told apart
    // by digest otherwise.
    synth::Patch x2 = patch;
    x2.quality = synth::RenderQuality::X2;
    auto final_bytes = precise_design_bytes(x2);
    ASSERT_TRUE(final_bytes.has_value()) << final_bytes.error();
    EXPECT_NE(*initial, *final_bytes);
    // Encoding the first patch again must repeat the same bytes, since digests of them are
    // compared later in the evidence.
    EXPECT_EQ(precise_design_bytes(patch).value_or(""), *initial);
  }
}

// Sends one engine packet down the two judging paths: as JSON through inspect_precise_packet, and
// directly as a record through check_precise_parameter_sample. The accepted sample comes first,
// then two variants that must be refused.
TEST(PrecisePacketOf, CarriesTheEngineSampleIntoTheRecordTheJudgesRead) {
  const PreciseCase& c = precise_area_case("negative");
  synth::ObservationPacket packet{};
  packet.selection.probe.targets[0].target =
      synth::ProbeTarget::Parameter{{1, precise_case_parameter(c)}};
  packet.generation = 0;
  synth::ProbeAnswer<double> answer{};
  answer.voice = 0;
  answer.note = 69;
  answer.note_id = 1;
  answer.activation = 1;
  // The value is made from the case's bits rather than from a decimal literal, so no conversion
  // can round it.
  answer.values[0] = std::bit_cast<double>(c.expected_bits);
  // The sample is marked as binary64, while base and target stay binary32 values of 1.0. Both
  // judges accept this mix, and changing the first width is enough for a refusal further down.
  answer.details[0].precision = synth::ProbeWidth::Binary64;
  answer.details[0].base = synth::ProbeNumber{synth::ProbeWidth::Binary32, 1.0};
  answer.details[0].target = synth::ProbeNumber{synth::ProbeWidth::Binary32, 1.0};
  packet.body = answer;
  const PreciseObservationPacket record = precise_packet_of(packet, 4, 100, kPreciseRate);
  auto inspected = inspect_precise_packet(precise_observation_to_json(record), c);
  ASSERT_TRUE(inspected.has_value()) << inspected.error();
  // Token 4 is the second argument of precise_packet_of and has to come back unchanged after the
  // trip through JSON.
  EXPECT_EQ(inspected->token, 4u);
  EXPECT_TRUE(check_precise_parameter_sample(c, record).has_value());

  // A binary32 reading of the same value is caught by both judges.
  packet.body = [&] {
    // Works on a copy so that the accepted answer stays as it was. The value keeps its exact bits
    // and the width mark alone changes, so the refusals below come from the recorded width and not
    // from the number.
    synth::ProbeAnswer<double> narrow = answer;
    narrow.details[0].precision = synth::ProbeWidth::Binary32;
    return narrow;
  }();
  const PreciseObservationPacket narrow = precise_packet_of(packet, 4, 100, kPreciseRate);
  EXPECT_FALSE(inspect_precise_packet(precise_observation_to_json(narrow), c).has_value());
  auto sample = check_precise_parameter_sample(c, narrow);
  ASSERT_FALSE(sample.has_value());
  // rfind with position 0 is a test for a prefix: the message must start with the case name and
  // this text, while the details after the brace are left open.
  EXPECT_EQ(sample.error().rfind("negative precise parameter oracle differs: {", 0), 0u)
      << sample.error();

  // Replacing the answer by an error must give a record with the error set and no snapshot, and
  // such a record cannot pass as a sample.
  packet.body = synth::ObservationError{};
  const PreciseObservationPacket failed = precise_packet_of(packet, 4, 100, kPreciseRate);
  EXPECT_FALSE(failed.snapshot.has_value());
  ASSERT_TRUE(failed.error.has_value());
  EXPECT_FALSE(check_precise_parameter_sample(c, failed).has_value());
}

// Each row passes the same source message, yet it shows up in the expected text of status 4 alone.
// The other rows therefore also prove that the message does not leak into their text.
TEST(PreciseStatusText, NamesEveryWindowStatus) {
  const std::pair<std::uint8_t, std::string_view> rows[] = {
      {kSignalsAudioStopped, "Stopped"},
      {kSignalsObservationOff, "Off"},
      {kSignalsWaitingForDesign, "ApplyingDesign"},
      {kSignalsWaitingForBlock, "WaitingForSamples"},
      {kSignalsPacket, "Live"},
      {kSignalsHostUnavailable, "Unavailable"},
      {kSignalsHostStopping, "Stopping"},
      {4, "Issue(observation source stopped)"},
  };
  for (const auto& [status, text] : rows) {
    EXPECT_EQ(precise_status_text(status, "observation source stopped"), text);
  }
}

// A packet of the case's fixed protocol at `frame` (note, generation and
// quality from the frame windows), through the engine form.
PreciseObservationPacket precise_area_packet(const PreciseCase& c, std::uint64_t frame) {
  const bool late = frame >= kPreciseGenerationFrame;
  // The frame decides which note sounds. In precise_area_run frame 2048 gives note 1, frame 5120
  // gives note 2 and frame 9216 gives note 3, the last also with generation 1 and quality 1.
  const std::uint64_t note = frame < kPreciseActivationFrame ? 1 : (late ? 3 : 2);
  PreciseObservationPacket packet;
  packet.taps[0].target = synth::ProbeTarget::Parameter{{1, precise_case_parameter(c)}};
  packet.generation = late ? 1 : 0;
  // Notes 1, 2 and 3 give tokens 1, 3 and 4. precise_area_run overwrites this with its own token
  // sequence.
  packet.token = note == 1 ? 1 : note + 1;
  packet.frame = frame;
  packet.rate = kPreciseRate;
  PreciseSnapshot snapshot;
  snapshot.note_id = note;
  // Notes count from 1 and slots from 0, so note 3 sits in slot 2. The activation number below
  // simply equals the note.
  snapshot.slot = static_cast<std::uint8_t>(note - 1);
  snapshot.pitch = 69;
  snapshot.activation = note;
  snapshot.quality = late ? 1 : 0;
  PreciseValueEntry value;
  // The effective value carries the case's exact binary64 bits, while base and target are the
  // binary32 pattern for one. The difference between them is what the checks must be able to see.
  value.current = std::bit_cast<double>(c.expected_bits);
  value.base.form = PreciseBound::Bits32{kPreciseOneBits32};
  value.target.form = PreciseBound::Bits32{kPreciseOneBits32};
  // Just the adapter case records the processor's own copy. The engine test at the end expects the
  // same split from a real probe.
  if (c.adapter) value.processor_snapshot = kPreciseOneBits32;
  // Index 0 has to match taps[0] above, the tap that watches the case's parameter.
  snapshot.values[0] = value;
  packet.snapshot = snapshot;
  return packet;
}

// Lists the texts a phase would show on screen for this packet. It dereferences the snapshot and
// the note id without a test, so the packet must hold both.
std::vector<GalleyObservation> precise_area_painted(const PreciseCase& c,
                                                    const PreciseObservationPacket& packet,
                                                    bool hover) {
  // The rectangle lies well inside the clip, which agrees with the visible flag. The edits in the
  // phase test search for these exact numbers in the JSON, so changing them here means changing
  // those patterns too.
  const auto shown = [](std::string text) {
    GalleyObservation g;
    g.text = std::move(text);
    g.rect = {10, 10, 300, 24};
    g.clip = {0, 0, 1000, 650};
    g.fully_visible = true;
    return g;
  };
  std::vector<GalleyObservation> galleys;
  // The label is followed directly by the case's expected decimal text, so a value printed with
  // fewer digits would not match.
  std::string effective("Effective ");
  effective.append(c.expected_text);
  galleys.push_back(shown(effective));
  if (c.adapter) galleys.push_back(shown("Processor input 1"));
  // fmt prints the 8-bit slot as a number, not as a character. A row of the phase test rewrites
  // the identity part of this line, so its wording is shared with that pattern.
  galleys.push_back(shown(
      fmt::format("Slot {} \u00B7 note 69 \u00B7 identity Some(NoteId({})) \u00B7 activation {} "
                  "\u00B7 dropped 0",
                  packet.snapshot->slot, *packet.snapshot->note_id, packet.snapshot->activation)));
  // The format pads to 16 lower-case hex digits. For the ulp case this gives 0x3ff0000000000001,
  // and a row below shows that the same digits in upper case are refused.
  if (hover) galleys.push_back(shown(fmt::format("x\nIEEE-754 bits: 0x{:016x}", c.expected_bits)));
  return galleys;
}

// What the checkers receive: the phase records in order, and the captured packets that those
// phases may refer to. There is one packet fewer than there are phases, since the closed phase
// captures none.
struct PreciseAreaRun {
  std::vector<json::Value> phases;
  std::vector<json::Value> packets;
};

// The nine phases a passing capture records, with their packets.
PreciseAreaRun precise_area_run(const PreciseCase& c) {
  PreciseAreaRun run;
  // Both tables are indexed by phase. The first three entries share frame 0 because the frozen
  // display must not move, and 1024 shows that collection goes on behind it. Index 4 is the closed
  // phase, which takes the early branch and reads neither table.
  const std::uint64_t frames[] = {0, 0, 0, 1024, 0, 2048, 5120, 9216, 24500};
  // Reopening and the generation each start a new query.
  const std::uint64_t tokens[] = {1, 1, 1, 1, 1, 2, 2, 3, 3};
  for (std::size_t i = 0; i < kPrecisePhases.size(); ++i) {
    const std::string_view phase = kPrecisePhases[i];
    PreciseEvidenceState state;
    state.stream = 1;
    // A closed view keeps the token of the query it had, 1, but has no query, no latest packet, no
    // history and no painted texts. The loop continues here, so no packet is added to the run.
    if (phase == "closed") {
      state.token = 1;
      state.query = "None";
      state.status = "Off";
      run.phases.push_back(precise_evidence_to_json(phase, state, {}));
      continue;
    }
    PreciseObservationPacket packet = precise_area_packet(c, frames[i]);
    // Replaces the token that precise_area_packet derived from the note. At frame 2048 that would
    // still be 1, but the view has been reopened and needs 2.
    packet.token = tokens[i];
    state.token = packet.token;
    state.query = expected_query_text(c);
    state.status = "Live";
    // These two strings must equal the design digests that precise_area_phases_error passes to
    // check_precise_phases.
    state.design_sha256 = packet.generation == 1 ? "final" : "initial";
    state.latest = packet;
    // The history repeats the latest packet, so the same text occurs more than once in the phase's
    // JSON. That is why precise_area_edit replaces every match.
    state.history = {packet};
    run.packets.push_back(precise_observation_to_json(packet));
    // While the display is frozen, new packets are collected without being painted, so this phase
    // is recorded with an empty list of texts.
    const bool painted = phase != "collected_while_frozen";
    run.phases.push_back(
        precise_evidence_to_json(phase, state,
                                 painted ? precise_area_painted(c, packet, phase == "hover")
                                         : std::vector<GalleyObservation>{}));
  }
  return run;
}

// Turns the result into plain text, so that a failed comparison prints the refusal itself.
std::string precise_area_phases_error(const PreciseAreaRun& run, const PreciseCase& c) {
  auto checked = check_precise_phases(run.phases, run.packets, c, "initial", "final");
  return checked ? std::string("accepted") : checked.error();
}

// Rewrites one phase through its JSON text, every occurrence (the latest
// packet and its history alike).
void precise_area_edit(PreciseAreaRun& run, std::size_t phase, std::string_view from,
                       std::string_view to) {
  // Compact layout puts no white space between tokens, and the patterns in the tables are written
  // to match that.
  std::string text = acceptance::record_text(run.phases[phase], acceptance::RecordLayout::Compact);
  auto at = text.find(from);
  // A pattern that is not found fails the test; otherwise a row could go on with an unchanged
  // record. The assertion leaves this function alone, and the caller still continues.
  ASSERT_NE(at, std::string::npos) << text;
  // The search resumes behind the inserted text. One row replaces a query prefix by the same
  // prefix plus a space, so searching again from the same position would find it forever.
  for (; at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  // The edited text must still be valid JSON, so the checkers judge its content and not a parse
  // failure.
  auto parsed = json::parse_value(text);
  ASSERT_TRUE(parsed.has_value());
  run.phases[phase] = std::move(*parsed);
}

TEST(PrecisePhases, AcceptACaptureAndNameTheFirstBrokenPromise) {
  for (const PreciseCase& c : kPreciseCases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(precise_area_phases_error(precise_area_run(c), c), "accepted");
  }
  // The expected bits of this case are 0x3ff0000000000001, the next binary64 number above 1.0,
  // which makes it the narrowest miss a hover text has to show.
  const PreciseCase& ulp = precise_area_case("ulp");
  // One damage: a label for the trace, the index of the phase to edit, the text to find, its
  // replacement, and the exact message expected.
  struct Row {
    std::string_view what;
    std::size_t phase;
    std::string_view from;
    std::string_view to;
    std::string_view result;
  };
  // The hidden-text row flips the visible flag but leaves rectangle and clip alone, so it meets
  // the coordinate check and not the missing-text check.
  const Row rows[] = {
      {"renamed phase", 1, "\"phase\":\"hover\"", "\"phase\":\"frozen\"",
       "Precise galley phase/stream identity differs"},
      {"second stream", 3, "\"stream\":1", "\"stream\":2",
       "Precise galley phase/stream identity differs"},
      {"closed with history", 4, "\"history\":[]", "\"history\":[1]",
       "Precise closed phase retained source/history"},
      {"closed still live", 4, "\"status\":\"Off\"", "\"status\":\"Live\"",
       "Precise closed phase retained source/history"},
      {"other design", 7, "\"design_sha256\":\"final\"", "\"design_sha256\":\"initial\"",
       "Precise phase does not match its captured design/source/history"},
      {"other query", 0, "\"query\":\"Some(", "\"query\":\"Some( ",
       "Precise phase does not match its captured design/source/history"},
      {"effective text hidden", 5,
       "\"fully_visible\":true,\"rect\":[10.0,10.0,300.0,24.0],\"text\":\"Effective",
       "\"fully_visible\":false,\"rect\":[10.0,10.0,300.0,24.0],\"text\":\"Effective",
       "Precise galley clipping flag differs from its coordinates"},
      {"upper-case hover bits", 1, "0x3ff0000000000001", "0x3FF0000000000001",
       "Precise recorded full-bit hover is missing"},
      {"voice line of another identity", 6, "identity Some(NoteId(2))", "identity Some(NoteId(1))",
       "Precise recorded effective/processor galley is not fully visible"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what));
    // A fresh run for every row keeps one row's damage out of the next.
    PreciseAreaRun run = precise_area_run(ulp);
    precise_area_edit(run, row.phase, row.from, row.to);
    EXPECT_EQ(precise_area_phases_error(run, ulp), row.result);
  }

  // A hidden effective text whose flag is honest does not count.
  PreciseAreaRun hidden = precise_area_run(ulp);
  // The third clip number drops from 1000 to 100, short of the rectangle, so the false flag now
  // agrees with the coordinates. The refusal then comes from the missing effective text.
  precise_area_edit(hidden, 5,
                    "\"clip\":[0.0,0.0,1000.0,650.0],\"fully_visible\":true,\"rect\":[10.0,10.0,"
                    "300.0,24.0],\"text\":\"Effective",
                    "\"clip\":[0.0,0.0,100.0,650.0],\"fully_visible\":false,\"rect\":[10.0,10.0,"
                    "300.0,24.0],\"text\":\"Effective");
  EXPECT_EQ(precise_area_phases_error(hidden, ulp),
            "Precise recorded effective/processor galley is not fully visible");

  // The adapter also needs its processor input painted.
  const PreciseCase& adapter = precise_area_case("adapter");
  PreciseAreaRun missing = precise_area_run(adapter);
  // Phase 0 still paints the effective value and the voice line; the changed label alone must be
  // enough to refuse the adapter.
  precise_area_edit(missing, 0, "\"text\":\"Processor input 1\"", "\"text\":\"Processor input 2\"");
  EXPECT_EQ(precise_area_phases_error(missing, adapter),
            "Precise recorded effective/processor galley is not fully visible");

  // A latest packet that was never captured.
  PreciseAreaRun unknown = precise_area_run(ulp);
  // Taken as a copy, because std::erase moves elements while it compares, and a reference to the
  // first one would change under it. The first three phases recorded equal packets, so this
  // removes all three.
  const json::Value first = unknown.packets.front();
  std::erase(unknown.packets, first);
  EXPECT_EQ(precise_area_phases_error(unknown, ulp),
            "Precise phase does not match its captured design/source/history");
}

// Checks the digest of listed artifacts against files on disk, then the fixed list of names on its
// own.
TEST(PreciseArtifacts, ReadOnlyPlainNamesWithTheirRecordedDigests) {
  const fs::path folder = fs::temp_directory_path() /
                          ("precise_artifacts_" + std::to_string(static_cast<long>(::getpid())));
  // Clears what an earlier process with the same id may have left behind.
  fs::remove_all(folder);
  fs::create_directories(folder / "case");
  const fs::path dir = folder / "case";
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // anything reads it.
  std::ofstream(dir / "a.f32le", std::ios::binary) << "abc";
  // This file lies one level above the artifact folder and really exists. The row with
  // "../case.json" gives its true digest, so the refusal there must come from the name.
  std::ofstream(folder / "case.json", std::ios::binary) << "{}";
  const std::string digest = acceptance::sha256_hex("abc");
  const auto error_of = [&](std::string_view key, std::string_view value) {
    // The record holds a correct entry for a.f32le next to the pair under test, so a refusal can
    // be put down to that pair.
    acceptance::RecordBuilder record;
    record.text("a.f32le", digest);
    record.text(key, value);
    auto checked = check_precise_artifact_digests(dir, record.build());
    if (checked) return std::string("accepted");
    // text() is null for an error that is not plain text. Such an error becomes "other", which no
    // row expects.
    return checked.error().text() != nullptr ? *checked.error().text() : std::string("other");
  };
  constexpr std::string_view kDiffers = "Precise immutable artifact identity/hash differs";
  EXPECT_EQ(error_of("a.f32le", digest), "accepted");
  EXPECT_EQ(error_of("a.f32le", acceptance::sha256_hex("abd")), kDiffers);
  EXPECT_EQ(error_of("../case.json", acceptance::sha256_hex("{}")), kDiffers);
  // Joined to the folder, these three names lead to folders and not to files. They must be refused
  // as a wrong identity, unlike the missing file below, which reports a read failure.
  EXPECT_EQ(error_of(".", digest), kDiffers);
  EXPECT_EQ(error_of("..", digest), kDiffers);
  EXPECT_EQ(error_of("", digest), kDiffers);
  // A read failure is handed on as it is.
  EXPECT_EQ(error_of("missing.f32le", digest).rfind("cannot read missing.f32le", 0), 0u);

  acceptance::RecordBuilder names;
  for (const std::string_view name :
       {"performance.kzproj", "performance.f32le", "reference.f32le", "initial.kzpatch",
        "final.kzpatch", "packets-precise.json", "galleys.json"}) {
    // The digest of "abc" serves for all seven names, because this check is about the names alone.
    names.text(name, digest);
  }
  json::Value seven = names.build();
  EXPECT_TRUE(check_precise_artifact_names(seven).has_value());
  names.text("performance.kzproj", digest);
  // An eighth name outside the fixed list is enough for a refusal.
  names.text("case.json", digest);
  auto other = check_precise_artifact_names(names.build());
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "Precise artifact inventory differs");
  // A null inventory has its own message, distinct from one with the wrong names.
  EXPECT_EQ(check_precise_artifact_names(json::Value::null()).error(),
            "Precise artifact inventory missing");
  fs::remove_all(folder);
}

// Builds a case record that passes the protocol check. Its artifact digests are hashes of the
// names and no such files are written, so it suits checks that do not open the artifacts.
json::Value precise_area_case_record(const PreciseCase& c) {
  acceptance::RecordBuilder artifacts;
  for (const std::string_view name :
       {"performance.kzproj", "performance.f32le", "reference.f32le", "initial.kzpatch",
        "final.kzpatch", "packets-precise.json", "galleys.json"}) {
    artifacts.text(name, acceptance::sha256_hex(name));
  }
  acceptance::RecordBuilder record;
  record.text("schema", kPreciseAcceptanceSchema).text("case", c.name);
  // These numbers are stored as unsigned integers on purpose: the protocol check refuses the same
  // values written as 1.0 or 32768.0.
  record.unsigned_integer("rate", kPreciseRate).unsigned_integer("frames", kPreciseFrames);
  record.unsigned_integer("activation_change_frame", kPreciseActivationFrame);
  record.unsigned_integer("generation_change_frame", kPreciseGenerationFrame);
  record.unsigned_integer("stop_frame", kPreciseStopFrame);
  record.unsigned_integer("graph_changes", 1).text("expected_text", c.expected_text);
  record.set("artifacts", artifacts.build());
  return record.build();
}

std::string precise_area_text_error(const tl::expected<void, std::string>& result) {
  return result ? std::string("accepted") : result.error();
}

TEST(PreciseCaseProtocol, FixedNumbersMustBeUnsignedAndExact) {
  const PreciseCase& c = precise_area_case("positive");
  constexpr std::string_view kWindow = "Precise acceptance source-window protocol differs";
  // Two rows change just the number type, one moves the stop frame by one, and one drops the last
  // digit of the expected text. They share a single message.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"\"graph_changes\":1,", "\"graph_changes\":1.0,"},
      {"\"stop_frame\":24576", "\"stop_frame\":24575"},
      {"\"rate\":32768", "\"rate\":32768.0"},
      {"\"expected_text\":\"1.0000000018626451\"", "\"expected_text\":\"1.000000001862645\""},
  };
  const std::string good =
      acceptance::record_text(precise_area_case_record(c), acceptance::RecordLayout::Compact);
  EXPECT_EQ(precise_area_text_error(check_precise_case_protocol(precise_area_case_record(c), c)),
            "accepted");
  for (const auto& [from, to] : rows) {
    SCOPED_TRACE(std::string(to));
    std::string text = good;
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
    // The result is dereferenced without a test, which holds as long as each replacement leaves
    // valid JSON.
    EXPECT_EQ(precise_area_text_error(check_precise_case_protocol(*json::parse_value(text), c)),
              kWindow);
  }
  std::string other = good;
  // The name with its quotes is 14 characters long. The replacement has the same length and the
  // inventory still has seven entries, so a check by count would miss it.
  other.replace(other.find("\"galleys.json\""), 14, "\"galleys.jsom\"");
  EXPECT_EQ(precise_area_text_error(check_precise_case_protocol(*json::parse_value(other), c)),
            "Precise artifact inventory differs");
}

TEST(PreciseCreateDocument, NeedsTheFourCasesInOrderWithTheirExactBytes) {
  const fs::path folder = fs::temp_directory_path() /
                          ("precise_create_" + std::to_string(static_cast<long>(::getpid())));
  fs::remove_all(folder);
  std::vector<json::Value> entries;
  for (const PreciseCase& c : kPreciseCases) {
    fs::create_directories(folder / std::string(c.name));
    const json::Value record = precise_area_case_record(c);
    // The returned digest belongs to the file just written and goes into the entry, next to the
    // record itself. The checker can thus compare the folder with the document.
    auto digest =
        acceptance::write_json_artifact(folder / std::string(c.name), "case.json", record);
    ASSERT_TRUE(digest.has_value());
    acceptance::RecordBuilder entry;
    entry.text("case", c.name).text("case_sha256", *digest).set("result", record);
    entries.push_back(entry.build());
  }
  // The rate is passed as a JSON value, so a caller can vary its number type as well as its size.
  const auto document = [&](std::vector<json::Value> cases, json::Value rate) {
    acceptance::RecordBuilder created;
    created.text("schema", kPreciseAcceptanceSchema).set("rate", std::move(rate));
    created.set("cases", json::Value::array(cases));
    return created.build();
  };
  const auto error_of = [&](const json::Value& created) {
    auto checked = check_precise_create_document(folder, created);
    if (checked) return std::string("accepted");
    return checked.error().text() != nullptr ? *checked.error().text() : std::string("other");
  };
  const json::Value rate = json::Value::unsigned_integer(kPreciseRate);
  EXPECT_EQ(error_of(document(entries, rate)), "accepted");
  // Numerically the same rate, but stored as binary64, and therefore refused like the wrong rate
  // below.
  EXPECT_EQ(error_of(document(entries, json::Value::binary64(32768.0))),
            "Unsupported precise observation acceptance schema/rate");
  EXPECT_EQ(error_of(document(entries, json::Value::unsigned_integer(48000))),
            "Unsupported precise observation acceptance schema/rate");
  EXPECT_EQ(error_of(document({entries[0], entries[1], entries[2]}, rate)),
            "Incomplete precise case set");
  // A repeated entry makes five, so the set is refused although each of the four cases is present.
  EXPECT_EQ(error_of(document({entries[0], entries[1], entries[2], entries[3], entries[3]}, rate)),
            "Incomplete precise case set");
  // The count is right and the entries are intact, but the first two have changed places, so the
  // failure moves on to the identity check.
  EXPECT_EQ(error_of(document({entries[1], entries[0], entries[2], entries[3]}, rate)),
            "Precise case identity/hash differs");
  acceptance::RecordBuilder no_cases;
  no_cases.text("schema", kPreciseAcceptanceSchema).set("rate", rate);
  EXPECT_EQ(error_of(no_cases.build()), "Missing precise cases");

  // One white-space byte more in "ulp/case.json": the same JSON, another digest.
  { std::ofstream(folder / "ulp" / "case.json", std::ios::binary | std::ios::app) << " "; }
  EXPECT_EQ(error_of(document(entries, rate)), "Precise case identity/hash differs");
  // A byte that breaks the JSON is judged by the digest first as well.
  { std::ofstream(folder / "ulp" / "case.json", std::ios::binary | std::ios::app) << "}"; }
  EXPECT_EQ(error_of(document(entries, rate)), "Precise case identity/hash differs");
  fs::remove_all(folder);
}

// Takes the milestones from phases 0 and 7, the first sample and the first one with generation 1.
// Both phases record a latest packet, so the pointers from find can be dereferenced.
json::Value precise_area_milestones(const PreciseAreaRun& run, std::uint64_t held) {
  acceptance::RecordBuilder milestones;
  milestones.set("actual_first", *run.phases[0].find("latest"));
  milestones.set("actual_changed", *run.phases[7].find("latest"));
  milestones.unsigned_integer("held_source_frame", held);
  return milestones.build();
}

TEST(PreciseCapturedTransitions, FollowWatchFreezeCloseReopenAndTheNewSources) {
  const PreciseCase& c = precise_area_case("positive");
  const PreciseAreaRun run = precise_area_run(c);
  auto passed = check_captured_transitions(precise_area_milestones(run, 24500), run.phases, c);
  ASSERT_TRUE(passed.has_value()) << passed.error();
  // On success the checker returns the first and the changed sample, in that order.
  EXPECT_EQ(passed->first, *run.phases[0].find("latest"));
  EXPECT_EQ(passed->second, *run.phases[7].find("latest"));

  constexpr std::string_view kDiffers =
      "Precise captured milestone/freeze/open-query transition differs";
  struct Row {
    std::string_view what;
    std::size_t phase;
    std::string_view from;
    std::string_view to;
    std::string_view result;
  };
  // A brace in a token pattern restricts the match to places where the token is the last key of
  // its object. Going from phase 5 to 6 the token must stay 2, while the new generation in phase 7
  // must raise it to 3.
  const Row rows[] = {
      {"frozen display moved", 2, "\"frame\":0", "\"frame\":1", kDiffers},
      {"collection stopped while frozen", 3, "\"frame\":1024", "\"frame\":0", kDiffers},
      {"close kept the token of another query", 4, "\"token\":1", "\"token\":7", kDiffers},
      {"activation started a new query", 6, "\"token\":2}", "\"token\":5}", kDiffers},
      {"activation in another stream", 6, "\"stream\":1", "\"stream\":2", kDiffers},
      {"new generation kept the token", 7, "\"token\":3}", "\"token\":2}", kDiffers},
      {"reopened without a note identity", 5, "\"note_id\":1", "\"note_id\":null",
       "Precise milestone has no live source"},
      {"held sample without a frame", 8, "\"frame\":24500", "\"frames\":24500",
       "Precise evidence unsigned integer is missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what));
    PreciseAreaRun edited = precise_area_run(c);
    precise_area_edit(edited, row.phase, row.from, row.to);
    // The milestones come from an unedited run, so the damage sits in the phases alone.
    auto checked = check_captured_transitions(precise_area_milestones(precise_area_run(c), 24500),
                                              edited.phases, c);
    EXPECT_EQ(checked ? std::string("accepted") : checked.error(), row.result);
  }
  // The held sample's frame is the one recorded, inside the held window.
  for (const std::uint64_t held : {24499u, 24064u, 24576u}) {
    // The last phase recorded frame 24500. 24499 misses it by one, and 24576 is the stop frame
    // itself.
    EXPECT_FALSE(check_captured_transitions(precise_area_milestones(run, held), run.phases, c))
        << held;
  }
}

// The real engine on each case's fixture: one rendered frame of key 69
// shows the exact effective value in binary64, and only the FM operator's
// ratio (which its processor takes in binary32) carries the processor's
// copy.
TEST(PreciseFixtureEngine, ProbesTheExactEffectiveValueAndTheProcessorCopy) {
  for (const PreciseCase& c : kPreciseCases) {
    SCOPED_TRACE(std::string(c.name));
    auto program = synth::compile_patch(build_precise_fixture_patch(c));
    ASSERT_TRUE(program.has_value());
    auto host = synth::build_modular_host(std::move(*program), static_cast<float>(kPreciseRate), 4);
    ASSERT_TRUE(host);
    // Key 69 is the one key to which the fixture's tuning gives a frequency, so another key would
    // not suit this patch.
    host->note_on(69, 0.0f, 0.8f);
    std::array<float, 1> left{};
    std::array<float, 1> right{};
    host->render(left, right);
    synth::ProbeRequest request;
    request.targets[0].target = synth::ProbeTarget::Parameter{{1, precise_case_parameter(c)}};
    const auto answer = host->probe_signals_precise(request);
    ASSERT_TRUE(answer.has_value());
    const synth::ProbeTapDetail& detail = answer->details[0];
    // A binary32 reading would lose the difference. The positive case's 1.0000000018626451 lies
    // about 1.9e-9 above 1, while the step of binary32 there is about 1.2e-7, so it would round to
    // 1.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(answer->values[0]), c.expected_bits);
    EXPECT_EQ(detail.precision, synth::ProbeWidth::Binary64);
    EXPECT_EQ(detail.base, (synth::ProbeNumber{synth::ProbeWidth::Binary32, 1.0}));
    EXPECT_EQ(detail.target, (synth::ProbeNumber{synth::ProbeWidth::Binary32, 1.0}));
    // The copy is compared as binary32 bits and must be exactly one, although the effective value
    // above has its own binary64 bits. The other cases must report no copy.
    if (c.adapter) {
      ASSERT_TRUE(detail.processor_snapshot.has_value());
      EXPECT_EQ(std::bit_cast<std::uint32_t>(*detail.processor_snapshot), kPreciseOneBits32);
    } else {
      EXPECT_FALSE(detail.processor_snapshot.has_value());
    }
  }
}

}  // namespace
}  // namespace veltrane::app

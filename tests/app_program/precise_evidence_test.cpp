/*
 * Builds observation packets and painted text records in memory, writes them as JSON and runs them
 * through the evidence checks, comparing the exact bytes written and the exact error texts
 * returned. The packet tests start from one builder that produces a sample the checks accept for a
 * given case and frame, then change one field to see which check answers. Small adapters turn a
 * check's result into either "accepted" or its error, so one string comparison covers both
 * outcomes. The galley tests do the same with rectangles and clips, and one of them collects its
 * records from a headless frame. The tests share no mutable state and may run in any order.
 */
#include "app/acceptance/areas/precise_signals/precise_evidence.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::app {
namespace {

// Returns a reference into the case table itself, so it stays valid after the call and callers may
// keep it. The loop variable has to remain a reference for that to hold.
const PreciseCase& precise_test_case(std::string_view name) {
  for (const PreciseCase& c : kPreciseCases) {
    if (c.name == name) return c;
  }
  // An unmatched name yields the first case instead of a failure, so a name passed here has to be
  // spelled as in the table.
  return kPreciseCases[0];
}

// A sample the case's oracle accepts, of the note that sounds at `frame`.
PreciseObservationPacket precise_test_packet(const PreciseCase& c, std::uint64_t frame) {
  // The frame alone decides every identity field. Frame 100 gives note 1, slot 0, generation 0 and
  // token 1; frame 4096 gives note 2 and slot 1, still in generation 0; frame 9000 gives note 3,
  // slot 2, generation 1, token 3 and quality 1. Tests that want a mismatch overwrite fields
  // afterwards.
  const bool late = frame >= kPreciseGenerationFrame;
  PreciseObservationPacket packet;
  packet.taps[0].target = synth::ProbeTarget::Parameter{{1, precise_case_parameter(c)}};
  packet.generation = late ? 1 : 0;
  packet.token = late ? 3 : 1;
  packet.frame = frame;
  packet.rate = kPreciseRate;
  PreciseSnapshot snapshot;
  snapshot.note_id = frame < kPreciseActivationFrame ? 1 : (late ? 3 : 2);
  // Slots count from zero and notes from one, so the slot is the note less one. The note id has to
  // be set first, because the slot and the activation are both read from it.
  snapshot.slot = static_cast<std::uint8_t>(*snapshot.note_id - 1);
  snapshot.pitch = 69;
  snapshot.activation = *snapshot.note_id;
  snapshot.quality = late ? 1 : 0;
  PreciseValueEntry value;
  // The current value carries the full 64-bit pattern, while both bounds are the 32-bit pattern of
  // 1.0. That difference in width is what the value checks look at.
  value.current = std::bit_cast<double>(c.expected_bits);
  value.base.form = PreciseBound::Bits32{kPreciseOneBits32};
  value.target.form = PreciseBound::Bits32{kPreciseOneBits32};
  // The processor snapshot is present for the adapter case and absent otherwise; the value check
  // refuses it the other way round in either direction.
  if (c.adapter) value.processor_snapshot = kPreciseOneBits32;
  snapshot.values[0] = value;
  packet.snapshot = snapshot;
  return packet;
}

json::Value precise_test_json(const PreciseObservationPacket& packet) {
  return precise_observation_to_json(packet);
}

json::Value precise_test_parse(std::string_view text) {
  auto value = json::parse_value(text);
  // EXPECT is used because ASSERT cannot appear in a function that returns a value. A failed parse
  // is recorded, and the null value returned lets the caller carry on.
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// Compact output has no spaces after colons or commas. The literal comparisons and the text
// replacements in the tests below depend on that spelling.
std::string precise_test_compact(const json::Value& value) {
  return json::write_value(value, json::WriterOptions{.compact = true});
}

// An accepted packet's evidence is dropped here; the tests compare the verdict and its wording.
std::string precise_test_error(const tl::expected<PrecisePacketEvidence, std::string>& result) {
  return result ? std::string("accepted") : result.error();
}

TEST(PreciseCases, ExpectedValuesAreTheExactDyadicOffsetsAndTheirShortestTexts) {
  for (const PreciseCase& c : kPreciseCases) {
    SCOPED_TRACE(std::string(c.name));
    const double f = std::bit_cast<double>(c.frequency_bits);
    // Subtracting 512 and dividing by 512, a power of two, loses no bits here, so the result can
    // be compared by bit pattern. For the "ulp" case the frequency is 512 + 2^-43, the next double
    // after 512, and the value becomes 1 + 2^-52.
    const double expected = 1.0 + (f - 512.0) / 512.0;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), c.expected_bits);
    // The offset is exact: taking it back gives the frequency again.
    EXPECT_EQ((expected - 1.0) * 512.0 + 512.0, f);
    const std::string text(c.expected_text);
    // A failed parse leaves this at 0.0, which cannot match the expected bits, so the return value
    // of from_chars needs no check of its own.
    double read = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), c.expected_bits);
    // One digit fewer no longer reads back.
    const std::string shorter = text.substr(0, text.size() - 1);
    // For "1.0000000000000002" the shortened text is "1.000000000000000", which reads as exactly
    // 1.0 and so misses the expected bits. This proves that the stored text carries no spare
    // digit.
    double shorter_read = 0.0;
    std::from_chars(shorter.data(), shorter.data() + shorter.size(), shorter_read);
    EXPECT_NE(std::bit_cast<std::uint64_t>(shorter_read), c.expected_bits);
  }
  const PreciseCase& ulp = precise_test_case("ulp");
  // Differing from 1.0 in the lowest bit alone means the value is the very next double. Narrowing
  // it to float gives 1.0f again, so any 32-bit step on the way would hide the difference.
  EXPECT_EQ(ulp.expected_bits ^ std::bit_cast<std::uint64_t>(1.0), 1u);
  EXPECT_EQ(static_cast<float>(std::bit_cast<double>(ulp.expected_bits)), 1.0f);
  EXPECT_EQ(precise_case_parameter_name(precise_test_case("adapter")), "ratio");
  EXPECT_EQ(precise_case_parameter_name(ulp), "gain");
}

TEST(PrecisePacketJson, WritesTheExactSampleWithSortedKeys) {
  const PreciseCase& ulp = precise_test_case("ulp");
  // The whole text is compared, so key order, the null filling of unused slots and the number
  // format are all fixed by this literal. 4607182418800017409 is the bit pattern of 1.0 plus one,
  // and 1065353216 is the pattern of 1.0f.
  EXPECT_EQ(precise_test_compact(precise_test_json(precise_test_packet(ulp, 0))),
            "{\"error\":null,\"frame\":0,\"generation\":0,\"rate\":32768,\"snapshot\":{"
            "\"activation\":1,\"note_id\":1,\"pitch\":69,\"quality\":\"X1\",\"releasing\":false,"
            "\"slot\":0,\"values\":[{\"base_bits32\":1065353216,\"current_bits64\":"
            "4607182418800017409,\"current_text\":\"1.0000000000000002\",\"precision\":"
            "\"binary64\",\"processor_snapshot_bits32\":null,\"target_bits32\":1065353216},"
            "null,null,null,null,null,null,null]},\"taps\":[{\"kind\":\"parameter\",\"node\":1,"
            "\"parameter\":\"gain\"},null,null,null,null,null,null,null],\"token\":1,\"track\":0,"
            "\"voice_selection\":\"Newest\"}");
}

// A bound has four forms with different output: absent writes no key, empty writes a null under
// the 32-bit key, and the two widths write their bits under a key that names the width. One entry
// is altered step by step, so each expectation builds on the assignments above it.
TEST(PrecisePacketJson, BoundsTapsAndVersionsFollowTheirForms) {
  PreciseValueEntry entry;
  entry.current = 0.5;
  entry.precision = PrecisePrecision::Binary32;
  entry.target.form = PreciseBound::Bits64{7};
  // An absent base ends the bound list whatever the target holds.
  EXPECT_EQ(precise_test_compact(precise_value_slot_to_json(entry)),
            "{\"current_bits64\":4602678819172646912,\"current_text\":\"0.5\",\"precision\":"
            "\"binary32\",\"processor_snapshot_bits32\":null}");
  entry.base.form = PreciseBound::Empty{};
  entry.target.form = PreciseBound::Empty{};
  EXPECT_EQ(precise_test_compact(precise_value_slot_to_json(entry)),
            "{\"base_bits32\":null,\"current_bits64\":4602678819172646912,\"current_text\":"
            "\"0.5\",\"precision\":\"binary32\",\"processor_snapshot_bits32\":null,"
            "\"target_bits32\":null}");
  // The target is still empty from the step before. The base therefore moves to a 64-bit key while
  // the target keeps its 32-bit key with null: each bound picks its key on its own.
  entry.base.form = PreciseBound::Bits64{9};
  entry.processor_snapshot = 5;
  EXPECT_EQ(precise_test_compact(precise_value_slot_to_json(entry)),
            "{\"base_bits64\":9,\"current_bits64\":4602678819172646912,\"current_text\":"
            "\"0.5\",\"precision\":\"binary32\",\"processor_snapshot_bits32\":5,"
            "\"target_bits32\":null}");

  synth::ProbeTarget output;
  output.target = synth::ProbeTarget::NodeOutput{4, 2};
  EXPECT_EQ(precise_test_compact(signal_tap_to_json(output)),
            "{\"kind\":\"output\",\"node\":4,\"port\":2}");
  // A target that holds nothing becomes null, which is how the unused places in a packet's tap
  // list are written.
  EXPECT_TRUE(signal_tap_to_json(synth::ProbeTarget{}).is_null());

  // With neither a snapshot nor an error set, both keys are still written, as null. The packet is
  // then reused with an error text, and later as the middle entry of the document.
  PreciseObservationPacket empty;
  empty.voice_selection.probe = synth::VoiceProbe::Slot{3};
  const json::Value none = precise_test_json(empty);
  EXPECT_TRUE(none.find("snapshot")->is_null());
  EXPECT_TRUE(none.find("error")->is_null());
  EXPECT_EQ(none.find("voice_selection")->as_string(), "Slot(3)");
  empty.error = "selected voice is not audible";
  empty.voice_selection.probe = synth::VoiceProbe::Identified{12};
  const json::Value failed = precise_test_json(empty);
  EXPECT_EQ(failed.find("error")->as_string(), "selected voice is not audible");
  EXPECT_EQ(failed.find("voice_selection")->as_string(), "Identified(12)");

  const PreciseCase& positive = precise_test_case("positive");
  std::vector<PreciseObservationPacket> packets{precise_test_packet(positive, 0), empty,
                                                precise_test_packet(positive, 9000)};
  EXPECT_EQ(precise_packets_document(packets).find("schema")->as_string(), kPrecisePacketsSchemaV1);
  // One wide bound moves the whole document to the second schema, although the packets around it
  // hold 32-bit bounds. The entry still carries the 64-bit base of 9 assigned above, so moving
  // this block ahead of that assignment would change the outcome.
  packets[1].snapshot = PreciseSnapshot{};
  packets[1].snapshot->values[5] = entry;  // base binary64, in a slot no one watches
  const json::Value wide = precise_packets_document(packets);
  EXPECT_EQ(wide.find("schema")->as_string(), kPrecisePacketsSchemaV2);
  EXPECT_EQ(wide.find("authored_and_processor_representation")->as_string(),
            kPreciseAuthoredRepresentationV2);
  EXPECT_EQ(wide.find("packets")->size(), 3u);
}

TEST(PreciseInspectPacket, TiesEachFrameToItsNoteGenerationAndQuality) {
  const PreciseCase& positive = precise_test_case("positive");
  struct Row {
    std::uint64_t frame;
    std::uint64_t note;
    std::uint64_t generation;
    std::uint8_t quality;
    std::string_view result;
  };
  constexpr std::string_view kWindow =
      "Precise packet voice/generation identity differs from the recorded source window";
  // The rows sit on both sides of each boundary: note 1 ends at 4095, note 2 runs from 4096 to
  // 8191, and note 3 starts at 8192 together with generation 1 and quality 1. Frame 24575 is the
  // last one accepted. The row at 24576 has the right note, generation and quality, so the clock
  // alone is at fault.
  const Row rows[] = {
      {0, 1, 0, 0, "accepted"},
      {4095, 1, 0, 0, "accepted"},
      {4095, 2, 0, 0, kWindow},
      {4096, 2, 0, 0, "accepted"},
      {4096, 1, 0, 0, kWindow},
      {8191, 2, 0, 0, "accepted"},
      {8191, 2, 1, 0, kWindow},
      {8191, 2, 0, 1, kWindow},
      {8192, 3, 1, 1, "accepted"},
      {8192, 3, 0, 1, kWindow},
      {8192, 3, 1, 0, kWindow},
      {24575, 3, 1, 1, "accepted"},
      {24576, 3, 1, 1, "Precise packet clock/selection identity differs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frame);
    PreciseObservationPacket packet = precise_test_packet(positive, row.frame);
    // Note, generation and quality come from the row, while token, slot and activation stay as the
    // builder chose them for the frame. A new row therefore has to give all three values, even for
    // an accepted packet.
    packet.snapshot->note_id = row.note;
    packet.generation = row.generation;
    packet.snapshot->quality = row.quality;
    EXPECT_EQ(precise_test_error(inspect_precise_packet(precise_test_json(packet), positive)),
              row.result);
  }
}

TEST(PreciseInspectPacket, RefusesOtherSelectionsTapsValuesAndErrorForms) {
  const PreciseCase& adapter = precise_test_case("adapter");
  const PreciseCase& positive = precise_test_case("positive");
  constexpr std::string_view kOracle =
      "Precise represented value fields differ from the independent dyadic oracle";
  struct Row {
    std::string_view what;
    // A plain function pointer accepts lambdas without captures, so a change can work with the
    // packet it is given but not with the test's local variables.
    void (*change)(PreciseObservationPacket&);
    std::string_view result;
  };
  const Row rows[] = {
      {"token 0", [](PreciseObservationPacket& p) { p.token = 0; },
       "Precise packet clock/selection identity differs"},
      {"track 1", [](PreciseObservationPacket& p) { p.track = 1; },
       "Precise packet clock/selection identity differs"},
      {"slot voice",
       [](PreciseObservationPacket& p) { p.voice_selection.probe = synth::VoiceProbe::Slot{0}; },
       "Precise packet clock/selection identity differs"},
      {"second tap",
       [](PreciseObservationPacket& p) {
         // The first tap is still correct here. The check also requires the remaining places to be
         // empty, so an extra tap is refused.
         p.taps[1].target = synth::ProbeTarget::NodeOutput{1, 0};
       },
       "Precise packet tap identity differs"},
      {"other node",
       [](PreciseObservationPacket& p) {
         // Ratio is the parameter the adapter case watches, so what differs is the node, 2 where 1
         // is expected.
         p.taps[0].target = synth::ProbeTarget::Parameter{
             {2, synth::ParameterId::fixed(synth::ParameterKind::Ratio)}};
       },
       "Precise packet tap identity differs"},
      {"releasing", [](PreciseObservationPacket& p) { p.snapshot->releasing = true; },
       "Precise packet voice/generation identity differs from the recorded source window"},
      {"pitch 70", [](PreciseObservationPacket& p) { p.snapshot->pitch = 70; },
       "Precise packet voice/generation identity differs from the recorded source window"},
      {"no note id", [](PreciseObservationPacket& p) { p.snapshot->note_id.reset(); },
       "Precise evidence unsigned integer is missing"},
      {"rounded to binary32",
       [](PreciseObservationPacket& p) { p.snapshot->values[0]->current = 1.0; }, kOracle},
      {"no processor snapshot",
       [](PreciseObservationPacket& p) { p.snapshot->values[0]->processor_snapshot.reset(); },
       kOracle},
      {"a wide base",
       [](PreciseObservationPacket& p) {
         // This is the same number as the accepted base, 1.0, stored in 64 bits. It is refused
         // because the width of a bound counts as well as its value.
         p.snapshot->values[0]->base.form = PreciseBound::Bits64{std::bit_cast<std::uint64_t>(1.0)};
       },
       kOracle},
      {"a second value",
       [](PreciseObservationPacket& p) { p.snapshot->values[2] = p.snapshot->values[0]; }, kOracle},
      {"inaudible",
       [](PreciseObservationPacket& p) {
         // A packet without a snapshot is legitimate evidence when its error is one of the known
         // texts. The milestone check at the end of this test is stricter and refuses this same
         // form.
         p.snapshot.reset();
         p.error = "selected voice is not audible";
       },
       "accepted"},
      {"generation change with no snapshot",
       [](PreciseObservationPacket& p) {
         // Generation 1 is the one the recorded run changes to, so this text is accepted with no
         // snapshot even at frame 100, while the packet itself still says generation 0. The next
         // row names generation 2 and fails.
         p.snapshot.reset();
         p.error = "audio graph changed to generation 1";
       },
       "accepted"},
      {"generation 2",
       [](PreciseObservationPacket& p) {
         p.snapshot.reset();
         p.error = "audio graph changed to generation 2";
       },
       "Precise packet error/snapshot semantics differ"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what));
    PreciseObservationPacket packet = precise_test_packet(adapter, 100);
    row.change(packet);
    EXPECT_EQ(precise_test_error(inspect_precise_packet(precise_test_json(packet), adapter)),
              row.result);
  }
  // The processor snapshot belongs to the adapter alone.
  PreciseObservationPacket vca = precise_test_packet(positive, 100);
  // The mirror of the row that removes the processor snapshot from the adapter: here a case
  // without one is given a valid-looking value and is refused.
  vca.snapshot->values[0]->processor_snapshot = kPreciseOneBits32;
  EXPECT_EQ(precise_test_error(inspect_precise_packet(precise_test_json(vca), positive)), kOracle);

  // The generation-change text beside a snapshot is refused; the JSON
  // writer cannot produce it, so it is written by hand.
  json::Value both = precise_test_json(precise_test_packet(positive, 9000));
  std::string text = precise_test_compact(both);
  // The 12 is the length of the replaced text, "error":null with its quotes. If that text were not
  // found, replace would throw and fail the test, so the packet cannot slip through unedited.
  text.replace(text.find("\"error\":null"), 12,
               "\"error\":\"audio graph changed to generation 1\"");
  EXPECT_EQ(precise_test_error(inspect_precise_packet(precise_test_parse(text), positive)),
            "Precise packet error/snapshot semantics differ");
  // An error may be null or a string. A number is reported as a fault of representation, separate
  // from a text that does not fit the snapshot.
  std::string number = precise_test_compact(precise_test_json(precise_test_packet(positive, 9000)));
  number.replace(number.find("\"error\":null"), 12, "\"error\":5");
  EXPECT_EQ(precise_test_error(inspect_precise_packet(precise_test_parse(number), positive)),
            "Invalid precise error representation");
  // The packet is built in a lambda called on the spot. It has the form accepted above as an
  // inaudible voice, but a milestone needs a snapshot to identify its source.
  EXPECT_EQ(precise_test_error(inspect_precise_milestone(precise_test_json([&] {
                                                           PreciseObservationPacket p =
                                                               precise_test_packet(positive, 100);
                                                           p.snapshot.reset();
                                                           p.error =
                                                               "selected voice is not audible";
                                                           return p;
                                                         }()),
                                                         positive)),
            "Precise milestone has no live source");
}

// The visibility flag is taken from the caller and not computed, so a row can claim something its
// coordinates contradict. Rectangles are given as left, top, right, bottom.
json::Value precise_test_galley(std::array<float, 4> rect, std::array<float, 4> clip,
                                bool visible) {
  GalleyObservation galley;
  galley.text = "Effective 1";
  galley.rect = rect;
  galley.clip = clip;
  galley.fully_visible = visible;
  return serialize_precise_galley(galley);
}

std::string precise_test_galleys_error(const std::vector<json::Value>& galleys) {
  auto checked = check_precise_galleys(galleys);
  return checked ? std::string("accepted") : checked.error();
}

TEST(PreciseGalleys, VisibilityIsRecomputedFromTheCoordinates) {
  constexpr std::array<float, 4> kScreen{0, 0, 1000, 650};
  constexpr std::string_view kFlag = "Precise galley clipping flag differs from its coordinates";
  struct Row {
    std::array<float, 4> rect;
    std::array<float, 4> clip;
    bool visible;
    std::string_view result;
  };
  // A text is fully visible when it lies within both its clip and the 1000 by 650 screen, and
  // touching an edge still counts. A right edge of 1001 is hidden although the clip reaches 2000;
  // one of 200 is hidden by a clip ending at 199; a left edge of -1 is hidden although the clip
  // starts at -5. An inverted rectangle or clip, such as left 300 with right 200, is refused
  // before the flag matters.
  const Row rows[] = {
      {{10, 10, 1000, 650}, kScreen, true, "accepted"},
      {{10, 10, 1001, 650}, {0, 0, 2000, 2000}, false, "accepted"},
      {{10, 10, 1000, 651}, {0, 0, 2000, 2000}, true, kFlag},
      {{10, 10, 200, 40}, {0, 0, 199, 650}, true, kFlag},
      {{-1, 10, 200, 40}, {-5, 0, 300, 650}, false, "accepted"},
      {{300, 10, 200, 40}, kScreen, false, "Precise galley rectangle is inverted"},
      {{10, 10, 200, 40}, {0, 650, 1000, 0}, false, "Precise galley rectangle is inverted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rect[2]);
    EXPECT_EQ(precise_test_galleys_error({precise_test_galley(row.rect, row.clip, row.visible)}),
              row.result);
  }
  // The search compares the whole text, so "Effective 1" does not answer for "Effective 1.0".
  const std::vector<json::Value> shown{precise_test_galley({1, 1, 50, 20}, kScreen, true)};
  EXPECT_TRUE(galley_fully_visible_with_text(shown, "Effective 1"));
  EXPECT_FALSE(galley_fully_visible_with_text(shown, "Effective 1.0"));
  // The text matches but its right edge, 1050, lies past the screen, so finding the words is not
  // enough.
  const std::vector<json::Value> hidden{
      precise_test_galley({1, 1, 1050, 20}, {0, 0, 2000, 650}, false)};
  EXPECT_FALSE(galley_fully_visible_with_text(hidden, "Effective 1"));
}

TEST(PreciseGalleys, MalformedRecordsNameTheirFault) {
  const std::string good =
      precise_test_compact(precise_test_galley({1, 1, 50, 20}, {0, 0, 1000, 650}, true));
  struct Row {
    std::string_view from;
    std::string_view to;
    std::string_view result;
  };
  // The replaced pieces must match the compact spelling exactly, including floats written as 1.0.
  // A missing flag is a fault of the field set, while a flag of the wrong type, 1 instead of true,
  // is reported as disagreeing with the coordinates.
  const Row rows[] = {
      {"\"rect\":[1.0,1.0,50.0,20.0]", "\"rect\":[1.0,1.0,50.0]",
       "Precise evidence array length differs"},
      {"\"text\":\"Effective 1\"", "\"text\":1", "Precise galley text is missing"},
      {"\"rect\":[1.0,1.0,50.0,20.0]", "\"rect\":[1.0,\"1\",50.0,20.0]",
       "Invalid precise galley coordinates"},
      {"\"fully_visible\":true,", "", "Precise evidence protocol fields differ"},
      {"\"fully_visible\":true", "\"fully_visible\":1",
       "Precise galley clipping flag differs from its coordinates"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.to));
    std::string text = good;
    const auto at = text.find(row.from);
    // Stops the test if a row's text no longer occurs in the good record, before the position is
    // used for the replacement.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, row.from.size(), row.to);
    EXPECT_EQ(precise_test_galleys_error({precise_test_parse(text)}), row.result);
  }
  EXPECT_EQ(precise_test_galleys_error({json::Value::string("x")}),
            "Precise evidence object is missing");
}

// Texts painted on two layers, one cut by its clip and one past the screen
// edge, are handed out after the frame in paint order with their visibility.
TEST(PreciseGalleys, CollectsTheLastFramesTextsWithTheirClips) {
  // The galley is filled while still mutable and then handed out as a pointer to const, the form a
  // text shape holds.
  const auto galley = [](std::string text, ui::Vec2 size) {
    auto laid = std::make_shared<ui::Galley>();
    laid->text = std::move(text);
    laid->size = size;
    return std::shared_ptr<const ui::Galley>(std::move(laid));
  };
  // The callback writes shapes straight into the layer lists, with no widgets or layout. It
  // captures the galley helper by reference, so that helper has to be declared first and outlive
  // the headless context.
  ui::HeadlessUi headless = ui::acceptance_headless_context_new([&](ui::Context& c) {
    const ui::Rect all{{0, 0}, {1000, 650}};
    // The foreground text is pushed first on purpose but is expected last in the result, which
    // shows that layers decide the order and not the sequence of calls. It ends at 900 + 100 =
    // 1000 and 600 + 50 = 650, exactly on the screen's corner, and so counts as visible.
    c.graphics()
        .list(ui::LayerId::foreground())
        .push_back(ui::ClippedShape{
            all, ui::TextShape{{900, 600}, galley("edge", {100, 50}), 1.0f, std::nullopt}});
    c.graphics()
        .list(ui::LayerId::background())
        .push_back(
            ui::ClippedShape{{{0, 0}, {50, 650}},
                             ui::TextShape{{10, 10}, galley("cut", {60, 12}), 1.0f, std::nullopt}});
    c.graphics()
        .list(ui::LayerId::background())
        .push_back(ui::ClippedShape{
            {{0, 0}, {2000, 2000}},
            ui::TextShape{{950, 10}, galley("past", {51, 12}), 1.0f, std::nullopt}});
  });
  // The screen size has to be set before collecting, because "past" ends at 950 + 51 = 1001 and
  // its clip reaches 2000: the screen alone hides it. "cut" ends at 10 + 60 = 70 and is hidden by
  // its clip at 50.
  headless.screen = {1000, 650};
  const std::vector<GalleyObservation> galleys = collect_painted_galleys(headless);
  ASSERT_EQ(galleys.size(), 3u);
  EXPECT_EQ(galleys[0].text, "cut");
  EXPECT_EQ(galleys[0].rect, (std::array<float, 4>{10, 10, 70, 22}));
  EXPECT_EQ(galleys[0].clip, (std::array<float, 4>{0, 0, 50, 650}));
  EXPECT_FALSE(galleys[0].fully_visible);
  EXPECT_EQ(galleys[1].text, "past");
  EXPECT_FALSE(galleys[1].fully_visible);
  EXPECT_EQ(galleys[2].text, "edge");
  EXPECT_TRUE(galleys[2].fully_visible);
  // What was collected passes its own check.
  std::vector<json::Value> written;
  // Sends the collected records through the checker, so the visibility computed by the collector
  // and the one recomputed from the written coordinates have to agree.
  for (const GalleyObservation& g : galleys) written.push_back(serialize_precise_galley(g));
  EXPECT_EQ(precise_test_galleys_error(written), "accepted");
}

std::string precise_test_milestones_error(const std::vector<json::Value>& packets,
                                          const PreciseCase& c) {
  auto checked = check_identity_milestones(packets, c);
  return checked ? std::string("accepted") : checked.error();
}

TEST(PreciseIdentityMilestones, NeedThreeHeldSourcesInClockOrder) {
  const PreciseCase& c = precise_test_case("negative");
  const auto packet = [&](std::uint64_t frame) {
    return precise_test_json(precise_test_packet(c, frame));
  };
  // Two packets at the same frame are allowed, since the clock must not decrease but need not
  // advance. Frames 0, 4096 and 9000 supply notes 1, 2 and 3.
  EXPECT_EQ(precise_test_milestones_error({packet(0), packet(0), packet(4096), packet(9000)}, c),
            "accepted");
  // Frames 0 and 9000 cover notes 1 and 3; without a packet of note 2 the set is incomplete even
  // though each packet is valid.
  EXPECT_EQ(precise_test_milestones_error({packet(0), packet(9000)}, c),
            "Precise captured identity milestones are incomplete");
  // This pair also lacks notes 2 and 3, yet the backward step is what gets reported.
  EXPECT_EQ(precise_test_milestones_error({packet(100), packet(0)}, c),
            "Precise packet source clock moved backwards");
  // A decrease fails even into an error packet.
  PreciseObservationPacket inaudible = precise_test_packet(c, 50);
  inaudible.snapshot.reset();
  inaudible.error = "selected voice is not audible";
  EXPECT_EQ(precise_test_milestones_error({packet(100), precise_test_json(inaudible)}, c),
            "Precise packet source clock moved backwards");
  // The same held note changing its activation.
  PreciseObservationPacket moved = precise_test_packet(c, 200);
  // Frames 100 and 200 both belong to note 1, whose activation is 1 in the first packet and 9 in
  // the second. The fault shows when the two packets are compared.
  moved.snapshot->activation = 9;
  EXPECT_EQ(precise_test_milestones_error({packet(100), precise_test_json(moved)}, c),
            "Precise source identity changed within a held note");
}

}  // namespace
}  // namespace veltrane::app

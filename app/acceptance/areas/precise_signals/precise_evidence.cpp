/*
 * Turns recorded observation packets, painted texts and phase states into JSON, and judges such
 * JSON against a fixed case table and fixed frame windows. The writers nest: a tap or value entry
 * goes into a packet, and packets go into either the packets document or a phase's evidence
 * object. The judges nest the same way: shape helpers serve inspect_precise_packet, which serves
 * the identity check over a packet sequence, while check_captured_transitions compares the nine
 * phase objects with one another. Writers and judges share the key names, so a field changed on
 * one side has to change on the other. The code keeps no mutable state between calls, and the
 * judges report failure as a text in tl::expected.
 */
#include "app/acceptance/areas/precise_signals/precise_evidence.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "app/acceptance/fixture_record.hpp"
#include "core/json/number_text.hpp"
#include "core/json/writer.hpp"
#include "engine/text_form/command_text.hpp"

namespace veltrane::app {

namespace {

using PreciseFail = tl::unexpected<std::string>;

constexpr std::string_view kPreciseArrayMissing = "Precise evidence array is missing";
constexpr std::string_view kPreciseArrayLength = "Precise evidence array length differs";
constexpr std::string_view kPreciseObjectMissing = "Precise evidence object is missing";
// Covers both a wrong member count and a missing key, since expect_evidence_object demands the
// exact key set.
constexpr std::string_view kPreciseFieldsDiffer = "Precise evidence protocol fields differ";
constexpr std::string_view kPreciseUnsignedMissing = "Precise evidence unsigned integer is missing";
constexpr std::string_view kPreciseClockDiffers = "Precise packet clock/selection identity differs";
constexpr std::string_view kPreciseTapDiffers = "Precise packet tap identity differs";
constexpr std::string_view kPreciseErrorRepresentation = "Invalid precise error representation";
constexpr std::string_view kPreciseErrorSemantics =
    "Precise packet error/snapshot semantics differ";
constexpr std::string_view kPreciseWindowDiffers =
    "Precise packet voice/generation identity differs from the recorded source window";
// Reported for a mismatch anywhere in the values array once its length is right: a malformed entry
// 0, wrong bits or text, a wrong processor snapshot, or a later entry that is not null.
constexpr std::string_view kPreciseOracleDiffers =
    "Precise represented value fields differ from the independent dyadic oracle";
constexpr std::string_view kPreciseNoLiveSource = "Precise milestone has no live source";
constexpr std::string_view kPreciseClockBackwards = "Precise packet source clock moved backwards";
constexpr std::string_view kPreciseIdentityChanged =
    "Precise source identity changed within a held note";
constexpr std::string_view kPreciseMilestonesIncomplete =
    "Precise captured identity milestones are incomplete";
constexpr std::string_view kPreciseTransitionDiffers =
    "Precise captured milestone/freeze/open-query transition differs";
// Compared byte for byte with a packet's error text in inspect_precise_packet, so it has to match
// the display text the recorder stored.
constexpr std::string_view kPreciseInaudible = "selected voice is not audible";

// Exactly the nine members precise_observation_to_json writes. Snapshot and error are both present
// in any written packet, with null standing for the one that does not apply.
constexpr std::array<std::string_view, 9> kPrecisePacketKeys{
    "error", "frame", "generation", "rate",           "snapshot",
    "taps",  "token", "track",      "voice_selection"};
constexpr std::array<std::string_view, 7> kPreciseSnapshotKeys{
    "activation", "note_id", "pitch", "quality", "releasing", "slot", "values"};
// Names only the 32-bit bound fields. An entry whose base is a Bits64 bound is written with
// base_bits64 instead, so it fails this key set, and so does one whose base is Absent.
constexpr std::array<std::string_view, 6> kPreciseValueKeys{
    "base_bits32",  "current_bits64", "current_text", "precision", "processor_snapshot_bits32",
    "target_bits32"};
constexpr std::array<std::string_view, 4> kPreciseGalleyKeys{"clip", "fully_visible", "rect",
                                                             "text"};

// Copies the text into an owned string, so one helper can feed the error side of all the
// tl::expected return types used here.
PreciseFail precise_fail(std::string_view text) { return PreciseFail(std::string(text)); }

json::Value precise_array(std::vector<json::Value> items) { return json::Value::array(items); }

// Any number above 1 reads as X4, so an out-of-range quality does not show up as an error in the
// text.
std::string_view precise_quality_text(std::uint8_t quality) {
  switch (quality) {
    case 0:
      return "X1";
    case 1:
      return "X2";
    default:
      return "X4";
  }
}

// Falls through to Newest when the variant holds neither a slot nor an identified voice.
// inspect_precise_packet accepts only that last text.
std::string precise_voice_text(const synth::VoiceProbe& voice) {
  if (const auto* slot = std::get_if<synth::VoiceProbe::Slot>(&voice.probe)) {
    return fmt::format("Slot({})", slot->index);
  }
  if (const auto* id = std::get_if<synth::VoiceProbe::Identified>(&voice.probe)) {
    return fmt::format("Identified({})", id->id);
  }
  return "Newest";
}

// The value's shortest text; a non-finite value keeps its number text.
std::string precise_current_text(double current, PrecisePrecision precision) {
  if (precision == PrecisePrecision::Binary32) {
    return json::display_binary32(static_cast<float>(current));
  }
  return json::display_binary64(current);
}

// Writes the bound under its key; false when it is absent (the list ends).
bool precise_write_bound(acceptance::RecordBuilder& out, std::string_view name,
                         const PreciseBound& bound) {
  std::string key(name);
  // Absent writes no key at all, whereas Empty writes the bits32 key with null. The return value
  // lets the caller tell an ended list from an empty bound.
  if (std::holds_alternative<PreciseBound::Absent>(bound.form)) return false;
  if (std::holds_alternative<PreciseBound::Empty>(bound.form)) {
    key.append("_bits32");
    out.set(key, json::Value::null());
  } else if (const auto* narrow = std::get_if<PreciseBound::Bits32>(&bound.form)) {
    key.append("_bits32");
    out.unsigned_integer(key, narrow->bits);
  } else {
    key.append("_bits64");
    out.unsigned_integer(key, std::get<PreciseBound::Bits64>(bound.form).bits);
  }
  return true;
}

bool precise_bound_is_wide(const PreciseBound& bound) {
  return std::holds_alternative<PreciseBound::Bits64>(bound.form);
}

// Checks the type before the lookup, so callers may pass any JSON value and get nullptr both for a
// non-object and for a missing key.
const json::Value* precise_member(const json::Value& object, std::string_view key) {
  return object.type() == json::Value::Type::Object ? object.find(key) : nullptr;
}

// Tests the stored type, not the numeric value: a number held as a floating-point JSON value is
// refused even if it is whole. Bit patterns depend on this, as they must come back without
// rounding.
bool precise_is_unsigned(const json::Value* value) {
  return value != nullptr && value->type() == json::Value::Type::Unsigned;
}

bool precise_is_text(const json::Value* value, std::string_view text) {
  return value != nullptr && value->type() == json::Value::Type::String &&
         value->as_string() == text;
}

bool precise_is_unsigned_value(const json::Value* value, std::uint64_t expected) {
  return precise_is_unsigned(value) && value->as_unsigned() == expected;
}

// The note windows are half-open: frame 4095 still belongs to note 1, frame 4096 starts note 2,
// and frame 8192 starts note 3.
std::uint64_t precise_expected_note(std::uint64_t frame) {
  if (frame < kPreciseActivationFrame) return 1;
  if (frame < kPreciseGenerationFrame) return 2;
  return 3;
}

}  // namespace

// The single source for the watched parameter. The expected query text, the expected tap JSON and
// the typed sample check all go through it, so they cannot disagree about a case.
synth::ParameterId precise_case_parameter(const PreciseCase& c) {
  return synth::ParameterId::fixed(c.adapter ? synth::ParameterKind::Ratio
                                             : synth::ParameterKind::Gain);
}

std::string precise_case_parameter_name(const PreciseCase& c) {
  return synth::parameter_name(precise_case_parameter(c));
}

// Recomputes from recorded coordinates what collect_painted_galleys decided on the live frame. The
// two agree only while the headless screen has the constant size used here. A text spanning x 990
// to 1010 fails because 1010 exceeds 1000, whatever its clip.
bool precise_galley_visible(const std::array<double, 4>& rect, const std::array<double, 4>& clip) {
  return rect[0] >= 0.0 && rect[1] >= 0.0 && rect[2] <= kPreciseScreenWidth &&
         rect[3] <= kPreciseScreenHeight && clip[0] <= rect[0] && clip[1] <= rect[1] &&
         rect[2] <= clip[2] && rect[3] <= clip[3];
}

std::vector<GalleyObservation> collect_painted_galleys(ui::HeadlessUi& headless) {
  // The frame has to run before the painted texts are read, because they are the output of that
  // frame.
  ui::acceptance_run_frame_with_input(headless, {});
  std::vector<GalleyObservation> galleys;
  const ui::Rect screen = ui::Rect::from_min_size({0.0f, 0.0f}, headless.screen);
  for (ui::PaintedText& painted : ui::acceptance_painted_texts(headless)) {
    GalleyObservation galley;
    galley.text = std::move(painted.text);
    galley.rect = {painted.rect.min.x, painted.rect.min.y, painted.rect.max.x, painted.rect.max.y};
    galley.clip = {painted.clip.min.x, painted.clip.min.y, painted.clip.max.x, painted.clip.max.y};
    // Both regions are axis-aligned rectangles, so holding the min and max corners means holding
    // the whole text box.
    galley.fully_visible = painted.clip.contains(painted.rect.min) &&
                           painted.clip.contains(painted.rect.max) &&
                           screen.contains(painted.rect.min) && screen.contains(painted.rect.max);
    galleys.push_back(std::move(galley));
  }
  return galleys;
}

// A tap that is neither an output nor a parameter becomes null. inspect_precise_packet relies on
// that when it requires every tap after the first to be null.
json::Value signal_tap_to_json(const synth::ProbeTarget& tap) {
  acceptance::RecordBuilder out;
  if (const auto* output = std::get_if<synth::ProbeTarget::NodeOutput>(&tap.target)) {
    out.text("kind", "output").unsigned_integer("node", output->node);
    out.unsigned_integer("port", output->port);
    return out.build();
  }
  if (const auto* parameter = std::get_if<synth::ProbeTarget::Parameter>(&tap.target)) {
    out.text("kind", "parameter").unsigned_integer("node", parameter->key.node);
    out.text("parameter", synth::parameter_name(parameter->key.parameter));
    return out.build();
  }
  return json::Value::null();
}

json::Value precise_value_slot_to_json(const PreciseValueEntry& entry) {
  acceptance::RecordBuilder out;
  // The bit pattern is the exact record. It keeps differences of a single last bit, which the ulp
  // case depends on, while the text beside it is for reading and for a second comparison.
  out.unsigned_integer("current_bits64", std::bit_cast<std::uint64_t>(entry.current));
  out.text("current_text", precise_current_text(entry.current, entry.precision));
  out.text("precision", entry.precision == PrecisePrecision::Binary64 ? "binary64" : "binary32");
  out.set("processor_snapshot_bits32",
          entry.processor_snapshot ? json::Value::unsigned_integer(*entry.processor_snapshot)
                                   : json::Value::null());
  // The target is written only after a base that is not Absent, so an entry can have both bounds
  // or a base alone, but not a target alone.
  if (precise_write_bound(out, "base", entry.base))
    precise_write_bound(out, "target", entry.target);
  return out.build();
}

json::Value precise_observation_to_json(const PreciseObservationPacket& packet) {
  acceptance::RecordBuilder out;
  out.unsigned_integer("token", packet.token).unsigned_integer("frame", packet.frame);
  out.unsigned_integer("rate", packet.rate).unsigned_integer("track", packet.track);
  out.unsigned_integer("generation", packet.generation);
  out.text("voice_selection", precise_voice_text(packet.voice_selection));
  std::vector<json::Value> taps;
  for (const synth::ProbeTarget& tap : packet.taps) taps.push_back(signal_tap_to_json(tap));
  out.set("taps", precise_array(std::move(taps)));
  // The snapshot takes precedence: when there is one, error is written as null even if the packet
  // carries an error text. With neither, both members are null, and inspect_precise_packet rejects
  // that packet for its missing snapshot object.
  if (packet.snapshot) {
    const PreciseSnapshot& snapshot = *packet.snapshot;
    acceptance::RecordBuilder body;
    body.text("quality", precise_quality_text(snapshot.quality));
    body.unsigned_integer("slot", snapshot.slot).unsigned_integer("pitch", snapshot.pitch);
    body.set("note_id", snapshot.note_id ? json::Value::unsigned_integer(*snapshot.note_id)
                                         : json::Value::null());
    body.unsigned_integer("activation", snapshot.activation);
    body.boolean("releasing", snapshot.releasing);
    std::vector<json::Value> values;
    for (const auto& value : snapshot.values) {
      // Empty entries are kept as null so that a value's index still matches the index of its tap.
      values.push_back(value ? precise_value_slot_to_json(*value) : json::Value::null());
    }
    body.set("values", precise_array(std::move(values)));
    out.set("snapshot", body.build());
    out.set("error", json::Value::null());
  } else {
    out.set("snapshot", json::Value::null());
    out.set("error", packet.error ? json::Value::string(*packet.error) : json::Value::null());
  }
  return out.build();
}

// The caller has to pass a flag that fits the packets, as they are not examined here. The flag
// switches the schema name and the representation note together.
json::Value precise_packets_document_of_json(std::vector<json::Value> packets, bool wide) {
  acceptance::RecordBuilder out;
  out.text("schema", wide ? kPrecisePacketsSchemaV2 : kPrecisePacketsSchemaV1);
  out.text("current_representation", kPreciseCurrentRepresentation);
  out.text("authored_and_processor_representation",
           wide ? kPreciseAuthoredRepresentationV2 : kPreciseAuthoredRepresentationV1);
  out.set("packets", precise_array(std::move(packets)));
  return out.build();
}

json::Value precise_packets_document(std::span<const PreciseObservationPacket> packets) {
  // Only ever raised, so one 64-bit bound in any packet moves the whole document to version 2. The
  // schema is therefore known only after the last packet has been visited.
  bool wide = false;
  std::vector<json::Value> written;
  written.reserve(packets.size());
  for (const PreciseObservationPacket& packet : packets) {
    if (packet.snapshot) {
      for (const auto& value : packet.snapshot->values) {
        if (value && (precise_bound_is_wide(value->base) || precise_bound_is_wide(value->target))) {
          wide = true;
        }
      }
    }
    written.push_back(precise_observation_to_json(packet));
  }
  return precise_packets_document_of_json(std::move(written), wide);
}

json::Value serialize_precise_galley(const GalleyObservation& galley) {
  const auto numbers = [](const std::array<float, 4>& box) {
    std::vector<json::Value> items;
    // Widening float to double is exact, so a judge reading the coordinates back compares the same
    // numbers the frame produced.
    for (const float number : box) items.push_back(json::Value::binary64(number));
    return precise_array(std::move(items));
  };
  acceptance::RecordBuilder out;
  out.text("text", galley.text);
  out.set("rect", numbers(galley.rect)).set("clip", numbers(galley.clip));
  out.boolean("fully_visible", galley.fully_visible);
  return out.build();
}

// Members without data are still written, as null or as an empty array. check_captured_transitions
// later reads latest, history, token, query and stream from this object by name.
json::Value precise_evidence_to_json(std::string_view phase, const PreciseEvidenceState& state,
                                     std::span<const GalleyObservation> galleys) {
  acceptance::RecordBuilder out;
  out.text("phase", phase).unsigned_integer("stream", state.stream);
  out.unsigned_integer("token", state.token).text("query", state.query);
  out.text("status", state.status);
  out.set("design_sha256",
          state.design_sha256 ? json::Value::string(*state.design_sha256) : json::Value::null());
  out.set("latest",
          state.latest ? precise_observation_to_json(*state.latest) : json::Value::null());
  std::vector<json::Value> history;
  for (const PreciseObservationPacket& packet : state.history) {
    history.push_back(precise_observation_to_json(packet));
  }
  out.set("history", precise_array(std::move(history)));
  std::vector<json::Value> painted;
  for (const GalleyObservation& galley : galleys)
    painted.push_back(serialize_precise_galley(galley));
  out.set("galleys", precise_array(std::move(painted)));
  return out.build();
}

std::string precise_query_text(const synth::ProbeRequest& probe, std::uint8_t track) {
  std::string text("Some(");
  text.append(engine::text_form(probe));
  text.append(fmt::format(" on track {})", track));
  return text;
}

std::string expected_query_text(const PreciseCase& c) {
  synth::ProbeRequest probe;
  // Sets target 0 alone and leaves the others at their defaults, addressing the parameter on node
  // 1, the same node the packet judges require.
  probe.targets[0].target = synth::ProbeTarget::Parameter{{1, precise_case_parameter(c)}};
  return precise_query_text(probe, 0);
}

// The span points into the given value and owns nothing, so that value must outlive it. The type
// is tested before the length, which gives a non-array its own message.
tl::expected<std::span<const json::Value>, std::string> expect_evidence_array(
    const json::Value& value, std::size_t length) {
  if (value.type() != json::Value::Type::Array) return precise_fail(kPreciseArrayMissing);
  if (value.size() != length) return precise_fail(kPreciseArrayLength);
  return value.items();
}

// Equal counts plus every listed key found leave no room for an extra member, provided the list
// has no duplicates. Callers dereference find() without a null test once this has passed, so the
// check must stay ahead of those lookups. The returned pointer is the argument itself.
tl::expected<const json::Value*, std::string> expect_evidence_object(
    const json::Value& value, std::span<const std::string_view> keys) {
  if (value.type() != json::Value::Type::Object) return precise_fail(kPreciseObjectMissing);
  if (value.size() != keys.size()) return precise_fail(kPreciseFieldsDiffer);
  for (const std::string_view key : keys) {
    if (value.find(key) == nullptr) return precise_fail(kPreciseFieldsDiffer);
  }
  return &value;
}

tl::expected<std::uint64_t, std::string> evidence_unsigned(const json::Value& object,
                                                           std::string_view key) {
  const json::Value* value = precise_member(object, key);
  if (!precise_is_unsigned(value)) return precise_fail(kPreciseUnsignedMissing);
  return value->as_unsigned();
}

// Stops at the first bad entry. An empty list passes, so a caller that needs a certain text has to
// ask galley_fully_visible_with_text as well.
tl::expected<void, std::string> check_precise_galleys(std::span<const json::Value> galleys) {
  for (const json::Value& galley : galleys) {
    if (auto shape = expect_evidence_object(galley, kPreciseGalleyKeys); !shape) {
      return PreciseFail(std::move(shape.error()));
    }
    if (galley.find("text")->type() != json::Value::Type::String) {
      return precise_fail("Precise galley text is missing");
    }
    std::array<std::array<double, 4>, 2> boxes{};
    const std::array<std::string_view, 2> names{"rect", "clip"};
    for (std::size_t b = 0; b < 2; ++b) {
      auto items = expect_evidence_array(*galley.find(names[b]), 4);
      if (!items) return PreciseFail(std::move(items.error()));
      for (std::size_t i = 0; i < 4; ++i) {
        const json::Value& number = (*items)[i];
        // The type test has to come first, because the conversion is meant for numbers. The finite
        // test keeps NaN out of the comparisons below, where it would compare false and slip past
        // the inversion check.
        if (!number.is_number() || !std::isfinite(number.to_binary64())) {
          return precise_fail("Invalid precise galley coordinates");
        }
        boxes[b][i] = number.to_binary64();
      }
      // Equal edges are allowed, so a box of zero width or height is not treated as inverted.
      if (boxes[b][0] > boxes[b][2] || boxes[b][1] > boxes[b][3]) {
        return precise_fail("Precise galley rectangle is inverted");
      }
    }
    // The recorded flag must equal the recomputed one in both directions. With rect 10, 10, 60, 30
    // and clip 0, 0, 50, 650 the flag must be false, since 60 lies beyond the clip's 50. A true
    // there fails, and so would a false for a text that does fit.
    const json::Value& flag = *galley.find("fully_visible");
    if (flag.type() != json::Value::Type::Boolean ||
        flag.as_bool() != precise_galley_visible(boxes[0], boxes[1])) {
      return precise_fail("Precise galley clipping flag differs from its coordinates");
    }
  }
  return {};
}

// Needs one entry that has both the exact text and a true flag. Malformed entries simply do not
// match, and the flag is taken as recorded, so check_precise_galleys is what ties it to the
// coordinates.
bool galley_fully_visible_with_text(std::span<const json::Value> galleys, std::string_view text) {
  return std::any_of(galleys.begin(), galleys.end(), [&](const json::Value& galley) {
    const json::Value* flag = precise_member(galley, "fully_visible");
    return precise_is_text(precise_member(galley, "text"), text) && flag != nullptr &&
           flag->type() == json::Value::Type::Boolean && flag->as_bool();
  });
}

// Checks run from the outside in: key set, clock and selection, taps, then either the error or the
// snapshot. Later steps dereference members whose presence the first step proved. An accepted
// error packet yields frame and token without a source.
tl::expected<PrecisePacketEvidence, std::string> inspect_precise_packet(const json::Value& packet,
                                                                        const PreciseCase& c) {
  if (auto shape = expect_evidence_object(packet, kPrecisePacketKeys); !shape) {
    return PreciseFail(std::move(shape.error()));
  }
  auto frame = evidence_unsigned(packet, "frame");
  auto token = evidence_unsigned(packet, "token");
  auto generation = evidence_unsigned(packet, "generation");
  if (!frame || !token || !generation) return precise_fail(kPreciseUnsignedMissing);
  // Accepts frames 0 to 24575, since the stop frame is exclusive, and treats token 0 as no token.
  if (*frame >= kPreciseStopFrame || *token == 0 ||
      !precise_is_unsigned_value(packet.find("rate"), kPreciseRate) ||
      !precise_is_unsigned_value(packet.find("track"), 0) || *generation > 1 ||
      !precise_is_text(packet.find("voice_selection"), "Newest")) {
    return precise_fail(kPreciseClockDiffers);
  }
  auto taps = expect_evidence_array(*packet.find("taps"), synth::kProbeTargets);
  if (!taps) return precise_fail(kPreciseTapDiffers);
  // Builds the expected tap with the same writer that recorded it, so the comparison covers kind,
  // node and parameter name at once, and a change of format reaches both sides.
  synth::ProbeTarget watched;
  watched.target = synth::ProbeTarget::Parameter{{1, precise_case_parameter(c)}};
  if (!((*taps)[0] == signal_tap_to_json(watched)) ||
      !std::all_of(taps->begin() + 1, taps->end(),
                   [](const json::Value& tap) { return tap.is_null(); })) {
    return precise_fail(kPreciseTapDiffers);
  }
  const json::Value& error = *packet.find("error");
  const json::Value& snapshot = *packet.find("snapshot");
  // An error packet must have a null snapshot and one of two exact texts. It returns before the
  // note-window checks, which need snapshot fields.
  if (!error.is_null()) {
    if (error.type() != json::Value::Type::String) return precise_fail(kPreciseErrorRepresentation);
    if (!snapshot.is_null() || (error.as_string() != kPreciseInaudible &&
                                error.as_string() != "audio graph changed to generation 1")) {
      return precise_fail(kPreciseErrorSemantics);
    }
    return PrecisePacketEvidence{*frame, *token, std::nullopt};
  }
  if (auto shape = expect_evidence_object(snapshot, kPreciseSnapshotKeys); !shape) {
    return PreciseFail(std::move(shape.error()));
  }
  auto slot = evidence_unsigned(snapshot, "slot");
  auto note = evidence_unsigned(snapshot, "note_id");
  auto activation = evidence_unsigned(snapshot, "activation");
  if (!slot || !note || !activation) return precise_fail(kPreciseUnsignedMissing);
  // Generation and quality switch together at this frame. A packet at frame 5000 must show
  // generation 0, note 2 and X1, and one at frame 8192 generation 1, note 3 and X2.
  const bool late = *frame >= kPreciseGenerationFrame;
  const json::Value& pitch = *snapshot.find("pitch");
  const json::Value& releasing = *snapshot.find("releasing");
  // A releasing voice is refused even when its identity fits. Pitch may be any JSON number type
  // equal to 69, unlike the identity fields, which must be stored as unsigned integers.
  if (*generation != (late ? 1u : 0u) || *note != precise_expected_note(*frame) || *slot > 7 ||
      *activation == 0 || !pitch.is_number() || pitch.to_binary64() != 69.0 ||
      releasing.type() != json::Value::Type::Boolean || releasing.as_bool() ||
      !precise_is_text(snapshot.find("quality"), late ? "X2" : "X1")) {
    return precise_fail(kPreciseWindowDiffers);
  }
  auto values = expect_evidence_array(*snapshot.find("values"), synth::kProbeTargets);
  if (!values) return PreciseFail(std::move(values.error()));
  const json::Value& value = (*values)[0];
  auto value_shape = expect_evidence_object(value, kPreciseValueKeys);
  // Looked up only when the shape is right. The condition below also tests the shape first, so its
  // short-circuit keeps the find() results from being used on a malformed entry.
  const json::Value* processor = value_shape ? value.find("processor_snapshot_bits32") : nullptr;
  // The adapter's processor works in binary32. Its expected value is 1 + 2^-29, and the spacing of
  // floats just above 1 is 2^-23, so it rounds to exactly 1.0, or 0x3F800000. The other cases must
  // have no processor snapshot.
  const bool processor_ok =
      processor != nullptr &&
      (c.adapter ? precise_is_unsigned_value(processor, kPreciseOneBits32) : processor->is_null());
  if (!value_shape || !precise_is_unsigned_value(value.find("current_bits64"), c.expected_bits) ||
      !precise_is_text(value.find("current_text"), c.expected_text) ||
      !precise_is_unsigned_value(value.find("base_bits32"), kPreciseOneBits32) ||
      !precise_is_unsigned_value(value.find("target_bits32"), kPreciseOneBits32) ||
      !precise_is_text(value.find("precision"), "binary64") || !processor_ok ||
      !std::all_of(values->begin() + 1, values->end(),
                   [](const json::Value& slot_value) { return slot_value.is_null(); })) {
    return precise_fail(kPreciseOracleDiffers);
  }
  return PrecisePacketEvidence{*frame, *token,
                               PreciseSourceIdentity{*generation, *slot, *note, *activation}};
}

// Narrows the packet check for places where an accepted error packet is not enough. Failures from
// the packet check pass through with their own text.
tl::expected<PrecisePacketEvidence, std::string> inspect_precise_milestone(
    const json::Value& packet, const PreciseCase& c) {
  auto evidence = inspect_precise_packet(packet, c);
  if (evidence && !evidence->source) return precise_fail(kPreciseNoLiveSource);
  return evidence;
}

// Reports any missing or wrongly typed identity field as no live source, so callers get one
// message instead of the generic one for integers.
tl::expected<PreciseSourceIdentity, std::string> require_live_source(const json::Value& packet) {
  const json::Value* snapshot = precise_member(packet, "snapshot");
  if (snapshot == nullptr || snapshot->type() != json::Value::Type::Object) {
    return precise_fail(kPreciseNoLiveSource);
  }
  auto generation = evidence_unsigned(packet, "generation");
  auto slot = evidence_unsigned(*snapshot, "slot");
  auto note = evidence_unsigned(*snapshot, "note_id");
  auto activation = evidence_unsigned(*snapshot, "activation");
  if (!generation || !slot || !note || !activation) return precise_fail(kPreciseNoLiveSource);
  return PreciseSourceIdentity{*generation, *slot, *note, *activation};
}

// The result maps generation and note to the identity first seen there. The packet check admits
// just the pairs (0, 1), (0, 2) and (1, 3), so three entries mean each note window gave at least
// one live packet. An empty list therefore fails.
tl::expected<PreciseIdentityMap, std::string> check_identity_milestones(
    std::span<const json::Value> packets, const PreciseCase& c) {
  PreciseIdentityMap identities;
  std::optional<std::uint64_t> last_frame;
  for (const json::Value& packet : packets) {
    auto evidence = inspect_precise_packet(packet, c);
    if (!evidence) return PreciseFail(std::move(evidence.error()));
    // Equal frames are allowed; only a step back fails. Error packets take part in this ordering
    // too, because the frame is stored before they are skipped.
    if (last_frame && evidence->frame < *last_frame) return precise_fail(kPreciseClockBackwards);
    last_frame = evidence->frame;
    if (!evidence->source) continue;
    const auto key = std::pair{evidence->source->generation, evidence->source->note_id};
    // emplace leaves an existing entry alone, so each later packet is compared with the first one
    // of its note. A changed slot or activation inside a held note is caught here.
    const auto [place, added] = identities.emplace(key, *evidence->source);
    if (!added && !(place->second == *evidence->source)) {
      return precise_fail(kPreciseIdentityChanged);
    }
  }
  const auto first = identities.find({0, 1});
  const auto second = identities.find({0, 2});
  const bool one_present = first != identities.end() || second != identities.end();
  const bool both_differ =
      first == identities.end() || second == identities.end() || !(first->second == second->second);
  if (identities.size() != 3 || !one_present || !both_differ) {
    return precise_fail(kPreciseMilestonesIncomplete);
  }
  return identities;
}

tl::expected<std::pair<json::Value, json::Value>, std::string> check_captured_transitions(
    const json::Value& milestones, std::span<const json::Value> phases, const PreciseCase& c) {
  (void)c;
  // Must come before the lambdas are used, as they index phases by fixed positions up to 8 without
  // a bounds test.
  if (phases.size() != kPrecisePhases.size()) return precise_fail(kPreciseTransitionDiffers);
  // Returns a reference to a static null when the member is missing, so comparisons need no
  // pointer test. A null that gets through them is still refused where a frame or a live source is
  // read from it.
  const auto latest = [&](std::size_t i) -> const json::Value& {
    static const json::Value kNull;
    const json::Value* value = precise_member(phases[i], "latest");
    return value != nullptr ? *value : kNull;
  };
  const auto field = [&](std::size_t i, std::string_view key) -> const json::Value* {
    return precise_member(phases[i], key);
  };
  // Two missing members do not count as equal, so a field absent from both phases cannot satisfy a
  // "stays the same" rule.
  const auto same = [](const json::Value* a, const json::Value* b) {
    return a != nullptr && b != nullptr && *a == *b;
  };
  const json::Value* first = precise_member(milestones, "actual_first");
  const json::Value* changed = precise_member(milestones, "actual_changed");
  if (first == nullptr || changed == nullptr || !(*first == latest(0)) ||
      !(*changed == latest(7))) {
    return precise_fail(kPreciseTransitionDiffers);
  }
  std::array<std::uint64_t, 9> frames{};
  // Only these four phases have frame rules. The array is indexed by phase number, and its other
  // entries stay 0 and are not read.
  for (const std::size_t i : {0u, 3u, 5u, 8u}) {
    auto frame = evidence_unsigned(latest(i), "frame");
    if (!frame) return PreciseFail(std::move(frame.error()));
    frames[i] = *frame;
  }
  auto held = evidence_unsigned(milestones, "held_source_frame");
  if (!held) return PreciseFail(std::move(held.error()));
  // The first packet must be at frame 0, and hovering and freezing must leave both the latest
  // packet and the history untouched.
  bool ok = frames[0] == 0 && latest(1) == latest(0) && latest(2) == latest(0) &&
            same(field(1, "history"), field(0, "history")) &&
            same(field(2, "history"), field(0, "history"));
  // The token must stay the same from the first phase through the closed one, even though the
  // frame has moved on by phase 3.
  for (std::size_t i = 1; i <= 4; ++i) ok = ok && same(field(i, "token"), field(0, "token"));
  ok = ok && frames[0] < frames[3] && frames[3] < frames[5];
  // Going from the reopened query to the new activation must keep the same open query, so a new
  // note alone may not change the token, query or stream.
  for (const std::string_view key : {"token", "query", "stream"}) {
    ok = ok && same(field(5, key), field(6, key));
  }
  if (!ok) return precise_fail(kPreciseTransitionDiffers);
  auto reopened = require_live_source(latest(5));
  if (!reopened) return PreciseFail(std::move(reopened.error()));
  auto activated = require_live_source(latest(6));
  if (!activated) return PreciseFail(std::move(activated.error()));
  // The source must change between phases 5 and 6, while a new token is expected on reopening and
  // again at the new generation. The held frame has to fall in 24064 to 24575 and equal the
  // separately recorded milestone.
  ok = !(*reopened == *activated) && !same(field(5, "token"), field(0, "token")) &&
       !same(field(7, "token"), field(6, "token")) && frames[8] >= kPreciseHeldFirstFrame &&
       frames[8] < kPreciseStopFrame && frames[8] == *held;
  if (!ok) return precise_fail(kPreciseTransitionDiffers);
  auto boundary = require_live_source(latest(7));
  if (!boundary) return PreciseFail(std::move(boundary.error()));
  auto kept = require_live_source(latest(8));
  if (!kept) return PreciseFail(std::move(kept.error()));
  // The note seen at the generation change must still be the one sounding in the held phase, with
  // the same slot and activation, not merely the same note number.
  if (!(*boundary == *kept)) return precise_fail(kPreciseTransitionDiffers);
  // Returns copies of the first and the changed packet, so the result does not depend on the
  // lifetime of phases.
  return std::pair{latest(0), latest(7)};
}

// Applies the case's value rules to a typed packet, before any JSON exists. It does not look at
// frame, note or generation; inspect_precise_packet covers those on the written form.
tl::expected<PreciseValueEntry, std::string> check_precise_parameter_sample(
    const PreciseCase& c, const PreciseObservationPacket& packet) {
  const auto* tap = std::get_if<synth::ProbeTarget::Parameter>(&packet.taps[0].target);
  if (tap == nullptr || tap->key.node != 1 || !(tap->key.parameter == precise_case_parameter(c))) {
    std::string text(c.name);
    text.append(" observed a different parameter");
    return PreciseFail(std::move(text));
  }
  // Passes on the packet's own error as the failure text, falling back to a fixed one when there
  // is none.
  if (!packet.snapshot) return PreciseFail(packet.error.value_or(std::string("no sample")));
  const auto& value = packet.snapshot->values[0];
  if (!value) return precise_fail("Missing precise parameter sample");
  const auto is_one = [](const PreciseBound& bound) {
    const auto* narrow = std::get_if<PreciseBound::Bits32>(&bound.form);
    return narrow != nullptr && narrow->bits == kPreciseOneBits32;
  };
  // Comparing an empty optional with a value gives false, so an adapter sample without a processor
  // snapshot fails rather than being read.
  const bool processor_ok = c.adapter ? value->processor_snapshot == kPreciseOneBits32
                                      : !value->processor_snapshot.has_value();
  // Compares bit patterns instead of doubles, so the match is exact and involves no tolerance.
  if (std::bit_cast<std::uint64_t>(value->current) != c.expected_bits || !is_one(value->base) ||
      !is_one(value->target) || value->precision != PrecisePrecision::Binary64 || !processor_ok) {
    std::string text(c.name);
    text.append(" precise parameter oracle differs: ");
    // Puts the whole observed entry into the message as compact JSON, so the differing field can
    // be read from the failure itself.
    text.append(json::write_value(precise_value_slot_to_json(*value),
                                  json::WriterOptions{.compact = true}));
    return PreciseFail(std::move(text));
  }
  return *value;
}

}  // namespace veltrane::app

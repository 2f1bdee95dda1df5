/*
 * Carries the live observation stream as JSON: an intent, to read or to observe a probe, goes one
 * way and a snapshot of packets comes back. Compile-time tables give each record its shape, and
 * the validate functions check the rules between fields that a shape cannot express. Encoders
 * validate before they write; decoders read, check the version and the fields that exist only on
 * the wire, rebuild the plain struct and run the same validation. Malformed payloads are refused
 * with the general transport text, and most broken content rules with a text of their own.
 */
#include "app/plugin/bridge/codec/observation_wire.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "app/plugin/bridge/codec/wire_fields.hpp"
#include "core/base/enum_names.hpp"
#include "core/json/binding.hpp"
#include "core/synth/kinds/parameter_json.hpp"

namespace veltrane::plugin::bridge {
namespace {

using synth::ProbeTarget;
using synth_host::SessionRevision;
using synth_host::SessionStatus;
// Both ends are allowed, for the snapshot's own rate and for the host's.
constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 384000;
constexpr std::uint64_t kU32 = 0xFFFFFFFF;

// Without an argument the refusal carries the general transport text, which the decoders use for
// malformed payloads.
tl::unexpected<BridgeError> observation_refused(
    std::string_view text = kInvalidEditorTransportText) {
  return tl::unexpected(BridgeError{BridgeErrorKind::invalid, std::string(text)});
}

constexpr auto kQualityNames = base::enum_names<synth::RenderQuality>("x1", "x2", "x4");
constexpr auto kPrecisionNames = base::enum_names<ObservedPrecision>("binary32", "binary64");

// The rate as the bit pattern of a float: 48000 gives 0x473B8000. Rates up to kMaxRate fit a
// float's 24-bit significand, so two different permitted rates never share a pattern.
std::uint32_t rate_bits32(std::uint32_t rate) {
  return std::bit_cast<std::uint32_t>(static_cast<float>(rate));
}

bool rate_in_range(std::uint32_t rate) { return rate >= kMinRate && rate <= kMaxRate; }

// Whether `revision` is of `latest`'s owner, numbered from `first` up to `latest`'s number.
bool revision_within(const SessionRevision& revision, std::uint64_t first,
                     const SessionRevision& latest) {
  // Numbers are compared only within one owner; another owner's revision fails whatever its
  // number. With first 4 and latest 9, 4 and 9 pass while 3 and 10 fail.
  return revision.owner == latest.owner && revision.number >= first &&
         revision.number <= latest.number;
}

bool finite64(std::uint64_t bits) { return std::isfinite(std::bit_cast<double>(bits)); }
// The bound comes before the cast, which would drop the high bits: 0x13F800000 would otherwise be
// cut to 0x3F800000 and pass as 1.0.
bool finite32(std::uint64_t bits) {
  return bits <= kU32 && std::isfinite(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
}

// An unused tap keeps its place in the array as None, so that a tap and its value share one index.
bool tap_present(const ProbeTarget& tap) {
  return !std::holds_alternative<ProbeTarget::None>(tap.target);
}

// Decides the version a snapshot is written with and checks the version it was read with. Failures
// hold no values and are passed over.
bool value_wide_anywhere(const ObservationSnapshot& snapshot) {
  for (const auto& packet : snapshot.packets) {
    const auto* sample = std::get_if<ObservedSample>(&packet.result);
    if (sample == nullptr) continue;
    for (const auto& value : sample->values) {
      if (value && value->wide) return true;
    }
  }
  return false;
}

}  // namespace

// --- the records' forms ------------------------------------------------------
//
// Every record of the stream is an object of its fields (each once, nothing
// else), written in field order; a variant is its name, or an object whose
// one key is the name around its fields. A tap is null or a variant; a value
// is told apart by its keys; the status record is read without its coherence
// rule, which the snapshot check reports with its own text.
namespace wire {
namespace {

// A tap is null, {"output": {"node", "port"}} or {"parameter": {"key"}}.
constexpr auto kOutputFields = json::fields(json::field("node", &ProbeTarget::NodeOutput::node),
                                            json::field("port", &ProbeTarget::NodeOutput::port));
constexpr auto kParameterFields = json::fields(json::field("key", &ProbeTarget::Parameter::key));
// The last case has no name, so an unused tap is written as a plain null and not as an object.
constexpr auto kTapCases =
    std::tuple{Case<ObjectOf<ProbeTarget::NodeOutput, kOutputFields>>{"output"},
               Case<ObjectOf<ProbeTarget::Parameter, kParameterFields>>{"parameter"},
               Case<json::forms::AsNull>{}};
using TapForm =
    Wrapped<ProbeTarget, &ProbeTarget::target, External<decltype(ProbeTarget::target), kTapCases>>;

// Value32 or Value64, told apart by their keys: the narrow form's base and
// target are optional binary32 patterns, the wide form's binary64 ones, both
// given.
using NarrowBits = NullOr<std::uint64_t, UnsignedWithin<std::uint64_t, 0xFFFFFFFF>>;
using WideBits = NullOr<std::uint64_t, json::Codec<std::uint64_t>>;
using Precision = NameOf<ObservedPrecision, kPrecisionNames>;
// Shared by both forms, which differ in two key names, the width of the bits and whether the keys
// may be left out. Both fill the same base_bits and target_bits, so the wide flag alone tells
// later code how to read them.
template <class Bits>
constexpr auto value_fields(std::string_view base, std::string_view target,
                            json::Presence presence) {
  return json::fields(
      json::field("current_bits64", &ObservedValue::current_bits64),
      json::field_as<Bits>(base, &ObservedValue::base_bits, presence),
      json::field_as<Bits>(target, &ObservedValue::target_bits, presence),
      json::field_as<Precision>("precision", &ObservedValue::precision),
      json::field("processor_snapshot_bits32", &ObservedValue::processor_snapshot_bits32,
                  json::Presence::Optional));
}
constexpr auto kNarrowValueFields =
    value_fields<NarrowBits>("base_bits32", "target_bits32", json::Presence::Optional);
// Required makes the keys compulsory, but NullOr still lets them be null; ValueForm::read refuses
// that case itself.
constexpr auto kWideValueFields =
    value_fields<WideBits>("base_bits64", "target_bits64", json::Presence::Required);
using NarrowValue = ObjectOf<ObservedValue, kNarrowValueFields>;
using WideValue = ObjectOf<ObservedValue, kWideValueFields>;

// Captures the value's text first, so that the wide form can start afresh after the narrow one
// fails. The narrow form goes first, and its base and target are optional: a value with only
// current_bits64 and precision is read as narrow.
struct ValueForm {
  static json::Result<ObservedValue> read(json::Reader& reader) {
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(std::move(raw.error()));
    if (auto narrow = read_document_as<NarrowValue>(*raw)) return narrow;
    auto wide = read_document_as<WideValue>(*raw);
    // A null base_bits64 or target_bits64 gets through the field table and is stopped here, so a
    // wide value that was read holds both.
    if (!wide || !wide->base_bits || !wide->target_bits) return invalid("value");
    // No key carries this flag; it follows from which form matched, and write picks the form by
    // it.
    wide->wide = true;
    return wide;
  }
  static json::Status write(json::Writer& writer, const ObservedValue& value) {
    return value.wide ? WideValue::write(writer, value) : NarrowValue::write(writer, value);
  }
};

// The status as it travels: version 1 of the "session_status" record.
struct StatusWire : SessionStatus {
  std::uint32_t version = 0;
  std::string kind;
};
// The two SessionStatus revisions are required, while last_rendered may be null or left out.
// Deriving StatusWire from SessionStatus lets one table fill both the plain fields and the two
// extra ones.
constexpr auto kStatusFields = json::fields(
    json::field("version", &StatusWire::version), json::field("kind", &StatusWire::kind),
    json::field_as<SessionText>("latest_admitted", &StatusWire::latest_admitted),
    json::field_as<SessionText>("installed", &StatusWire::installed),
    json::field_as<NullOr<SessionRevision, SessionText>>(
        "last_rendered", &StatusWire::last_rendered, json::Presence::Optional));

// Replaces only the reading side; writing is inherited from StatusText.
struct StatusForm : StatusText {
  static json::Result<SessionStatus> read(json::Reader& reader) {
    auto status = ObjectOf<StatusWire, kStatusFields>::read(reader);
    if (!status) return tl::unexpected(std::move(status.error()));
    // This version belongs to the status record alone: it stays 1 inside a snapshot envelope of
    // version 2.
    if (status->version != 1 || status->kind != "session_status") return invalid("status");
    // Keeps the SessionStatus part and drops version and kind, which have done their work by now.
    return static_cast<SessionStatus&&>(std::move(*status));
  }
};

// The fields a failure reason carries: sample_rate_mismatch its expected and
// actual rates, graph_changed the actual graph, unknown_tap the tap's index.
constexpr auto kMismatchFields = json::fields(
    json::field("expected", &ObservedFailure::expected),
    json::field_as<UnsignedWithin<std::uint64_t, 0xFFFFFFFF>>("actual", &ObservedFailure::actual));
// The same member holds a rate in the mismatch fields and a graph here, so the 32-bit bound
// applies only there.
constexpr auto kGraphFields = json::fields(json::field("actual", &ObservedFailure::actual));
constexpr auto kTapFields =
    json::fields(json::field_as<UnsignedWithin<std::uint8_t, 7>>("index", &ObservedFailure::index));

// A failure is its reason's name, bare (or {"name": null}) or around its
// fields, the reasons in their enumeration's order.
using Bare = Case<>;
template <const auto& kFields>
using Carrying = Case<ObjectOf<ObservedFailure, kFields>>;
// A case's position stands for its reason, so a new reason must be entered at the same place as in
// the enumeration: sample_rate_mismatch, for example, is at index 2.
constexpr auto kFailureCases = std::make_tuple(
    Bare{"invalid_policy"}, Bare{"invalid_rate"}, Carrying<kMismatchFields>{"sample_rate_mismatch"},
    Bare{"request_exhausted"}, Bare{"disconnected"}, Bare{"no_selection"},
    Bare{"track_unavailable"}, Carrying<kGraphFields>{"graph_changed"}, Bare{"clock_discontinuity"},
    Bare{"clock_already_started"}, Bare{"source_unavailable"}, Bare{"unsupported_instrument"},
    Bare{"empty_selection"}, Carrying<kTapFields>{"unknown_tap"}, Bare{"voice_unavailable"},
    Bare{"awaiting_render"}, Bare{"activation_exhausted"});
// Stops the build when a reason is added without a case. It compares counts only, so the order
// remains the editor's responsibility.
static_assert(std::tuple_size_v<decltype(kFailureCases)> ==
              base::kEnumCount<ObservedFailureReason>);
using FailureForm = TaggedBy<ObservedFailure, &ObservedFailure::reason, kFailureCases>;

// The snapshot as it travels: beside its own fields (its list of packets
// left empty) its rate's bit pattern, its packet count and every packet slot.
struct SnapshotWire : ObservationSnapshot {
  // Repeats the rate as float bits. The decoder recomputes the pattern from the rate and refuses a
  // snapshot in which the two disagree.
  std::uint32_t source_rate_bits32 = 0;
  // The number of filled slots, which must be the leading ones: with a count of 2, slots 0 and 1
  // hold packets and the rest are null.
  std::uint8_t count = 0;
  std::array<std::optional<ObservedPacket>, kObservationPacketSlots> slots;
};

using Taps = FixedArray<ProbeTarget, kObservationTaps, TapForm>;
using Values =
    FixedArray<std::optional<ObservedValue>, kObservationTaps, NullOr<ObservedValue, ValueForm>>;
using Quality = NameOf<synth::RenderQuality, kQualityNames>;

constexpr auto kProbeFields = json::fields(json::field("voice", &ObservationProbe::voice),
                                           json::field_as<Taps>("taps", &ObservationProbe::taps));
using Probe = ObjectOf<ObservationProbe, kProbeFields>;

// The values have one entry per tap, null where the tap is unused; sample_coherent checks that the
// two arrays agree.
constexpr auto kSampleFields = json::fields(
    json::field_as<Quality>("quality", &ObservedSample::quality),
    json::field("slot", &ObservedSample::slot), json::field("pitch", &ObservedSample::pitch),
    json::field("note_id", &ObservedSample::note_id, json::Presence::Optional),
    json::field("activation", &ObservedSample::activation),
    json::field("releasing", &ObservedSample::releasing),
    json::field_as<Values>("values", &ObservedSample::values));

// {"sample": {...}} or {"failure": <failure>}.
constexpr auto kResultCases = std::tuple{Case<ObjectOf<ObservedSample, kSampleFields>>{"sample"},
                                         Case<FailureForm>{"failure"}};
using ResultForm = External<std::variant<ObservedSample, ObservedFailure>, kResultCases>;

// The reset epoch, the frame and the generation are carried as they are; snapshot validation sets
// no rule for them.
constexpr auto kPacketFields = json::fields(
    json::field_as<SessionText>("session", &ObservedPacket::session),
    json::field("reset_epoch", &ObservedPacket::reset_epoch),
    json::field("token", &ObservedPacket::token), json::field("frame", &ObservedPacket::frame),
    json::field("rate", &ObservedPacket::rate), json::field("track", &ObservedPacket::track),
    json::field("generation", &ObservedPacket::generation),
    json::field_as<Probe>("probe", &ObservedPacket::probe),
    json::field_as<ResultForm>("result", &ObservedPacket::result));
using Packets = FixedArray<std::optional<ObservedPacket>, kObservationPacketSlots,
                           NullOr<ObservedPacket, ObjectOf<ObservedPacket, kPacketFields>>>;

// The key "packets" is bound to the fixed slots and not to the inherited list, so the list itself
// never reaches the wire and the decoder has to rebuild it.
constexpr auto kSnapshotFields = json::fields(
    json::field_as<SessionText>("stream", &SnapshotWire::stream),
    json::field_as<SessionText>("latest_admitted", &SnapshotWire::latest_admitted),
    json::field("ticket", &SnapshotWire::ticket), json::field("token", &SnapshotWire::token),
    json::field("applied_token", &SnapshotWire::applied_token),
    json::field("source_rate_bits32", &SnapshotWire::source_rate_bits32),
    json::field("host_rate_bits64", &SnapshotWire::host_rate_bits64, json::Presence::Optional),
    json::field_as<NullOr<ObservationProbe, Probe>>("selection", &SnapshotWire::selection,
                                                    json::Presence::Optional),
    json::field("rate", &SnapshotWire::rate), json::field("dropped", &SnapshotWire::dropped),
    json::field("closed", &SnapshotWire::closed), json::field("count", &SnapshotWire::count),
    json::field_as<Packets>("packets", &SnapshotWire::slots),
    json::field_as<StatusForm>("status", &SnapshotWire::status));

// {"extension":"live_signals","version":v,<key>:...}: the request's key
// "request", the snapshot's "signals".
template <class Body, const std::string_view& kKey, class BodyForm>
struct ObservationEnvelope {
  std::string_view extension = kObservationExtension;
  std::uint8_t version = 0;
  Body body;
  // The extension and version come out ahead of the body, since fields are written in table order.
  static constexpr auto kFields = json::fields(
      json::field_as<Constant<kObservationExtension>>("extension", &ObservationEnvelope::extension),
      json::field("version", &ObservationEnvelope::version),
      json::field_as<BodyForm>(kKey, &ObservationEnvelope::body));
  using Form = ObjectOf<ObservationEnvelope, kFields>;
};
// Named constants because the envelope takes its key as a reference template argument, which a
// string literal cannot be.
constexpr std::string_view kIntentKey = "request";
constexpr std::string_view kSnapshotKey = "signals";
using IntentEnvelope =
    ObservationEnvelope<ObservationIntent, kIntentKey, json::Codec<ObservationIntent>>;
using SnapshotEnvelope =
    ObservationEnvelope<SnapshotWire, kSnapshotKey, ObjectOf<SnapshotWire, kSnapshotFields>>;

}  // namespace
}  // namespace wire
}  // namespace veltrane::plugin::bridge

namespace veltrane::json {

// The variant sits in the member kind, but that name does not appear in the JSON: the newest voice
// is "newest", and voice slot 3 is {"slot":{"slot":3}}, the outer key being the variant and the
// inner one its field.
template <>
struct Tagged<plugin::bridge::ObservedVoice> : ExternallyTagged, ObjectOnly {
  using V = plugin::bridge::ObservedVoice;
  static constexpr std::string_view kName = "ObservedVoice";
  static constexpr auto kPayload = &V::kind;
  static constexpr auto kVariants =
      variants(unit_variant<V::Newest>("newest", "Newest"),
               struct_variant<V::Slot>("slot", "Slot", field("slot", &V::Slot::slot)),
               struct_variant<V::Identified>("identified", "Identified",
                                             field("note", &V::Identified::note)));
};

// A read is the bare name "read". An observe carries its expected revision, ticket and probe; a
// probe that is null or left out gives an empty selection, which validation accepts.
template <>
struct Tagged<plugin::bridge::ObservationIntent> : ExternallyTagged, ObjectOnly {
  using I = plugin::bridge::ObservationIntent;
  static constexpr std::string_view kName = "ObservationIntent";
  static constexpr auto kPayload = &I::kind;
  static constexpr auto kVariants = variants(
      unit_variant<I::Read>("read", "Read"),
      struct_variant<I::Observe>(
          "observe", "Observe",
          field_as<plugin::bridge::wire::SessionText>("expected", &I::Observe::expected),
          field("ticket", &I::Observe::ticket),
          field_as<forms::NullOr<plugin::bridge::ObservationProbe, plugin::bridge::wire::Probe>>(
              "probe", &I::Observe::probe, Presence::Optional)));
};

}  // namespace veltrane::json

namespace veltrane::plugin::bridge {
namespace {

// Leaves the choice of version to the caller and expects a body that has been validated; it adds
// only the size limit of the writer.
template <class Envelope, class Body>
BridgeResult<std::string> observation_envelope_encode(std::uint8_t version, const Body& body) {
  // The writer's own error text is dropped for the transport text. The call to value() takes the
  // BridgeError out of its unexpected wrapper, because map_error wants the plain error.
  return json::bounded_write_document<typename Envelope::Form>(
             observation_writer(), Envelope{kObservationExtension, version, body})
      .map_error([](std::string_view) { return observation_refused().value(); });
}

// Kept apart from the shape check so that the decoders can refuse a slot that is too high as a
// malformed payload. Only the Slot alternative has a limit; the other ways to name a voice pass.
bool probe_slot_valid(const ObservationProbe& probe) {
  const auto* slot = std::get_if<ObservedVoice::Slot>(&probe.voice.kind);
  return slot == nullptr || slot->slot <= kHighestVoiceSlot;
}

// A probe needs at least one used tap, at any index, besides a permitted slot.
bool probe_shape_valid(const ObservationProbe& probe) {
  return probe_slot_valid(probe) && std::ranges::any_of(probe.taps, tap_present);
}

// Checks one value against the kind of tap it was taken from, so it must be called with a used
// tap.
bool value_coherent(const ProbeTarget& tap, const ObservedValue& value) {
  if (!finite64(value.current_bits64)) return false;
  const auto finite_bits = [&](std::uint64_t bits) {
    // Base and target are kept in 64-bit members in either form; the wide flag says whether they
    // hold a double's pattern or a float's.
    return value.wide ? finite64(bits) : finite32(bits);
  };
  if (value.base_bits && !finite_bits(*value.base_bits)) return false;
  if (value.target_bits && !finite_bits(*value.target_bits)) return false;
  // This one is a float's pattern in both forms, so the wide flag plays no part.
  if (value.processor_snapshot_bits32 && !finite32(*value.processor_snapshot_bits32)) return false;
  if (value.precision == ObservedPrecision::binary32) {
    const double current = std::bit_cast<double>(value.current_bits64);
    // A value declared binary32 must survive the trip through float unchanged: 0.5 does, while the
    // double nearest to 0.1 does not and is refused.
    if (static_cast<double>(static_cast<float>(current)) != current) return false;
  }
  // A node's output has a current value and nothing else, whereas a parameter must also give its
  // base and target. A wide value that was read holds both and so fits only a parameter.
  if (std::holds_alternative<ProbeTarget::NodeOutput>(tap.target)) {
    return !value.base_bits && !value.target_bits && !value.processor_snapshot_bits32;
  }
  return value.base_bits.has_value() && value.target_bits.has_value();
}

bool sample_coherent(const ObservationProbe& probe, const ObservedSample& sample) {
  // Pitch runs from 0 to 127 inclusive, and activation 0 never names a sounding voice.
  if (sample.slot > kHighestVoiceSlot || sample.pitch > 127 || sample.activation == 0) {
    return false;
  }
  for (std::size_t i = 0; i < kObservationTaps; ++i) {
    const bool tap = tap_present(probe.taps[i]);
    // Works both ways: a used tap without a value is refused, and so is a value at an unused tap.
    // It also makes the dereference in the next check valid.
    if (tap != sample.values[i].has_value()) return false;
    if (tap && !value_coherent(probe.taps[i], *sample.values[i])) return false;
  }
  return true;
}

// Ticket 0 and selections without a tap or with a slot above 63 are refused.
BridgeResult<void> observation_intent_validate(const ObservationIntent& intent) {
  const auto* observe = std::get_if<ObservationIntent::Observe>(&intent.kind);
  // A read carries nothing that could be wrong.
  if (observe == nullptr) return {};
  // Tested ahead of the probe, so an intent with ticket 0 and a bad probe is refused for its
  // identity.
  if (observe->ticket == 0) return observation_refused(kInvalidIntentIdentityText);
  if (observe->probe) return observation_probe_validate(*observe->probe);
  return {};
}

}  // namespace

// The public form of the shape check, giving every bad probe the selection text.
BridgeResult<void> observation_probe_validate(const ObservationProbe& probe) {
  if (!probe_shape_valid(probe)) return observation_refused(kInvalidSelectionText);
  return {};
}

// Used by both directions, so an encoder cannot send what the decoder's validation would refuse.
// The first broken rule decides the text, which makes the order of the checks visible to callers.
BridgeResult<void> observation_snapshot_validate(const ObservationSnapshot& s) {
  const auto incoherent = [] { return observation_refused(kInvalidObservationSnapshotText); };
  // Comes first because the later checks measure the revisions against the one in the status.
  if (!wire::status_coherent(s.status))
    return observation_refused(kIncoherentObservationStatusText);
  // The encoder copies the packets into a fixed array of slots, so this bound must hold before it
  // does.
  if (s.packets.size() > kObservationPacketSlots) return incoherent();
  // The applied token may lag behind the current one but not pass it: token 5 with applied token 3
  // is valid, the reverse is not.
  if (s.token < s.applied_token) return incoherent();
  if (!rate_in_range(s.rate)) return incoherent();
  if (s.host_rate_bits64) {
    const double host = std::bit_cast<double>(*s.host_rate_bits64);
    // The finite test is needed for NaN, which would slip past both range comparisons because each
    // of them is false.
    if (!std::isfinite(host) || host < kMinRate || host > kMaxRate) return incoherent();
  }
  if (s.latest_admitted != s.status.latest_admitted) return incoherent();
  // With a lower bound of 0 this asks only for the same owner and a number not above the latest.
  if (!revision_within(s.stream, 0, s.latest_admitted)) return incoherent();
  if (s.selection && !probe_shape_valid(*s.selection)) {
    return observation_refused(kInvalidSelectionText);
  }
  for (const auto& packet : s.packets) {
    // The window starts at the stream's own number: with stream 4 and latest 9, a packet of
    // session 3 is refused although its owner is right.
    if (!revision_within(packet.session, s.stream.number, s.latest_admitted)) return incoherent();
    if (packet.rate != s.rate || packet.track != 0) return incoherent();
    // Token 0 is never valid on a packet, so a snapshot whose token is 0 can hold no packets.
    if (packet.token == 0 || packet.token > s.token) return incoherent();
    // A packet of the current token must answer the current selection exactly. Packets of earlier
    // tokens may still carry the probe of an earlier selection.
    if (packet.token == s.token && (!s.selection || packet.probe != *s.selection)) {
      return incoherent();
    }
    if (!probe_shape_valid(packet.probe)) return observation_refused(kInvalidSelectionText);
    const auto* sample = std::get_if<ObservedSample>(&packet.result);
    // A failure has no values to check; only samples are compared with their probe.
    if (sample != nullptr && !sample_coherent(packet.probe, *sample)) return incoherent();
  }
  return {};
}

// Intents are written as version 1, and nothing is written when validation fails.
BridgeResult<std::string> observation_request_encode(const ObservationIntent& intent) {
  return observation_intent_validate(intent).and_then(
      [&] { return observation_envelope_encode<wire::IntentEnvelope>(1, intent); });
}

BridgeResult<ObservationIntent> observation_request_decode(std::string_view payload) {
  auto envelope = json::bounded_read_document<wire::IntentEnvelope, wire::IntentEnvelope::Form>(
      payload, kObservationLimit);
  if (!envelope || envelope->version != 1) return observation_refused();
  const auto* observe = std::get_if<ObservationIntent::Observe>(&envelope->body.kind);
  // A slot that is too high is refused here with the transport text. Left to the validation below,
  // it would be reported as an invalid selection, the text meant for a probe without taps.
  if (observe && observe->probe && !probe_slot_valid(*observe->probe)) return observation_refused();
  // The body is moved out only after validation has succeeded, since map does not run its function
  // on an error.
  return observation_intent_validate(envelope->body).map([&] { return std::move(envelope->body); });
}

// Runs the whole decode, so a request of the right shape but with ticket 0 is not recognised
// either.
bool observation_request_recognise(std::string_view payload) {
  return observation_request_decode(payload).has_value();
}

BridgeResult<std::string> observation_response_encode(const ObservationSnapshot& snapshot) {
  return observation_snapshot_validate(snapshot).and_then([&] {
    // The cast of the packet count and the copy into the slots both depend on the bound that
    // validation has just checked. Slots beyond the copied packets stay empty and are written as
    // null.
    wire::SnapshotWire out{snapshot,
                           rate_bits32(snapshot.rate),
                           static_cast<std::uint8_t>(snapshot.packets.size()),
                           {}};
    std::ranges::copy(snapshot.packets, out.slots.begin());
    // Version 2 when any value is wide.
    return observation_envelope_encode<wire::SnapshotEnvelope>(
        value_wide_anywhere(snapshot) ? 2 : 1, out);
  });
}

BridgeResult<ObservationSnapshot> observation_response_decode(std::string_view payload) {
  auto envelope = json::bounded_read_document<wire::SnapshotEnvelope, wire::SnapshotEnvelope::Form>(
      payload, kObservationLimit);
  if (!envelope) return observation_refused();
  const std::uint8_t version = envelope->version;
  wire::SnapshotWire& wire = envelope->body;
  // These checks concern fields that ObservationSnapshot does not have, so they must be made here,
  // before it is separated from the wire struct.
  if (version < 1 || version > 2 || wire.count > kObservationPacketSlots ||
      wire.source_rate_bits32 != rate_bits32(wire.rate)) {
    return observation_refused();
  }
  // Moves only the inherited part. The slots and the count belong to the derived struct and are
  // still read below.
  ObservationSnapshot snapshot = std::move(static_cast<ObservationSnapshot&>(wire));
  for (std::size_t i = 0; i < kObservationPacketSlots; ++i) {
    // Filled slots must be exactly the first ones. With a count of 2 and slots 0 and 2 filled,
    // index 1 is refused: it is empty where a packet is due.
    if (wire.slots[i].has_value() != (i < wire.count)) return observation_refused();
    if (!wire.slots[i]) continue;
    if (!probe_slot_valid(wire.slots[i]->probe)) return observation_refused();
    snapshot.packets.push_back(*wire.slots[i]);
  }
  // A wide value needs version 2, but version 2 without one is accepted. The test waits until the
  // packets have been gathered, because it walks their list.
  if (version < 2 && value_wide_anywhere(snapshot)) return observation_refused();
  if (snapshot.selection && !probe_slot_valid(*snapshot.selection)) return observation_refused();
  // Revisions, tokens, rates and values are checked last, on the rebuilt snapshot, by the function
  // that the encoder uses.
  return observation_snapshot_validate(snapshot).map([&] { return std::move(snapshot); });
}

// Tells whether a snapshot answers an intent. A read asks for nothing in particular, so any
// snapshot answers it.
bool observation_response_matches(const ObservationIntent& intent,
                                  const ObservationSnapshot& snapshot) {
  const auto* observe = std::get_if<ObservationIntent::Observe>(&intent.kind);
  if (observe == nullptr) return true;
  // All three must agree: with the right ticket but another admitted revision the snapshot is no
  // match. An observe without a probe matches only a snapshot without a selection.
  return snapshot.latest_admitted == observe->expected && snapshot.ticket == observe->ticket &&
         snapshot.selection == observe->probe;
}

}  // namespace veltrane::plugin::bridge

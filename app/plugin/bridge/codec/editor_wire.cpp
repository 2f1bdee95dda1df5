/*
 * Reads and writes the versioned JSON envelopes around requests and results. Field tables describe
 * the shapes, and two templates do the work for both directions. Encoding computes the lowest
 * version its content needs and writes it; decoding computes the same number and refuses an
 * envelope that states less. To find that number, the patch and state texts inside are read
 * through small records that hold just the choices bearing on the version. The per-kind version
 * tables are indexed by variant position and must follow the variants' order.
 */
#include "app/plugin/bridge/codec/editor_wire.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "app/plugin/bridge/codec/wire_fields.hpp"
#include "core/base/enum_names.hpp"
#include "core/json/binding.hpp"
#include "core/synth_host/host_state/state_json.hpp"

namespace veltrane::plugin::bridge::wire {
namespace {

// The lists a request carries, with the bounds their writers refuse beyond:
// at most 256 updates, refused as soon as the 257th has been read.
using AllocationsField =
    Through<&synth_host::allocation_history_read_json, &synth_host::allocation_history_write_json>;

using BindingsField = Through<&bindings_wire_read, &bindings_wire_write>;
using ControlField = Through<&control_wire_read, &control_wire_write>;
using UpdatesField = BoundedList<ControlWire, kMaxControlUpdates, ControlField>;

// What a patch or state document holds that a later version carries: the
// precision choices set to "binary64" (else their first name), the state's
// version and its patch's text. Other keys are passed over.
constexpr std::array<std::string_view, 2> kNodeChoices{"original", "binary64"};
// The patch's own choices use a different first name from its nodes' choices, hence two lists.
constexpr std::array<std::string_view, 2> kPatchChoices{"legacy_f32", "binary64"};
// The position in the list becomes the bool, the first name reading as false and "binary64" as
// true, so the order of the names matters.
template <const auto& kChoices>
using Binary64Choice = NameOf<bool, kChoices>;
// A choice that the node leaves out keeps its false and asks for no higher version.
struct NodeNeeds {
  bool oscillator = false, filter = false, function = false, fm = false;
};
// Without a "nodes" key the list stays empty and only the two patch-wide choices count.
struct PatchNeeds {
  bool target = false, mapping = false;
  std::vector<NodeNeeds> nodes;
};
// The patch is kept as unparsed text, so that patch_required_version can read it the same way as
// the patch of a sound.
struct StateNeeds {
  std::uint32_t version = 0;
  std::string patch;
};
using PatchChoice = Binary64Choice<kPatchChoices>;
// All three keys are optional because a patch that leaves a choice out is still readable and
// simply keeps the defaults.
constexpr auto kPatchNeedsFields = json::fields(
    json::field_as<PatchChoice>("target_precision", &PatchNeeds::target, json::Presence::Optional),
    json::field_as<PatchChoice>("mapping_precision", &PatchNeeds::mapping,
                                json::Presence::Optional),
    json::field("nodes", &PatchNeeds::nodes, json::Presence::Optional));
// Neither key is marked optional, unlike those of the patch: without the version or the patch
// there is nothing to derive a requirement from.
constexpr auto kStateNeedsFields =
    json::fields(json::field("version", &StateNeeds::version),
                 json::field_as<RawText>("patch", &StateNeeds::patch));
using PatchNeedsForm =
    RecordOf<PatchNeeds, kPatchNeedsFields, json::ObjectOnly, json::IgnoresUnknown>;
using StateNeedsForm =
    RecordOf<StateNeeds, kStateNeedsFields, json::ObjectOnly, json::IgnoresUnknown>;

// Sounds and documents are objects of their fields or arrays of all of them,
// and refuse what they do not know.
constexpr auto kSoundFields = json::fields(json::field_as<RawText>("patch", &SoundWire::patch),
                                           json::field_as<RawText>("effects", &SoundWire::effects));
using SoundForm = RecordOf<SoundWire, kSoundFields, json::WholeArray>;
// The state passes through as raw text at this level. Its meaning is checked later, when
// document_from_wire decodes it.
constexpr auto kDocumentFields =
    json::fields(json::field_as<RawText>("state", &DocumentWire::state),
                 json::field_as<SessionText>("revision", &DocumentWire::revision),
                 json::field_as<AuthoringText>("authoring", &DocumentWire::authoring));
using DocumentForm = RecordOf<DocumentWire, kDocumentFields, json::WholeArray>;

}  // namespace
}  // namespace veltrane::plugin::bridge::wire

namespace veltrane::json {

namespace bridge_wire = plugin::bridge::wire;

// The requests and results are objects of their fields or arrays of all of
// them, and refuse what they do not know.
template <>
struct Tagged<plugin::bridge::RequestWire> : ExternallyTagged, WholeArray {
  using R = plugin::bridge::RequestWire;
  static constexpr std::string_view kName = "RequestWire";
  static constexpr auto kPayload = &R::kind;
  // The two kinds of control update have the same fields, so the tag alone tells them apart. It
  // also decides the version: the fenced kind needs 6 whatever its updates are, the unfenced one
  // depends on them.
  static constexpr auto kVariants = variants(
      unit_variant<R::Snapshot>("snapshot", "Snapshot"),
      unit_variant<R::SnapshotFenced>("snapshot_fenced", "SnapshotFenced"),
      unit_variant<R::Status>("status", "Status"),
      struct_variant<R::Admit>(
          "admit", "Admit", field_as<bridge_wire::AuthoringText>("expected", &R::Admit::expected),
          field_as<bridge_wire::SoundForm>("baseline", &R::Admit::baseline),
          field_as<bridge_wire::SoundForm>("candidate", &R::Admit::candidate),
          field_as<bridge_wire::AllocationsField>("allocations", &R::Admit::allocations),
          field_as<bridge_wire::BindingsField>("bindings", &R::Admit::bindings)),
      struct_variant<R::Import>(
          "import", "Import",
          field_as<bridge_wire::AuthoringText>("expected", &R::Import::expected),
          field_as<bridge_wire::SoundForm>("candidate", &R::Import::candidate),
          field_as<bridge_wire::AllocationsField>("allocations", &R::Import::allocations),
          field_as<bridge_wire::BindingsField>("bindings", &R::Import::bindings)),
      struct_variant<R::Reserve>(
          "reserve", "Reserve",
          field_as<bridge_wire::AuthoringText>("expected", &R::Reserve::expected),
          field_as<bridge_wire::AllocationsField>("allocations", &R::Reserve::allocations)),
      struct_variant<R::UnboundControls>(
          "unbound_controls", "UnboundControls",
          field_as<bridge_wire::AuthoringText>("expected", &R::UnboundControls::expected),
          field_as<bridge_wire::UpdatesField>("updates", &R::UnboundControls::updates)),
      struct_variant<R::UnboundControlsFenced>(
          "unbound_controls_fenced", "UnboundControlsFenced",
          field_as<bridge_wire::AuthoringText>("expected", &R::UnboundControlsFenced::expected),
          field_as<bridge_wire::UpdatesField>("updates", &R::UnboundControlsFenced::updates)));
};

template <>
struct Tagged<plugin::bridge::ResultWire> : ExternallyTagged, WholeArray {
  using R = plugin::bridge::ResultWire;
  static constexpr std::string_view kName = "ResultWire";
  static constexpr auto kPayload = &R::kind;
  // A snapshot may leave out its sample rate, but the fence of a fenced snapshot is not marked
  // optional. The last four kinds are the refusals, which consist of their tag alone.
  static constexpr auto kVariants = variants(
      struct_variant<R::Snapshot>(
          "snapshot", "Snapshot",
          field_as<bridge_wire::DocumentForm>("document", &R::Snapshot::document),
          field_as<bridge_wire::StatusText>("status", &R::Snapshot::status),
          field("sample_rate", &R::Snapshot::sample_rate, Presence::OptionalOmitDefault)),
      struct_variant<R::SnapshotFenced>(
          "snapshot_fenced", "SnapshotFenced",
          field_as<bridge_wire::DocumentForm>("document", &R::SnapshotFenced::document),
          field_as<bridge_wire::StatusText>("status", &R::SnapshotFenced::status),
          field("sample_rate", &R::SnapshotFenced::sample_rate, Presence::OptionalOmitDefault),
          field_as<bridge_wire::FenceText>("private_fence", &R::SnapshotFenced::private_fence)),
      struct_variant<R::Status>("status", "Status",
                                field_as<bridge_wire::StatusText>("status", &R::Status::status)),
      struct_variant<R::Admitted>(
          "admitted", "Admitted",
          field_as<bridge_wire::DocumentForm>("document", &R::Admitted::document)),
      struct_variant<R::Reserved>(
          "reserved", "Reserved",
          field_as<bridge_wire::DocumentForm>("document", &R::Reserved::document)),
      unit_variant<R::UnboundControlsAccepted>("unbound_controls_accepted",
                                               "UnboundControlsAccepted"),
      struct_variant<R::UnboundControlsFencedAccepted>(
          "unbound_controls_fenced_accepted", "UnboundControlsFencedAccepted",
          field_as<bridge_wire::FenceText>("fence", &R::UnboundControlsFencedAccepted::fence)),
      unit_variant<R::StaleHost>("stale_host", "StaleHost"),
      unit_variant<R::Rejected>("rejected", "Rejected"),
      unit_variant<R::Invalid>("invalid", "Invalid"),
      unit_variant<R::Unsupported>("unsupported", "Unsupported"));
};

// Nodes are elements of a list whose field names no form, so their shape is given as a Record
// specialization and not as a RecordOf alias like the patch and state.
template <>
struct Record<bridge_wire::NodeNeeds> : ObjectOnly {
  using N = bridge_wire::NodeNeeds;
  using Choice = bridge_wire::Binary64Choice<bridge_wire::kNodeChoices>;
  static constexpr std::string_view kName = "node";
  // Nodes have other keys besides these four. Refusing them would leave the patch without a known
  // version, and the envelope could be neither written nor read.
  static constexpr bool kIgnoreUnknownFields = true;
  static constexpr auto kFields =
      fields(field_as<Choice>("oscillator_precision", &N::oscillator, Presence::Optional),
             field_as<Choice>("filter_numerics", &N::filter, Presence::Optional),
             field_as<Choice>("function_numerics", &N::function, Presence::Optional),
             field_as<Choice>("fm_numerics", &N::fm, Presence::Optional));
};

}  // namespace veltrane::json

namespace veltrane::plugin::bridge {
namespace {

// Every failure in this part ends as the same TransportInvalid, so callers learn that something
// was refused but not why.
tl::unexpected<TransportInvalid> refused() { return tl::unexpected(TransportInvalid{}); }

constexpr auto kRequestEnvelopeFields =
    json::fields(json::field("version", &RequestEnvelope::version),
                 json::field("request", &RequestEnvelope::request));
constexpr auto kResponseEnvelopeFields =
    json::fields(json::field("version", &ResponseEnvelope::version),
                 json::field("result", &ResponseEnvelope::result));

// {"version":v,<member>:...} carrying the lowest version its content needs
// (the envelope record's form, written without copying the content into one).
template <class Wire, class Required>
EnvelopeResult<std::string> encode_envelope(std::string_view member, const Wire& wire,
                                            Required&& required) {
  // The version has to be known before writing starts, because it precedes the content in the
  // object. Content whose patch or state cannot be read is refused here, before any output.
  auto version = required(wire);
  if (!version) return refused();
  // The writer is bounded by kEditorPayloadLimit, so an oversized request or result gives a
  // refusal and no partial text.
  auto bytes =
      bounded_write_json(editor_transport_writer(kEditorPayloadLimit), [&](json::Writer& writer) {
        writer.begin_object();
        writer.key("version");
        writer.unsigned_integer(*version);
        writer.key(member);
        // The status is held until the object is closed and then returned, so a failed write of
        // the content still reaches bounded_write_json.
        auto written = json::write(writer, wire);
        writer.end_object();
        return written;
      });
  if (!bytes) return refused();
  return std::move(*bytes);
}

template <const auto& kFields, class Envelope, class Wire, class Required>
EnvelopeResult<Envelope> decode_envelope(std::string_view payload, Wire Envelope::*member,
                                         Required&& required) {
  using Form = wire::RecordOf<Envelope, kFields, json::WholeArray>;
  // The envelope limit applies while parsing, ahead of the version checks, which need a complete
  // envelope.
  auto envelope = json::bounded_read_document<Envelope, Form>(payload, kEnvelopeLimit);
  if (!envelope) return refused();
  if (envelope->version < 1 || envelope->version > kHighestEditorVersion) return refused();
  auto needed = required((*envelope).*member);
  // A stated version may be higher than needed but not lower. Content that needs 5 is refused in
  // an envelope of version 4 and accepted in one of version 6.
  if (!needed || envelope->version < *needed) return refused();
  return std::move(*envelope);
}

// The version each request and result kind came with, in their variants'
// order: the fenced kinds with version 6.
constexpr std::array<std::uint8_t, 8> kRequestVersions{1, 6, 1, 1, 1, 1, 1, 6};
constexpr std::array<std::uint8_t, 11> kResultVersions{1, 6, 1, 1, 1, 1, 6, 1, 1, 1, 1};
// Only the lengths are checked. A kind inserted in the middle of a variant needs its version
// inserted at the same position, or the later kinds take their neighbours' versions.
static_assert(std::variant_size_v<decltype(RequestWire::kind)> == kRequestVersions.size());
static_assert(std::variant_size_v<decltype(ResultWire::kind)> == kResultVersions.size());
// An unfenced update of a wide parameter needs version 2, of a wide macro 5.
constexpr std::array<std::uint8_t, 6> kControlVersions{1, 2, 1, 5, 1, 1};
static_assert(base::kEnumCount<ControlWire::Kind> == kControlVersions.size());

// The lowest version that holds a request or a result: its kind's, or more
// for what its sounds, documents and unfenced control updates carry.
template <const auto& kVersions, class Wire>
EnvelopeResult<std::uint8_t> required_version(const Wire& wire) {
  // The kind's version is the starting point and can only be raised by the content, never lowered.
  std::uint8_t version = kVersions[wire.kind.index()];
  // Raises the version to what one part needs and reports whether that part could be read. A false
  // result stops the && chain below and refuses the whole.
  const auto needs = [&](EnvelopeResult<std::uint8_t> needed) {
    if (needed) version = std::max(version, *needed);
    return needed.has_value();
  };
  const bool held = std::visit(
      [&](const auto& kind) {
        if constexpr (requires { kind.document; }) {
          // Applies to both snapshots and to the admitted and reserved results, whose document
          // decides through its state and patch.
          return needs(document_required_version(kind.document));
        } else if constexpr (requires { kind.baseline; }) {
          // Baseline is tested before candidate because an admit has both. The higher need wins: a
          // baseline at 3 and a candidate at 7 give 7. The effects texts play no part in the
          // version.
          return needs(patch_required_version(kind.baseline.patch)) &&
                 needs(patch_required_version(kind.candidate.patch));
        } else if constexpr (requires { kind.candidate; }) {
          return needs(patch_required_version(kind.candidate.patch));
        } else if constexpr (std::is_same_v<std::decay_t<decltype(kind)>,
                                            RequestWire::UnboundControls>) {
          for (const auto& update : kind.updates) {
            // The most demanding update decides: a parameter64 at 2 next to a macro64 at 5 gives
            // 5. Fenced updates need no such loop, as their kind already requires 6, above every
            // entry of the table.
            version = std::max(version, kControlVersions[static_cast<std::size_t>(update.kind)]);
          }
        }
        return true;
      },
      wire.kind);
  if (!held) return refused();
  return version;
}
// Each name fixes one version table and wire type. Encoding and decoding are handed the same
// function, which keeps the written version and the checked one in agreement.
constexpr auto editor_request_required_version = required_version<kRequestVersions, RequestWire>;
constexpr auto editor_result_required_version = required_version<kResultVersions, ResultWire>;

}  // namespace

// Tests run from the highest version down and the first hit is returned, so their order must stay.
// A patch with both a binary64 target and a binary64 fm choice needs 8; testing the target first
// would give 2. No patch asks for 6, which belongs to the fenced kinds.
EnvelopeResult<std::uint8_t> patch_required_version(std::string_view patch) {
  auto needs = wire::read_document_as<wire::PatchNeedsForm>(patch);
  if (!needs) return refused();
  const auto node = [&](bool wire::NodeNeeds::*choice) {
    // The member pointer serves as the predicate, so one node with the choice set is enough, and
    // an empty list gives false.
    return std::ranges::any_of(needs->nodes, choice);
  };
  if (node(&wire::NodeNeeds::fm)) return std::uint8_t{8};
  if (node(&wire::NodeNeeds::oscillator)) return std::uint8_t{7};
  if (needs->mapping) return std::uint8_t{5};
  if (node(&wire::NodeNeeds::function)) return std::uint8_t{4};
  if (node(&wire::NodeNeeds::filter)) return std::uint8_t{3};
  if (needs->target) return std::uint8_t{2};
  // Reached when no choice is "binary64", including a patch that names none of them.
  return std::uint8_t{1};
}

EnvelopeResult<std::uint8_t> document_required_version(const DocumentWire& document) {
  auto state = wire::read_document_as<wire::StateNeedsForm>(document.state);
  if (!state) return refused();
  // The state's own version sets a minimum whatever its patch holds: 10 and above need 5, 9 needs
  // 2, and anything lower needs 1.
  const std::uint8_t floor = state->version >= 10 ? 5 : (state->version == 9 ? 2 : 1);
  auto needed = patch_required_version(state->patch);
  if (!needed) return refused();
  // The stricter of the two wins. State version 9 with a binary64 fm choice gives max(2, 8) = 8,
  // while state version 10 with only a binary64 target gives max(5, 2) = 5.
  return std::max(floor, *needed);
}

// Fails when a patch inside cannot be read or the text outgrows the limit; the request's
// allocations and updates are not validated for meaning here.
EnvelopeResult<std::string> editor_request_encode(const RequestWire& request) {
  return encode_envelope("request", request, editor_request_required_version);
}

EnvelopeResult<std::string> editor_response_encode(const ResultWire& result) {
  return encode_envelope("result", result, editor_result_required_version);
}

// Success means that shape and version fit. Allocation histories and control values are validated
// afterwards by editor_request_classify.
EnvelopeResult<RequestEnvelope> editor_request_decode(std::string_view payload) {
  return decode_envelope<kRequestEnvelopeFields>(payload, &RequestEnvelope::request,
                                                 editor_request_required_version);
}

// Documents in the result are still raw text after this; editor_outcome_decode turns them into
// host documents and checks them.
EnvelopeResult<ResponseEnvelope> editor_response_decode(std::string_view payload) {
  return decode_envelope<kResponseEnvelopeFields>(payload, &ResponseEnvelope::result,
                                                  editor_result_required_version);
}

}  // namespace veltrane::plugin::bridge

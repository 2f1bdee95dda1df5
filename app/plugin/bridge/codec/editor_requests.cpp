/*
 * Converts between JSON payloads and checked editor outcomes for both ends of the exchange.
 * Classifying a request yields its class and, where the answer depends on it, the expected
 * revision; the caller keeps that expectation until the answer has been decoded and compares the
 * two with editor_outcome_matches. Documents are validated whenever they cross between wire and
 * host form, and failures carry a group from which refusal_from_failure picks the refusal. No
 * state is kept between calls. Result kinds, outcomes and refusals are tied together by their
 * positions, so a reordered variant or enumeration needs its table here changed too.
 */
#include "app/plugin/bridge/codec/editor_requests.hpp"

#include <algorithm>
#include <array>

#include "app/plugin/bridge/codec/wire_fields.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/allocations.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/host_state/validation.hpp"

namespace veltrane::plugin::bridge {
namespace {

using synth_host::SessionStatus;

tl::unexpected<EditorFailure> invalid_payload() { return tl::unexpected(payload_failure()); }

// Sample rate, status coherence, revisions agreeing (else stale), the state.
EditorResult<void> host_snapshot_check(const HostSnapshot& snapshot) {
  // The error kind chooses the failure group and so the refusal sent back: a stale host becomes
  // stale_host, the fixed text becomes invalid, and the remaining kinds become rejected with a
  // formatted text.
  auto valid = editor::observation_and_state_validate(snapshot);
  if (valid) return {};
  const editor::EditorSessionError& error = valid.error();
  switch (error.kind) {
    case editor::EditorSessionError::Kind::StaleHost:
      return tl::unexpected(stale_failure());
    case editor::EditorSessionError::Kind::Fixed:
      // The rate is the one fixed text these checks give.
      return tl::unexpected(payload_failure(error.text));
    default:
      break;
  }
  return tl::unexpected(other_failure(editor::fmt_editor_session_error(error)));
}

// The encoded state must also get through bridge_payload_decode, so a state that validates but
// fails there ends as a payload failure and not as an answer. The session revision travels as the
// wire's revision field.
EditorResult<DocumentWire> document_to_wire(const HostDocument& document) {
  auto text = synth_host::host_state_validate_and_encode(document.state);
  if (!text) return invalid_payload();
  if (!bridge_payload_decode(*text)) return invalid_payload();
  return DocumentWire{std::move(*text), document.session, document.authoring};
}

EditorResult<HostDocument> document_from_wire(const DocumentWire& wire) {
  // Both revisions must name the same owner. Testing this first refuses a mixed document before
  // its state text is decoded.
  if (wire.authoring.owner != wire.revision.owner) return invalid_payload();
  auto state = synth_host::host_state_decode_json(wire.state);
  if (!state) return invalid_payload();
  return HostDocument{std::move(*state), wire.revision, wire.authoring};
}

EditorResult<HostSnapshot> snapshot_from_wire(
    const DocumentWire& document, const SessionStatus& status, std::optional<double> sample_rate,
    std::optional<synth_host::PrivateControlFence> fence) {
  auto host_document = document_from_wire(document);
  if (!host_document) return tl::unexpected(std::move(host_document.error()));
  HostSnapshot snapshot{std::move(*host_document), status, sample_rate, fence};
  // The check needs the assembled snapshot because it weighs the state, status and rate together.
  // Its error is passed on with its group, so a stale snapshot stays stale and does not turn into
  // an invalid payload.
  if (auto checked = host_snapshot_check(snapshot); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  return snapshot;
}

// The outcome of each result kind, in the result variant's order; the last
// four are the refusals, in the refusal enumeration's order.
using OutcomeKinds =
    std::tuple<EditorOutcome::Snapshot, EditorOutcome::SnapshotFenced, EditorOutcome::Status,
               EditorOutcome::Admitted, EditorOutcome::Reserved,
               EditorOutcome::UnboundControlsAccepted, EditorOutcome::UnboundControlsFencedAccepted,
               EditorOutcome::Refused, EditorOutcome::Refused, EditorOutcome::Refused,
               EditorOutcome::Refused>;
constexpr std::size_t kResultKinds = std::variant_size_v<decltype(ResultWire::kind)>;
// With 11 result kinds the refusals start at position 7. Decoding subtracts this offset to get an
// EditorRefusal and editor_refusal_payload adds it back.
constexpr std::size_t kFirstRefusal = kResultKinds - 4;
// These assertions catch a result kind added without an outcome and a shifted first refusal. The
// order of the other entries has to be kept in step by hand.
static_assert(std::tuple_size_v<OutcomeKinds> == kResultKinds);
static_assert(std::is_same_v<std::variant_alternative_t<kFirstRefusal, decltype(ResultWire::kind)>,
                             ResultWire::StaleHost>);

bool same_owner_next(const synth_host::AuthoringRevision& expected,
                     const synth_host::AuthoringRevision& got) {
  // An expected number of 41 accepts only 42 from the same owner. The largest number has no
  // successor: without the test for it, the sum would wrap and 0 would count as the next revision.
  return got.owner == expected.owner && expected.number != ~std::uint64_t{0} &&
         got.number == expected.number + 1;
}

}  // namespace

EditorFailure payload_failure(std::string_view text) {
  return EditorFailure{FailureGroup::payload, std::string(text)};
}

// The text stays empty because the group alone decides the refusal.
EditorFailure stale_failure() { return EditorFailure{FailureGroup::stale, {}}; }

EditorFailure other_failure(std::string text) {
  return EditorFailure{FailureGroup::other, std::move(text)};
}

// Decodes the whole request just to learn its class, so a payload that is malformed or understates
// its version is refused here as well. Both admit and import end in the document edit class.
EditorResult<RequestExpectation> editor_request_classify(std::string_view payload) {
  auto decoded = editor_request_decode(payload);
  if (!decoded) return invalid_payload();
  // The class of each request, in the request variant's order.
  static constexpr std::array<RequestClass, 8> kClasses{
      kSnapshotClass,     kSnapshotFencedClass, kStatusClass,          kDocumentEditClass,
      kDocumentEditClass, kReserveClass,        kUnboundControlsClass, kUnboundControlsFencedClass};
  static_assert(std::variant_size_v<decltype(RequestWire::kind)> == kClasses.size());
  const auto& kind = decoded->request.kind;
  RequestExpectation expectation{kClasses[kind.index()], std::nullopt};
  const bool valid = std::visit(
      [&](const auto& request) {
        using T = std::decay_t<decltype(request)>;
        // An unfenced control update is answered without its revision.
        if constexpr (requires { request.expected; } &&
                      !std::is_same_v<T, RequestWire::UnboundControls>) {
          // Kept for admit, import, reserve and fenced control updates. The classes of these
          // requests match no answer other than a refusal when the revision is absent.
          expectation.expected = request.expected;
        }
        // The checks are chosen by the fields a request has: admit, import and reserve have their
        // allocation history validated, control updates have each update converted on trial.
        if constexpr (requires { request.allocations; }) {
          return synth_host::allocation_history_validate(request.allocations).has_value();
        } else if constexpr (requires { request.updates; }) {
          // One update that does not convert refuses the whole request. An empty list passes this
          // test, since all_of holds for no elements.
          return std::ranges::all_of(request.updates, [](const ControlWire& update) {
            return control_update_from_wire(update).has_value();
          });
        } else {
          return true;
        }
      },
      kind);
  if (!valid) return invalid_payload();
  return expectation;
}

EditorResult<EditorOutcome> editor_outcome_decode(std::string_view payload) {
  auto decoded = editor_response_decode(payload);
  if (!decoded) return invalid_payload();
  using Out = EditorOutcome;
  const auto& kind = decoded->result.kind;
  // The index is known only at run time, while the branches below need it as a constant.
  // visit_index supplies that constant, so each result kind compiles just the branch for its own
  // fields.
  return json::detail::visit_index<kResultKinds>(
      kind.index(), [&](auto index) -> EditorResult<Out> {
        constexpr std::size_t kIndex = decltype(index)::value;
        const auto& result = std::get<kIndex>(kind);
        using Kind = std::tuple_element_t<kIndex, OutcomeKinds>;
        // The order of these tests matters. Snapshots have a document and a status too, so testing
        // for either of those first would take them for a plain document or status and drop the
        // rest.
        if constexpr (requires { result.sample_rate; }) {
          std::optional<synth_host::PrivateControlFence> fence;
          if constexpr (requires { result.private_fence; }) fence = result.private_fence;
          return snapshot_from_wire(result.document, result.status, result.sample_rate, fence)
              .map([](HostSnapshot host) { return Out{Kind{std::move(host)}}; });
        } else if constexpr (requires { result.document; }) {
          // Admitted and reserved results share this path. A document that fails to convert passes
          // its failure through map untouched.
          return document_from_wire(result.document).map([](HostDocument document) {
            return Out{Kind{std::move(document)}};
          });
        } else if constexpr (requires { result.status; }) {
          return Out{Kind{result.status}};
        } else if constexpr (requires { result.fence; }) {
          return Out{Kind{result.fence}};
        } else if constexpr (kIndex < kFirstRefusal) {
          // Reached by the unfenced control acceptance alone, the one result below the refusals
          // that has no fields.
          return Out{Kind{}};
        } else {
          // Rejections say why; a stale host or an unsupported request says nothing.
          constexpr auto kRefusal = static_cast<EditorRefusal>(kIndex - kFirstRefusal);
          std::optional<std::string> message;
          // The text is added here because the wire carries the refusal's kind only. For example,
          // position 8 gives 8 - 7 = 1, which is rejected, and gets kRejectedMessage.
          if (kRefusal == EditorRefusal::rejected) message = std::string(kRejectedMessage);
          if (kRefusal == EditorRefusal::invalid) message = std::string(kRejectedInvalidMessage);
          return Out{Out::Refused{kRefusal, std::move(message)}};
        }
      });
}

bool editor_outcome_matches(const RequestExpectation& expectation, const EditorOutcome& outcome) {
  using Out = EditorOutcome;
  // A refusal answers any class of request, so it is accepted before the class is looked at.
  if (std::holds_alternative<Out::Refused>(outcome.kind)) return true;
  switch (expectation.request_class) {
    case kSnapshotClass:
      return std::holds_alternative<Out::Snapshot>(outcome.kind);
    case kSnapshotFencedClass: {
      const auto* fenced = std::get_if<Out::SnapshotFenced>(&outcome.kind);
      // A fenced snapshot must have its fence and pass the snapshot check again, since an outcome
      // can also be built without editor_outcome_decode.
      return fenced != nullptr && fenced->snapshot.fence && host_snapshot_check(fenced->snapshot);
    }
    case kStatusClass:
      return std::holds_alternative<Out::Status>(outcome.kind);
    case kDocumentEditClass: {
      const auto* admitted = std::get_if<Out::Admitted>(&outcome.kind);
      if (admitted == nullptr || !expectation.expected) return false;
      const auto& expected = *expectation.expected;
      // An edit must move the authoring revision forward by exactly one, and the session must
      // belong to the same owner. An unchanged revision does not count as an admitted edit.
      return same_owner_next(expected, admitted->document.authoring) &&
             admitted->document.session.owner == expected.owner;
    }
    case kReserveClass: {
      const auto* reserved = std::get_if<Out::Reserved>(&outcome.kind);
      if (reserved == nullptr || !expectation.expected) return false;
      const auto& expected = *expectation.expected;
      const auto& got = reserved->document.authoring;
      // Unlike an edit, a reservation may leave the revision as it was: expecting 7, both 7 and 8
      // fit, 9 does not.
      return (got == expected || same_owner_next(expected, got)) &&
             reserved->document.session.owner == expected.owner;
    }
    case kUnboundControlsClass:
      return std::holds_alternative<Out::UnboundControlsAccepted>(outcome.kind);
    case kUnboundControlsFencedClass: {
      const auto* fenced = std::get_if<Out::UnboundControlsFencedAccepted>(&outcome.kind);
      // Only the owner is compared here; the fence's revision number is not held against the
      // expected one.
      return fenced != nullptr && expectation.expected &&
             fenced->fence.session.owner == expectation.expected->owner;
    }
    default:
      return false;
  }
}

EditorResult<std::string> editor_outcome_encode(const EditorOutcome& outcome) {
  using Out = EditorOutcome;
  // Refusals skip the conversion below and lose their message, which the decoding end sets anew
  // from the kind.
  if (const auto* refused = std::get_if<Out::Refused>(&outcome.kind)) {
    return editor_refusal_payload(refused->refusal);
  }
  auto result = std::visit(
      [](const auto& kind) -> EditorResult<ResultWire> {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (requires { kind.snapshot.document; }) {
          const HostSnapshot& snapshot = kind.snapshot;
          // The document is encoded only after the snapshot has passed, and the check's own
          // failure group survives for refusal_from_failure.
          auto document = host_snapshot_check(snapshot).and_then(
              [&] { return document_to_wire(snapshot.document); });
          if (!document) return tl::unexpected(std::move(document.error()));
          if constexpr (std::is_same_v<T, Out::Snapshot>) {
            return ResultWire{
                ResultWire::Snapshot{std::move(*document), snapshot.status, snapshot.sample_rate}};
          } else {
            // The wire's fenced snapshot always holds a fence, so an outcome without one cannot be
            // sent.
            if (!snapshot.fence) return invalid_payload();
            return ResultWire{ResultWire::SnapshotFenced{std::move(*document), snapshot.status,
                                                         snapshot.sample_rate, *snapshot.fence}};
          }
        } else if constexpr (requires { kind.document; }) {
          using Kind = std::conditional_t<std::is_same_v<T, Out::Admitted>, ResultWire::Admitted,
                                          ResultWire::Reserved>;
          return document_to_wire(kind.document).map([](DocumentWire document) {
            return ResultWire{Kind{std::move(document)}};
          });
        } else if constexpr (std::is_same_v<T, Out::Status>) {
          // A status sent alone does not go through host_snapshot_check, so its coherence is
          // tested here.
          if (!wire::status_coherent(kind.status)) return invalid_payload();
          return ResultWire{ResultWire::Status{kind.status}};
        } else if constexpr (std::is_same_v<T, Out::UnboundControlsAccepted>) {
          return ResultWire{ResultWire::UnboundControlsAccepted{}};
        } else if constexpr (std::is_same_v<T, Out::UnboundControlsFencedAccepted>) {
          return ResultWire{ResultWire::UnboundControlsFencedAccepted{kind.fence}};
        } else {
          // Observations travel in their own stream's envelope.
          return invalid_payload();
        }
      },
      outcome.kind);
  if (!result) return tl::unexpected(std::move(result.error()));
  auto bytes = editor_response_encode(*result);
  // An answer too large for the envelope writer ends here too, as a payload failure.
  if (!bytes) return invalid_payload();
  return std::move(*bytes);
}

EditorRefusal refusal_from_failure(const EditorFailure& failure) {
  // By the failure group's position.
  static constexpr std::array<EditorRefusal, 4> kRefusals{
      EditorRefusal::stale_host, EditorRefusal::unsupported, EditorRefusal::invalid,
      EditorRefusal::rejected};
  // The two enumerations are ordered differently, so a plain cast would be wrong: the group other
  // is at position 3, while rejected, its refusal, is at position 1.
  return kRefusals[static_cast<std::size_t>(failure.group)];
}

std::string editor_refusal_payload(EditorRefusal refusal) {
  ResultWire result;
  json::detail::visit_index<4>(static_cast<std::size_t>(refusal), [&](auto index) {
    // The refusal's position plus 7 selects the result kind, so invalid, at 2, becomes alternative
    // 9.
    result.kind.emplace<kFirstRefusal + decltype(index)::value>();
    return 0;
  });
  auto bytes = editor_response_encode(result);
  // Refusals have no fields and need only version 1, so no input can make this fail. It is the
  // answer of last resort, with nothing left to fall back on, hence an internal error.
  if (!bytes) base::internal_error("a refusal always encodes");
  return std::move(*bytes);
}

}  // namespace veltrane::plugin::bridge

#include "app/plugin/bridge/codec/editor_requests.hpp"

#include <algorithm>
#include <array>

#include "core/synth_host/error.hpp"
#include "core/synth_host/state/allocations.hpp"
#include "core/synth_host/state/state_json.hpp"
#include "core/synth_host/state/validation.hpp"

namespace veltrane::plugin::bridge {
namespace {

using synth_host::SessionStatus;

tl::unexpected<EditorFailure> invalid_payload() { return tl::unexpected(payload_failure()); }

// The coherence rule of a session status.
bool status_coherent(const SessionStatus& status) {
  return synth_host::session_status_new(status.latest_admitted, status.installed,
                                        status.last_rendered)
      .has_value();
}

EditorResult<HostSnapshot> snapshot_from_wire(
    const DocumentWire& document, const SessionStatus& status, std::optional<double> sample_rate,
    std::optional<synth_host::PrivateControlFence> fence) {
  auto host_document = document_from_wire(document);
  if (!host_document) return tl::unexpected(std::move(host_document.error()));
  HostSnapshot snapshot{std::move(*host_document), status, sample_rate, fence};
  if (auto checked = host_snapshot_check(snapshot); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  return snapshot;
}

bool same_owner_next(const synth_host::AuthoringRevision& expected,
                     const synth_host::AuthoringRevision& got) {
  return got.owner == expected.owner && expected.number != ~std::uint64_t{0} &&
         got.number == expected.number + 1;
}

}  // namespace

EditorFailure payload_failure(std::string_view text) {
  return EditorFailure{FailureGroup::payload, std::string(text)};
}

EditorFailure stale_failure() { return EditorFailure{FailureGroup::stale, {}}; }

EditorFailure other_failure(std::string text) {
  return EditorFailure{FailureGroup::other, std::move(text)};
}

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
          expectation.expected = request.expected;
        }
        if constexpr (requires { request.allocations; }) {
          return synth_host::allocation_history_validate(request.allocations).has_value();
        } else if constexpr (requires { request.updates; }) {
          return std::all_of(request.updates.begin(), request.updates.end(),
                             [](const ControlWire& update) {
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

EditorResult<void> host_snapshot_check(const HostSnapshot& snapshot) {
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

EditorResult<DocumentWire> document_to_wire(const HostDocument& document) {
  auto text = synth_host::host_state_validate_and_encode(document.state);
  if (!text) return invalid_payload();
  if (!bridge_payload_decode(*text)) return invalid_payload();
  return DocumentWire{std::move(*text), document.session, document.authoring};
}

EditorResult<HostDocument> document_from_wire(const DocumentWire& wire) {
  if (wire.authoring.owner != wire.revision.owner) return invalid_payload();
  auto state = synth_host::host_state_decode_json(wire.state);
  if (!state) return invalid_payload();
  return HostDocument{std::move(*state), wire.revision, wire.authoring};
}

EditorResult<EditorOutcome> editor_outcome_decode(std::string_view payload) {
  auto decoded = editor_response_decode(payload);
  if (!decoded) return invalid_payload();
  using Out = EditorOutcome;
  return std::visit(
      [](const auto& result) -> EditorResult<Out> {
        using T = std::decay_t<decltype(result)>;
        if constexpr (requires { result.sample_rate; }) {
          std::optional<synth_host::PrivateControlFence> fence;
          if constexpr (requires { result.private_fence; }) fence = result.private_fence;
          auto host = snapshot_from_wire(result.document, result.status, result.sample_rate, fence);
          if (!host) return tl::unexpected(std::move(host.error()));
          if constexpr (std::is_same_v<T, ResultWire::Snapshot>) {
            return Out{Out::Snapshot{std::move(*host)}};
          } else {
            return Out{Out::SnapshotFenced{std::move(*host)}};
          }
        } else if constexpr (requires { result.document; }) {
          auto document = document_from_wire(result.document);
          if (!document) return tl::unexpected(std::move(document.error()));
          if constexpr (std::is_same_v<T, ResultWire::Admitted>) {
            return Out{Out::Admitted{std::move(*document)}};
          } else {
            return Out{Out::Reserved{std::move(*document)}};
          }
        } else if constexpr (std::is_same_v<T, ResultWire::Status>) {
          return Out{Out::Status{result.status}};
        } else if constexpr (std::is_same_v<T, ResultWire::UnboundControlsAccepted>) {
          return Out{Out::UnboundControlsAccepted{}};
        } else if constexpr (std::is_same_v<T, ResultWire::UnboundControlsFencedAccepted>) {
          return Out{Out::UnboundControlsFencedAccepted{result.fence}};
        } else if constexpr (std::is_same_v<T, ResultWire::StaleHost>) {
          return Out{Out::Refused{EditorRefusal::stale_host, std::nullopt}};
        } else if constexpr (std::is_same_v<T, ResultWire::Rejected>) {
          return Out{Out::Refused{EditorRefusal::rejected, std::string(kRejectedMessage)}};
        } else if constexpr (std::is_same_v<T, ResultWire::Invalid>) {
          return Out{Out::Refused{EditorRefusal::invalid, std::string(kRejectedInvalidMessage)}};
        } else {
          return Out{Out::Refused{EditorRefusal::unsupported, std::nullopt}};
        }
      },
      decoded->result.kind);
}

bool editor_outcome_matches(const RequestExpectation& expectation, const EditorOutcome& outcome) {
  using Out = EditorOutcome;
  if (std::holds_alternative<Out::Refused>(outcome.kind)) return true;
  switch (expectation.request_class) {
    case kSnapshotClass:
      return std::holds_alternative<Out::Snapshot>(outcome.kind);
    case kSnapshotFencedClass: {
      const auto* fenced = std::get_if<Out::SnapshotFenced>(&outcome.kind);
      return fenced != nullptr && fenced->snapshot.fence && host_snapshot_check(fenced->snapshot);
    }
    case kStatusClass:
      return std::holds_alternative<Out::Status>(outcome.kind);
    case kDocumentEditClass: {
      const auto* admitted = std::get_if<Out::Admitted>(&outcome.kind);
      if (admitted == nullptr || !expectation.expected) return false;
      const auto& expected = *expectation.expected;
      return same_owner_next(expected, admitted->document.authoring) &&
             admitted->document.session.owner == expected.owner;
    }
    case kReserveClass: {
      const auto* reserved = std::get_if<Out::Reserved>(&outcome.kind);
      if (reserved == nullptr || !expectation.expected) return false;
      const auto& expected = *expectation.expected;
      const auto& got = reserved->document.authoring;
      return (got == expected || same_owner_next(expected, got)) &&
             reserved->document.session.owner == expected.owner;
    }
    case kUnboundControlsClass:
      return std::holds_alternative<Out::UnboundControlsAccepted>(outcome.kind);
    case kUnboundControlsFencedClass: {
      const auto* fenced = std::get_if<Out::UnboundControlsFencedAccepted>(&outcome.kind);
      return fenced != nullptr && expectation.expected &&
             fenced->fence.session.owner == expectation.expected->owner;
    }
    default:
      return false;
  }
}

EditorResult<std::string> editor_outcome_encode(const EditorOutcome& outcome) {
  using Out = EditorOutcome;
  ResultWire result;
  if (const auto* snapshot = std::get_if<Out::Snapshot>(&outcome.kind)) {
    if (auto checked = host_snapshot_check(snapshot->snapshot); !checked) {
      return tl::unexpected(std::move(checked.error()));
    }
    auto document = document_to_wire(snapshot->snapshot.document);
    if (!document) return tl::unexpected(std::move(document.error()));
    result.kind = ResultWire::Snapshot{std::move(*document), snapshot->snapshot.status,
                                       snapshot->snapshot.sample_rate};
  } else if (const auto* fenced = std::get_if<Out::SnapshotFenced>(&outcome.kind)) {
    if (auto checked = host_snapshot_check(fenced->snapshot); !checked) {
      return tl::unexpected(std::move(checked.error()));
    }
    if (!fenced->snapshot.fence) return invalid_payload();
    auto document = document_to_wire(fenced->snapshot.document);
    if (!document) return tl::unexpected(std::move(document.error()));
    result.kind = ResultWire::SnapshotFenced{std::move(*document), fenced->snapshot.status,
                                             fenced->snapshot.sample_rate, *fenced->snapshot.fence};
  } else if (const auto* status = std::get_if<Out::Status>(&outcome.kind)) {
    if (!status_coherent(status->status)) return invalid_payload();
    result.kind = ResultWire::Status{status->status};
  } else if (const auto* admitted = std::get_if<Out::Admitted>(&outcome.kind)) {
    auto document = document_to_wire(admitted->document);
    if (!document) return tl::unexpected(std::move(document.error()));
    result.kind = ResultWire::Admitted{std::move(*document)};
  } else if (const auto* reserved = std::get_if<Out::Reserved>(&outcome.kind)) {
    auto document = document_to_wire(reserved->document);
    if (!document) return tl::unexpected(std::move(document.error()));
    result.kind = ResultWire::Reserved{std::move(*document)};
  } else if (std::holds_alternative<Out::UnboundControlsAccepted>(outcome.kind)) {
    result.kind = ResultWire::UnboundControlsAccepted{};
  } else if (const auto* accepted =
                 std::get_if<Out::UnboundControlsFencedAccepted>(&outcome.kind)) {
    result.kind = ResultWire::UnboundControlsFencedAccepted{accepted->fence};
  } else if (const auto* refused = std::get_if<Out::Refused>(&outcome.kind)) {
    return editor_refusal_payload(refused->refusal);
  } else {
    // Observations travel in their own stream's envelope.
    return invalid_payload();
  }
  auto bytes = editor_response_encode(result);
  if (!bytes) return invalid_payload();
  return std::move(*bytes);
}

EditorRefusal refusal_from_failure(const EditorFailure& failure) {
  switch (failure.group) {
    case FailureGroup::stale:
      return EditorRefusal::stale_host;
    case FailureGroup::unsupported:
      return EditorRefusal::unsupported;
    case FailureGroup::payload:
      return EditorRefusal::invalid;
    case FailureGroup::other:
      break;
  }
  return EditorRefusal::rejected;
}

std::string editor_refusal_payload(EditorRefusal refusal) {
  switch (refusal) {
    case EditorRefusal::stale_host:
      return R"({"version":1,"result":"stale_host"})";
    case EditorRefusal::rejected:
      return R"({"version":1,"result":"rejected"})";
    case EditorRefusal::invalid:
      return R"({"version":1,"result":"invalid"})";
    case EditorRefusal::unsupported:
      break;
  }
  return R"({"version":1,"result":"unsupported"})";
}

}  // namespace veltrane::plugin::bridge

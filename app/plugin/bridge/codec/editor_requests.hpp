// What editor requests mean at both ends: the editor classifies each payload
// before it is sent, decodes the answer into an outcome and checks that the
// outcome fits; the processor classifies, runs and answers, turning every
// failure into one of four refusals so that each request is answered.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "app/plugin/bridge/codec/editor_wire.hpp"
#include "app/plugin/bridge/transport/endpoint.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::plugin::bridge {

inline constexpr std::string_view kRejectedMessage = "processor rejected editor request";
inline constexpr std::string_view kRejectedInvalidMessage =
    "processor rejected invalid editor request";

// Editor request classes of the transport's numbering.
inline constexpr RequestClass kSnapshotClass = 5;
inline constexpr RequestClass kSnapshotFencedClass = 6;
inline constexpr RequestClass kStatusClass = 7;
inline constexpr RequestClass kDocumentEditClass = 8;
inline constexpr RequestClass kReserveClass = 9;
inline constexpr RequestClass kUnboundControlsClass = 10;
inline constexpr RequestClass kUnboundControlsFencedClass = 11;

// The editor session's own records of the host's document and snapshot.
using editor::HostDocument;
using editor::HostSnapshot;

enum class EditorRefusal : std::uint8_t { stale_host, rejected, invalid, unsupported };

struct EditorOutcome {
  struct Snapshot {
    HostSnapshot snapshot;
  };
  struct SnapshotFenced {
    HostSnapshot snapshot;
  };
  struct Status {
    synth_host::SessionStatus status;
  };
  // The live-signal snapshot, kept by its own stream's decoder.
  struct Observation {
    std::shared_ptr<const void> snapshot;
  };
  struct Admitted {
    HostDocument document;
  };
  struct Reserved {
    HostDocument document;
  };
  struct UnboundControlsAccepted {};
  struct UnboundControlsFencedAccepted {
    synth_host::PrivateControlFence fence;
  };
  struct Refused {
    EditorRefusal refusal = EditorRefusal::rejected;
    // Editor side only: what the refusal says to the user.
    std::optional<std::string> message;
  };
  std::variant<Snapshot, SnapshotFenced, Status, Observation, Admitted, Reserved,
               UnboundControlsAccepted, UnboundControlsFencedAccepted, Refused>
      kind;
};

struct RequestExpectation {
  RequestClass request_class = kSnapshotClass;
  std::optional<synth_host::AuthoringRevision> expected;
};

// The groups that decide the refusal a failed request is answered with.
enum class FailureGroup : std::uint8_t { stale, unsupported, payload, other };

struct EditorFailure {
  FailureGroup group = FailureGroup::payload;
  std::string text;
  std::string_view message() const noexcept { return text; }
};

EditorFailure payload_failure(std::string_view text = kInvalidEditorTransportText);
EditorFailure stale_failure();
EditorFailure other_failure(std::string text);

template <class T>
using EditorResult = tl::expected<T, EditorFailure>;

EditorResult<RequestExpectation> editor_request_classify(std::string_view payload);
EditorResult<EditorOutcome> editor_outcome_decode(std::string_view payload);
bool editor_outcome_matches(const RequestExpectation& expectation, const EditorOutcome& outcome);

EditorResult<std::string> editor_outcome_encode(const EditorOutcome& outcome);
EditorRefusal refusal_from_failure(const EditorFailure& failure);
// The encoded answer of a refusal.
std::string editor_refusal_payload(EditorRefusal refusal);

}  // namespace veltrane::plugin::bridge

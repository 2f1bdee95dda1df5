// The editor request and result payloads: {"version":v,"request":...} and
// {"version":v,"result":...}, compact, each carrying the lowest version that
// holds its content. Documents and sounds travel as their own JSON text,
// held byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/plugin/bridge/codec/control_wire.hpp"
#include "app/plugin/bridge/codec/envelope.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "core/synth_host/host_state/transport.hpp"

namespace veltrane::plugin::bridge {

// Separate from the frame envelope's own version, which bridge_envelope_decode holds at 1; raising
// this one leaves that unchanged.
inline constexpr std::uint8_t kHighestEditorVersion = 8;

// Both members are JSON text, so equality compares characters: {"a":1} and {"a": 1} are different
// sounds here although they parse alike.
struct SoundWire {
  std::string patch;
  std::string effects;
  friend bool operator==(const SoundWire&, const SoundWire&) = default;
};

// Two documents are equal only when the state text matches character for character and both
// revisions match too.
struct DocumentWire {
  std::string state;
  synth_host::SessionRevision revision;
  synth_host::AuthoringRevision authoring;
  friend bool operator==(const DocumentWire&, const DocumentWire&) = default;
};

// Holds one alternative at a time. A default-built request is a Snapshot, because a variant starts
// with its first alternative.
struct RequestWire {
  struct Snapshot {};
  struct SnapshotFenced {};
  struct Status {};
  struct Admit {
    synth_host::AuthoringRevision expected;
    SoundWire baseline;
    SoundWire candidate;
    synth_host::AllocationHistory allocations;
    BindingsWire bindings;
  };
  // The same fields as Admit less the baseline sound.
  struct Import {
    synth_host::AuthoringRevision expected;
    SoundWire candidate;
    synth_host::AllocationHistory allocations;
    BindingsWire bindings;
  };
  struct Reserve {
    synth_host::AuthoringRevision expected;
    synth_host::AllocationHistory allocations;
  };
  struct UnboundControls {
    synth_host::AuthoringRevision expected;
    std::vector<ControlWire> updates;
  };
  // The same fields as UnboundControls; only the type tells the two apart, so code that visits the
  // variant must not merge them by shape.
  struct UnboundControlsFenced {
    synth_host::AuthoringRevision expected;
    std::vector<ControlWire> updates;
  };
  std::variant<Snapshot, SnapshotFenced, Status, Admit, Import, Reserve, UnboundControls,
               UnboundControlsFenced>
      kind;
};

struct ResultWire {
  struct Snapshot {
    DocumentWire document;
    synth_host::SessionStatus status;
    // An empty optional means that no rate is given, which a reader must keep apart from a rate of
    // 0.0.
    std::optional<double> sample_rate;
  };
  struct SnapshotFenced {
    DocumentWire document;
    synth_host::SessionStatus status;
    std::optional<double> sample_rate;
    synth_host::PrivateControlFence private_fence;
  };
  struct Status {
    synth_host::SessionStatus status;
  };
  struct Admitted {
    DocumentWire document;
  };
  struct Reserved {
    DocumentWire document;
  };
  struct UnboundControlsAccepted {};
  struct UnboundControlsFencedAccepted {
    synth_host::PrivateControlFence fence;
  };
  // These four carry no data; which alternative the variant holds is the whole answer.
  struct StaleHost {};
  struct Rejected {};
  struct Invalid {};
  struct Unsupported {};
  std::variant<Snapshot, SnapshotFenced, Status, Admitted, Reserved, UnboundControlsAccepted,
               UnboundControlsFencedAccepted, StaleHost, Rejected, Invalid, Unsupported>
      kind;
};

struct RequestEnvelope {
  std::uint8_t version = 1;
  RequestWire request;
};

struct ResponseEnvelope {
  std::uint8_t version = 1;
  ResultWire result;
};

// The version is no parameter here; a caller sees it again on decoding, where it stands beside the
// request.
EnvelopeResult<std::string> editor_request_encode(const RequestWire& request);
EnvelopeResult<RequestEnvelope> editor_request_decode(std::string_view payload);
EnvelopeResult<std::string> editor_response_encode(const ResultWire& result);
EnvelopeResult<ResponseEnvelope> editor_response_decode(std::string_view payload);

// Can fail as well as answer a number, so the result has to be tested before the version is used.
EnvelopeResult<std::uint8_t> document_required_version(const DocumentWire& document);
EnvelopeResult<std::uint8_t> patch_required_version(std::string_view patch);

}  // namespace veltrane::plugin::bridge

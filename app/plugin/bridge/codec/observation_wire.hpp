// The live-signal stream: the editor's read and observe requests and the
// processor's snapshots of what the running voice showed, both as compact
// JSON documents of at most 65536 bytes. Values travel as bit patterns, so
// nothing is lost and the audio thread never formats anything. Both ends
// check a snapshot with the same coherence rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/plugin/bridge/transport/endpoint.hpp"
#include "core/synth/instruments/source/probe.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth_host/host_state/transport.hpp"

namespace veltrane::plugin::bridge {

inline constexpr std::string_view kObservationExtension = "live_signals";
inline constexpr std::size_t kObservationPacketSlots = 16;
inline constexpr std::size_t kObservationTaps = synth::kProbeTargets;
inline constexpr std::uint8_t kHighestVoiceSlot = 63;

inline constexpr std::string_view kInvalidIntentIdentityText =
    "invalid observation intent identity";
inline constexpr std::string_view kInvalidSelectionText = "invalid observation selection";
inline constexpr std::string_view kInvalidObservationSnapshotText =
    "invalid hosted observation snapshot";
inline constexpr std::string_view kIncoherentObservationStatusText =
    "incoherent session status transport observation";

// Which voice of the observed track to sample.
struct ObservedVoice {
  struct Newest {
    friend bool operator==(const Newest&, const Newest&) = default;
  };
  struct Slot {
    std::uint8_t slot = 0;
    friend bool operator==(const Slot&, const Slot&) = default;
  };
  struct Identified {
    std::uint64_t note = 0;
    friend bool operator==(const Identified&, const Identified&) = default;
  };
  std::variant<Newest, Slot, Identified> kind;
  friend bool operator==(const ObservedVoice&, const ObservedVoice&) = default;
};

// One selection: a voice and eight taps, each empty, a node output or a
// parameter.
struct ObservationProbe {
  ObservedVoice voice;
  std::array<synth::ProbeTarget, kObservationTaps> taps{};
  friend bool operator==(const ObservationProbe&, const ObservationProbe&) = default;
};

// What the editor asks: a snapshot, or a new selection and then a snapshot.
struct ObservationIntent {
  struct Read {};
  struct Observe {
    // The latest admitted session the editor knows of.
    synth_host::SessionRevision expected;
    // The editor's selection counter, at least 1.
    std::uint64_t ticket = 0;
    // None clears the selection.
    std::optional<ObservationProbe> probe;
  };
  std::variant<Read, Observe> kind;
};

enum class ObservedPrecision : std::uint8_t { binary32, binary64 };

// A sampled value: `wide` values carry binary64 base and target (and need a
// version-2 document); narrow ones optional binary32 base and target.
struct ObservedValue {
  bool wide = false;
  std::uint64_t current_bits64 = 0;
  std::optional<std::uint64_t> base_bits;
  std::optional<std::uint64_t> target_bits;
  ObservedPrecision precision = ObservedPrecision::binary32;
  std::optional<std::uint32_t> processor_snapshot_bits32;
  friend bool operator==(const ObservedValue&, const ObservedValue&) = default;
};

struct ObservedSample {
  synth::RenderQuality quality = synth::RenderQuality::X1;
  std::uint8_t slot = 0;
  std::uint8_t pitch = 0;
  std::optional<std::uint64_t> note_id;
  std::uint64_t activation = 1;
  bool releasing = false;
  std::array<std::optional<ObservedValue>, kObservationTaps> values{};
  friend bool operator==(const ObservedSample&, const ObservedSample&) = default;
};

// Why a capture gave no sample: one of the 17 reasons, in wire order, with
// the fields of the three that carry any.
enum class ObservedFailureReason : std::uint8_t {
  invalid_policy,
  invalid_rate,
  sample_rate_mismatch,
  request_exhausted,
  disconnected,
  no_selection,
  track_unavailable,
  graph_changed,
  clock_discontinuity,
  clock_already_started,
  source_unavailable,
  unsupported_instrument,
  empty_selection,
  unknown_tap,
  voice_unavailable,
  awaiting_render,
  activation_exhausted,
};

struct ObservedFailure {
  ObservedFailureReason reason = ObservedFailureReason::no_selection;
  // sample_rate_mismatch: `expected` and `actual` (32-bit); graph_changed:
  // `actual`; unknown_tap: `index` (0..7).
  std::uint32_t expected = 0;
  std::uint64_t actual = 0;
  std::uint8_t index = 0;
  friend bool operator==(const ObservedFailure&, const ObservedFailure&) = default;
};

struct ObservedPacket {
  synth_host::SessionRevision session;
  std::uint64_t reset_epoch = 0;
  std::uint64_t token = 1;
  std::uint64_t frame = 0;
  std::uint32_t rate = 48000;
  std::uint8_t track = 0;
  std::uint64_t generation = 0;
  ObservationProbe probe;
  std::variant<ObservedSample, ObservedFailure> result;
  friend bool operator==(const ObservedPacket&, const ObservedPacket&) = default;
};

// The processor's view of the stream; `packets` holds at most 16, oldest
// first. The wire's `count` and `source_rate_bits32` follow from it.
struct ObservationSnapshot {
  synth_host::SessionRevision stream;
  synth_host::SessionRevision latest_admitted;
  std::uint64_t ticket = 0;
  std::uint64_t token = 0;
  std::uint64_t applied_token = 0;
  std::optional<std::uint64_t> host_rate_bits64;
  std::optional<ObservationProbe> selection;
  std::uint32_t rate = 48000;
  std::uint64_t dropped = 0;
  bool closed = false;
  std::vector<ObservedPacket> packets;
  synth_host::SessionStatus status;
  friend bool operator==(const ObservationSnapshot&, const ObservationSnapshot&) = default;
};

// Selections without a tap or with a slot above 63 are refused.
BridgeResult<void> observation_probe_validate(const ObservationProbe& probe);
// The coherence rules every snapshot obeys, in their fixed order.
BridgeResult<void> observation_snapshot_validate(const ObservationSnapshot& snapshot);

// Editor side.
BridgeResult<std::string> observation_request_encode(const ObservationIntent& intent);
BridgeResult<ObservationSnapshot> observation_response_decode(std::string_view payload);
bool observation_response_matches(const ObservationIntent& intent,
                                  const ObservationSnapshot& snapshot);

// Processor side.
BridgeResult<ObservationIntent> observation_request_decode(std::string_view payload);
bool observation_request_recognise(std::string_view payload);
// The document carries version 2 when any value is wide.
BridgeResult<std::string> observation_response_encode(const ObservationSnapshot& snapshot);

// Transport classes of the two requests: 0 a read, 1 an observe.
inline constexpr RequestClass kObservationReadClass = 0;
inline constexpr RequestClass kObservationObserveClass = 1;

}  // namespace veltrane::plugin::bridge

// What the user interface asks to observe of the playing sound (a target of
// up to eight taps on one track), what it is told back (the published
// snapshot of a follower) and the observed-output selection of a replaying
// performance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/synth/engine/observation/output_observation.hpp"
#include "core/synth/instruments/source/probe.hpp"

namespace veltrane::sound {
class SealedSoundDocument;
}

namespace veltrane::engine {

// One node output, one parameter, or empty.
using ObservationTap = synth::ProbeTarget;
inline constexpr std::size_t kObservationTaps = synth::kProbeTargets;
using ObservationTapList = std::array<ObservationTap, kObservationTaps>;

// The sound document whose graph the taps name.
using ObservedDocument = std::shared_ptr<const sound::SealedSoundDocument>;

// Identity, not content: the same patch storage and the same effect document
// (two handles of one sealed sound are the same document). Two absent
// documents are the same.
bool same_sound_document(const sound::SealedSoundDocument* a,
                         const sound::SealedSoundDocument* b) noexcept;

struct ObservationTarget {
  // 0 plain, 1 with one data byte, 2 with one 64-bit value.
  std::uint8_t kind = 0;
  std::uint64_t data = 0;
  ObservationTapList taps{};
  std::uint8_t track = 0;
  // The live form names its document, the replay form a key instead.
  ObservedDocument document;
  std::uint64_t key = 0;
  friend bool operator==(const ObservationTarget& a, const ObservationTarget& b) noexcept;
};

// The voice a target names: kind 1 the slot in the low byte of `data`,
// kind 2 the note identity `data`, anything else the newest voice.
synth::VoiceProbe observation_voice(const ObservationTarget& target) noexcept;

// The observed-output selection of a replaying performance with the
// document revision it was made for.
struct ObservedOutput {
  ObservationTarget target;
  std::uint64_t document_revision = 0;
  friend bool operator==(const ObservedOutput&, const ObservedOutput&) = default;
};

// Observation error codes 0..=11 keep their own numbers; the follower's own
// states follow them.
inline constexpr std::uint8_t kObservationSourceStopped = 4;
inline constexpr std::uint8_t kObservationTrackUnavailable = 6;
inline constexpr std::uint8_t kObservationGraphChanged = 7;
inline constexpr std::uint8_t kObservationIdentitiesExhausted = 3;
inline constexpr std::uint8_t kObservationNoSession = 12;
inline constexpr std::uint8_t kObservationNothingSelected = 13;
inline constexpr std::uint8_t kObservationOtherSound = 14;
inline constexpr std::uint8_t kObservationObserving = 15;

struct ObservationStatus {
  std::uint8_t value = kObservationNoSession;
  // The data of the errors that carry some (two values, a generation).
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  // The graph probe's text of error 11.
  std::string text;
  friend bool operator==(const ObservationStatus&, const ObservationStatus&) = default;
};

// A captured packet as the follower keeps it, with the document it belongs
// to when the follower knows it.
struct ObservedPacket {
  synth::ObservationPacket packet;
  std::uint8_t track = 0;
  std::uint64_t sound = 0;
  std::array<std::uint8_t, 32> data{};
  ObservedDocument document;
};

// Per-track lists of the sound documents of a replay, naming the document of
// each packet.
using BoundObservationSource = std::vector<std::vector<ObservedDocument>>;

// The revision a replay's observation belongs to.
struct ObservationReplayPart {
  std::uint64_t document_revision = 0;
  friend bool operator==(const ObservationReplayPart&, const ObservationReplayPart&) = default;
};

// How far a replay has come, from what its owner counts: frames the source
// rendered, frames the output played, the take's length, and the frames the
// output had to fill with silence because the source fell behind.
struct ObservationReplayProgress {
  std::uint64_t source_frames = 0;
  std::uint64_t output_frames = 0;
  std::uint64_t total_frames = 0;
  std::uint64_t missing_output_frames = 0;
  bool source_complete = false;
  friend bool operator==(const ObservationReplayProgress&,
                         const ObservationReplayProgress&) = default;
};

struct ObservationSnapshot {
  ObservationStatus status;
  std::optional<ObservationTarget> target;
  ObservedDocument document;
  std::optional<ObservedPacket> newest;
  // Oldest first; shared with every copy of the snapshot.
  std::shared_ptr<const std::vector<ObservedPacket>> history;
  std::uint64_t history_length = 0;
  // Packets the audio side could not hand over so far.
  std::uint64_t dropped = 0;
  // A replay's progress; none for live audio.
  std::optional<ObservationReplayProgress> replay_progress;
  std::uint64_t key = 0;
  std::uint64_t request_id = 0;
  std::uint64_t epoch = 0;
  std::shared_ptr<const BoundObservationSource> bound_source;
  // Carried along unchanged; the followers leave them empty.
  std::optional<ObservationReplayPart> replay;
  std::string note;
  std::optional<ObservationReplayPart> extra;
};

// Status `NoSession`, nothing selected or captured, everything zero.
ObservationSnapshot idle_observation_snapshot();

}  // namespace veltrane::engine

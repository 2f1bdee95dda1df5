// The app-action payloads that name what to observe of the playing sound
// (kinds 42 and 43), which need the probe targets of the instruments.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/synth/instruments/source/probe.hpp"

namespace veltrane::sound {
class SealedSoundDocument;
}

namespace veltrane::app {

// What to observe of the playing sound: up to eight taps on one track of
// the named document (kind 0 plain, 1 with one data byte, 2 with one 64-bit
// value); a replay names a key instead of a document.
struct ObservationRecord {
  std::uint8_t kind = 0;
  std::uint64_t data = 0;
  std::array<synth::ProbeTarget, synth::kProbeTargets> taps{};
  std::uint8_t track = 0;
  std::shared_ptr<const sound::SealedSoundDocument> document;
  std::uint64_t key = 0;
  friend bool operator==(const ObservationRecord&, const ObservationRecord&) = default;
};

// Kind 42; none clears the source.
struct ObservationSourcePayload {
  std::optional<ObservationRecord> source;
  friend bool operator==(const ObservationSourcePayload&,
                         const ObservationSourcePayload&) = default;
};

// Kind 43: the output of the replay observing `document_revision`; none
// clears the selection.
struct ObservedOutputPayload {
  std::uint64_t document_revision = 0;
  std::optional<ObservationRecord> selection;
  friend bool operator==(const ObservedOutputPayload&, const ObservedOutputPayload&) = default;
};

}  // namespace veltrane::app

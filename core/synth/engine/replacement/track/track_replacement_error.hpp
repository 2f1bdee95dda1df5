// Why a track replacement was refused: the error record that documents and
// reports carry without the replacement machinery.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/storage/storage_error.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/engine/effects/effect_controls.hpp"

namespace veltrane::synth {

// Variants in their fixed order; `fmt_track_replacement_error` gives each its
// text.
struct TrackReplacementError {
  // Wraps the lower-level error instead of flattening it, as Mapping and Resource also do, so the
  // original cause can still be read from the record.
  struct EffectControls {
    EffectControlError error;
  };
  // An empty struct serves as a tag: which alternative is held is the whole message.
  struct InvalidEffectControlBinding {};
  struct SourceProgramRefused {};
  struct Mapping {
    MappingContinuationError error;
  };
  struct Resource {
    storage::SynthesisStorageError error;
  };
  struct VoiceWorkersUnavailable {};
  struct InvalidPolicy {};
  struct AlreadyRunning {};
  struct UnknownTrack {
    std::uint64_t track = 0;
  };
  struct LatencyExceeded {
    float samples = 0.0f;
    float maximum = 0.0f;
  };
  struct WrongEngine {};
  struct StaleGeneration {
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;
  };
  struct GenerationExhausted {};
  struct MpeUnsupported {};
  struct UnmodelledGraph {};
  struct TailCapacity {};
  struct Superseded {};
  struct InvalidGroupSize {
    std::uint64_t tracks = 0;
    std::uint64_t maximum = 0;
  };
  struct DuplicateTrack {
    std::uint64_t track = 0;
  };
  struct IncompatibleEffectState {};

  // The position in this list is what kind.index() returns, so inserting or reordering
  // alternatives shifts the index of those behind.
  std::variant<EffectControls, InvalidEffectControlBinding, SourceProgramRefused, Mapping, Resource,
               VoiceWorkersUnavailable, InvalidPolicy, AlreadyRunning, UnknownTrack,
               LatencyExceeded, WrongEngine, StaleGeneration, GenerationExhausted, MpeUnsupported,
               UnmodelledGraph, TailCapacity, Superseded, InvalidGroupSize, DuplicateTrack,
               IncompatibleEffectState>
      kind;

  // K must be one of the alternatives above, each of which is listed once; another type fails to
  // compile instead of yielding false.
  template <class K>
  bool is() const noexcept {
    return std::holds_alternative<K>(kind);
  }
};

// std::variant can be compared only if its alternatives can, and the structs above declare no
// comparison, so consider this operator when adding an alternative.
bool operator==(const TrackReplacementError& a, const TrackReplacementError& b);

std::string fmt_track_replacement_error(const TrackReplacementError& error);

}  // namespace veltrane::synth

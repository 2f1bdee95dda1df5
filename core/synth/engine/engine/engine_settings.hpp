// The engine's build settings that documents hold (replacement and MPE
// input) and why a build was refused, apart from the engine itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/synth/compile/graph_work.hpp"

namespace veltrane::synth {

struct ReplacementSetup {
  // 1..=64.
  std::uint64_t tail_capacity = 1;
  // Samples, finite, 0..=65536.
  float latency_ceiling = 0.0f;
};

struct MpeInputConfig {
  std::uint8_t lower_members = 0;
  std::uint8_t upper_members = 0;
  std::uint8_t input = 0;
  std::uint8_t lower_track = 0;
  std::uint8_t upper_track = 0;
};

struct UnmodelledTrack {
  std::uint64_t track = 0;
  friend bool operator==(const UnmodelledTrack&, const UnmodelledTrack&) = default;
};

struct WorkError {
  std::variant<GraphWorkViolation, UnmodelledTrack> kind;
  friend bool operator==(const WorkError&, const WorkError&) = default;
};

// "track {t} has no immutable graph work model", or "current graph work
// already exceeds the proposed budget: " and the violation.
std::string work_error_text(const WorkError& error);

struct EngineBuildError {
  enum class Kind : std::uint8_t {
    TrackReplacement,
    InvalidMusicalTime,
    EffectGraph,
    MpeInput,
    Work,
    SynthesisStorage,
  };
  Kind kind = Kind::SynthesisStorage;
  // The display text.
  std::string message;
  // The work error of `Work`.
  std::optional<WorkError> work;
};

}  // namespace veltrane::synth

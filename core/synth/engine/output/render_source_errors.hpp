// The errors that the engine's render sources report (source programs and
// the staged source), with the exact texts the user sees.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace veltrane::synth::render_source {

// A track replacement error carried inside a source-program error: its tag
// (below 20) and its own text.
struct WrappedReplacementError {
  std::uint8_t tag = 0;
  std::string message;
};

struct SourceProgramError {
  enum class Kind : std::uint8_t {
    InvalidCallbackLimits = 20,
    EngineRateMismatch = 21,
    TracksNotDistinct = 22,
    CommandOutsideTracks = 23,
    TracksHaveSequences = 24,
    InvalidTimeline = 25,
    RecordingRefused = 26,
    ForeignEngine = 27,
    GenerationMismatch = 28,
    GenerationExhausted = 29,
    EventCapacity = 30,
    ExternalCommand = 31,
    CursorCommit = 32,
    NotEnabled = 33,
    OutputStopped = 34,
    Superseded = 35,
  };
  struct Variant {
    Kind kind = Kind::InvalidCallbackLimits;
    // GenerationMismatch only.
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;
  };
  std::variant<Variant, WrappedReplacementError> error;

  // Below 20 for a wrapped replacement error.
  std::uint8_t tag() const noexcept;
};

struct StagedSourceError {
  enum class Kind : std::uint8_t {
    InvalidMusicalTime,
    EffectGraph,
    EngineBuild,
    GraphWork,
    TrackReplacement,
    SynthesisStorage,
  };
  Kind kind = Kind::InvalidMusicalTime;
  // The reason of an invalid musical time, else the wrapped error's text.
  std::string message;
};

std::string fmt_source_program_error(const SourceProgramError& error);
std::string fmt_staged_source_error(const StagedSourceError& error);

}  // namespace veltrane::synth::render_source

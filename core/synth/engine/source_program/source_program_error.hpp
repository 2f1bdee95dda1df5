// Why a source program was not bound or committed, and why a running one
// stopped the output's block, with the texts the output shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/synth/instruments/source/staged_block_render.hpp"

namespace veltrane::synth {

struct SourceProgramError {
  enum class Kind : std::uint8_t {
    TrackBinding,
    InvalidTimeline,
    ForeignEngine,
    GenerationDiffers,
    GenerationExhausted,
    EventBudget,
    CursorRejected,
    NotEnabled,
    LegacySequence,
  };
  Kind kind = Kind::TrackBinding;
  // GenerationDiffers: the program's generation, then the engine's.
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  friend bool operator==(const SourceProgramError&, const SourceProgramError&) = default;
};

std::string source_program_error_text(const SourceProgramError& error);

// The cause of a block the running source program stopped; the shared state
// byte keeps it (1, 3 and 2 respectively) until the program is replaced.
enum class SourceProgramRefusal : std::uint8_t {
  EventCapacity = 0,
  ExternalCommand = 1,
  CursorCommit = 2,
};

// The cause a refused block's fault record carries.
SourceFaultCause source_program_fault_cause(SourceProgramRefusal refusal) noexcept;
std::string_view source_program_refusal_text(SourceProgramRefusal refusal) noexcept;
std::uint8_t source_program_state_byte(SourceProgramRefusal refusal) noexcept;
// 0 means running: nothing. Any value not written by a refusal reads as
// EventCapacity.
std::optional<SourceProgramRefusal> source_program_refusal_for_state(std::uint8_t state) noexcept;

}  // namespace veltrane::synth

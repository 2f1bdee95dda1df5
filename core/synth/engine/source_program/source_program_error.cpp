/*
 * Turns binding and commit errors and block refusals into display text, and converts a refusal to
 * and from the byte that records it. The two byte conversions are inverses over the three
 * refusals, so a change to one needs the same change in the other.
 */
#include "core/synth/engine/source_program/source_program_error.hpp"

#include <fmt/format.h>

namespace veltrane::synth {

std::string source_program_error_text(const SourceProgramError& error) {
  using Kind = SourceProgramError::Kind;
  switch (error.kind) {
    case Kind::TrackBinding:
      return "source program needs distinct, generation-bound physical tracks";
    case Kind::InvalidTimeline:
      return "source program timeline or cursor preparation is invalid";
    case Kind::ForeignEngine:
      return "source program belongs to another engine";
    case Kind::GenerationDiffers:
      // The one text built at run time, which is why this function returns a string while the
      // refusal text can return a view of a literal.
      return fmt::format("source program generation differs: expected {}, actual {}",
                         error.expected, error.actual);
    case Kind::GenerationExhausted:
      return "source program generation is exhausted";
    case Kind::EventBudget:
      return "source program event block exceeds the shared callback budget";
    case Kind::CursorRejected:
      return "source program cursor rejected its applied prefix";
    case Kind::NotEnabled:
      return "source programs were not enabled for this supplying output";
    case Kind::LegacySequence:
      return "source-program tracks must have empty legacy note sequences";
  }
  return {};
}

std::string_view source_program_refusal_text(SourceProgramRefusal refusal) noexcept {
  switch (refusal) {
    case SourceProgramRefusal::EventCapacity:
      return "source program event block exceeds the shared callback budget";
    case SourceProgramRefusal::ExternalCommand:
      return "legacy input attempted to mutate a track reserved by source programs";
    case SourceProgramRefusal::CursorCommit:
      return "source program cursor rejected its applied prefix";
  }
  return {};
}

// The byte is not the enumerator's value plus one: ExternalCommand is 1 but gives 3, and
// CursorCommit is 2 and gives 2. A cast would therefore mix up the causes.
std::uint8_t source_program_state_byte(SourceProgramRefusal refusal) noexcept {
  switch (refusal) {
    case SourceProgramRefusal::EventCapacity:
      return 1;
    case SourceProgramRefusal::ExternalCommand:
      return 3;
    case SourceProgramRefusal::CursorCommit:
      return 2;
  }
  // A value outside the enumerators still gives a nonzero byte, so it cannot read back as running.
  return 1;
}

std::optional<SourceProgramRefusal> source_program_refusal_for_state(std::uint8_t state) noexcept {
  switch (state) {
    case 0:
      return std::nullopt;
    case 2:
      return SourceProgramRefusal::CursorCommit;
    case 3:
      return SourceProgramRefusal::ExternalCommand;
    // Byte 1 arrives here together with unknown values.
    default:
      return SourceProgramRefusal::EventCapacity;
  }
}

}  // namespace veltrane::synth

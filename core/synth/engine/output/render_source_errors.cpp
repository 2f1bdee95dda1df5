/*
 * Turns the errors of the render sources into the text shown to the user and, for source programs,
 * a one-byte tag. A source-program error is first tested for a wrapped replacement error, whose
 * tag and message pass through unchanged; otherwise its own kind decides. Fixed texts come from a
 * lookup by kind, while the one text that carries values is formatted before that lookup is
 * reached. Staged-source errors take a separate path and bring their own text. Nothing here keeps
 * state.
 */
#include "core/synth/engine/output/render_source_errors.hpp"

#include <fmt/format.h>

#include <string_view>

namespace veltrane::synth::render_source {

namespace {

// Every kind's fixed text; a switch, so a kind added without one stops the
// build. The generation mismatch is formatted with its values instead.
std::string_view source_program_text(SourceProgramError::Kind kind) {
  using Kind = SourceProgramError::Kind;
  switch (kind) {
    case Kind::InvalidCallbackLimits:
      return "invalid source-program callback limits";
    case Kind::EngineRateMismatch:
      return "source program does not match the supplying engine rate";
    case Kind::TracksNotDistinct:
      return "source program needs distinct, generation-bound physical tracks";
    case Kind::CommandOutsideTracks:
      return "source program contains a command outside its owned note tracks";
    case Kind::TracksHaveSequences:
      return "source-program tracks must have empty legacy note sequences";
    case Kind::InvalidTimeline:
      return "source program timeline or cursor preparation is invalid";
    case Kind::RecordingRefused:
      return "source program structural recording preparation was refused";
    case Kind::ForeignEngine:
      return "source program belongs to another engine";
    // The formatter handles this kind before it asks for a fixed text, so the empty string is not
    // shown; the case keeps the switch complete.
    case Kind::GenerationMismatch:
      return "";
    case Kind::GenerationExhausted:
      return "source program generation is exhausted";
    case Kind::EventCapacity:
      return "source program event block exceeds the shared callback budget";
    case Kind::ExternalCommand:
      return "legacy input attempted to mutate a track reserved by source programs";
    case Kind::CursorCommit:
      return "source program cursor rejected its applied prefix";
    case Kind::NotEnabled:
      return "source programs were not enabled for this supplying output";
    case Kind::OutputStopped:
      return "the source program output has stopped";
    case Kind::Superseded:
      return "a later source publication superseded this request";
  }
  // A byte outside the enumeration, read from outside.
  return "unknown source program error";
}

}  // namespace

// Wrapped tags and kinds share one number range. The kinds start at 20, so the two stay distinct
// as long as wrapped tags are below 20; CursorCommit, for example, gives 32.
std::uint8_t SourceProgramError::tag() const noexcept {
  if (const auto* wrapped = std::get_if<WrappedReplacementError>(&error)) return wrapped->tag;
  return static_cast<std::uint8_t>(std::get<Variant>(error).kind);
}

std::string fmt_source_program_error(const SourceProgramError& error) {
  if (const auto* wrapped = std::get_if<WrappedReplacementError>(&error.error)) {
    return wrapped->message;
  }
  const auto& variant = std::get<SourceProgramError::Variant>(error.error);
  // Has to come before the lookup, which has only an empty text for this kind. Expected 4 and
  // actual 6 end the message with "expected 4, actual 6".
  if (variant.kind == SourceProgramError::Kind::GenerationMismatch) {
    return fmt::format("source program generation differs: expected {}, actual {}",
                       variant.expected, variant.actual);
  }
  return std::string(source_program_text(variant.kind));
}

std::string fmt_staged_source_error(const StagedSourceError& error) {
  // Only this kind's message is a bare reason that needs a prefix; the others already hold the
  // full text of the wrapped error.
  if (error.kind == StagedSourceError::Kind::InvalidMusicalTime) {
    return "invalid musical time: " + error.message;
  }
  return error.message;
}

}  // namespace veltrane::synth::render_source

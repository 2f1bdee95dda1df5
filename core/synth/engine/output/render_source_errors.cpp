#include "core/synth/engine/output/render_source_errors.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace veltrane::synth::render_source {

namespace {

constexpr std::array<std::string_view, 16> kSourceProgramTexts = {
    "invalid source-program callback limits",
    "source program does not match the supplying engine rate",
    "source program needs distinct, generation-bound physical tracks",
    "source program contains a command outside its owned note tracks",
    "source-program tracks must have empty legacy note sequences",
    "source program timeline or cursor preparation is invalid",
    "source program structural recording preparation was refused",
    "source program belongs to another engine",
    "",  // generation mismatch, formatted with its values
    "source program generation is exhausted",
    "source program event block exceeds the shared callback budget",
    "legacy input attempted to mutate a track reserved by source programs",
    "source program cursor rejected its applied prefix",
    "source programs were not enabled for this supplying output",
    "the source program output has stopped",
    "a later source publication superseded this request",
};

}  // namespace

std::uint8_t SourceProgramError::tag() const noexcept {
  if (const auto* wrapped = std::get_if<WrappedReplacementError>(&error)) return wrapped->tag;
  return static_cast<std::uint8_t>(std::get<Variant>(error).kind);
}

std::string fmt_source_program_error(const SourceProgramError& error) {
  if (const auto* wrapped = std::get_if<WrappedReplacementError>(&error.error)) {
    return wrapped->message;
  }
  const auto& variant = std::get<SourceProgramError::Variant>(error.error);
  if (variant.kind == SourceProgramError::Kind::GenerationMismatch) {
    return fmt::format("source program generation differs: expected {}, actual {}",
                       variant.expected, variant.actual);
  }
  const auto index = static_cast<std::size_t>(variant.kind) - 20;
  if (index >= kSourceProgramTexts.size()) return "unknown source program error";
  return std::string(kSourceProgramTexts[index]);
}

std::string fmt_staged_source_error(const StagedSourceError& error) {
  if (error.kind == StagedSourceError::Kind::InvalidMusicalTime) {
    return "invalid musical time: " + error.message;
  }
  return error.message;
}

}  // namespace veltrane::synth::render_source

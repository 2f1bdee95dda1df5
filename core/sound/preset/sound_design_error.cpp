/*
 * Builds the display text of the sound-design errors. Each formatter visits its variant with one
 * lambda per alternative and hands a nested error to that error's own formatter, so a text can
 * come from several levels down. Prefixes are added while formatting and are not stored in the
 * errors.
 */
#include "core/sound/preset/sound_design_error.hpp"

#include <utility>

namespace veltrane::sound {
namespace {

// Without the using declaration, calls through several bases would be ambiguous.
template <class... Cases>
struct DisplayCases : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
DisplayCases(Cases...) -> DisplayCases<Cases...>;

}  // namespace

// The views point at string literals, so they stay valid for the whole run.
std::string_view candidate_error_message(CandidateError error) noexcept {
  switch (error) {
    case CandidateError::Missing:
      return "candidate does not exist";
    case CandidateError::Count:
      return "candidate count must be within 1..8";
    case CandidateError::Budget:
      return "candidate batch exceeds the 128 MiB cold ownership budget";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

std::string fmt_variation_error(const VariationError& error) {
  return std::visit(
      DisplayCases{
          [](const VariationError::Rejected& e) { return "variation: " + e.message; },
          [](const VariationError::CandidateLimit& e) {
            // The visit needs one return type from all its lambdas, so the view is turned into a
            // string.
            return std::string(candidate_error_message(e.error));
          },
          [](const VariationError::Authoring& e) { return fmt_authoring_error(e.error); },
          [](const VariationError::TargetFailure& e) {
            return "variation target " + synth::parameter_key_debug(e.key) + ": " + e.message;
          },
          [](const VariationError::CandidateBuild& e) {
            // The stored number is shown unchanged: 3 gives "variation candidate 3: " and then the
            // authoring text.
            return "variation candidate " + std::to_string(e.number) + ": " +
                   fmt_authoring_error(e.error);
          },
      },
      error.kind);
}

// Pass the message without "variation: ", since fmt_variation_error adds it and it would otherwise
// appear twice.
VariationError variation_rejected(std::string message) {
  return VariationError{VariationError::Rejected{std::move(message)}};
}

std::string fmt_creation_error(const CreationError& error) {
  return std::visit(DisplayCases{
                        [](const CreationError::Sealing& e) {
                          // Unlike the variation text for a failed candidate, this one starts with
                          // a bare, capital "Candidate".
                          return "Candidate " + std::to_string(e.candidate) + ": " +
                                 fmt_authoring_error(e.error);
                        },
                        [](const CreationError::Message& e) { return e.message; },
                        [](const CreationError::Batch& e) {
                          return std::string(candidate_error_message(e.error));
                        },
                    },
                    error.kind);
}

// Only Invalid gets the "preset: " prefix. A Variation holding a rejected message "x" shows
// "variation: x", with nothing added at this level.
std::string fmt_sound_design_error(const SoundDesignError& error) {
  return std::visit(
      DisplayCases{
          [](const SoundDesignError::Invalid& e) { return "preset: " + e.message; },
          [](const SoundDesignError::Patch& e) { return synth::fmt_patch_document_error(e.error); },
          [](const SoundDesignError::Json& e) { return e.error.text(); },
          [](const SoundDesignError::Design& e) { return fmt_authoring_error(e.error); },
          [](const SoundDesignError::Variation& e) { return fmt_variation_error(e.error); },
          [](const SoundDesignError::Candidate& e) {
            // Gives the same text as a Variation that carries the same candidate error as its
            // CandidateLimit.
            return std::string(candidate_error_message(e.error));
          },
          [](const SoundDesignError::Creation& e) { return fmt_creation_error(e.error); },
          [](const SoundDesignError::Effects& e) { return fx::fmt_effect_graph_error(e.error); },
      },
      error.kind);
}

// validate_metadata builds its refusals here, so a bad title shows as "preset: title must be
// nonempty and at most 512 UTF-8 bytes".
SoundDesignError invalid_sound_design(std::string message) {
  return SoundDesignError{SoundDesignError::Invalid{std::move(message)}};
}

}  // namespace veltrane::sound

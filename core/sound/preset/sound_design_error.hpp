// The error of the sound-design codec and operations: preset reading and
// writing, loading, restoring recipes, variation and creation; and the
// variation, candidate and creation errors it carries, each kept whole so
// that what reports it can show its own kind and payload.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/json/error.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::sound {

// Why a candidate batch cannot be made or a candidate cannot be chosen.
enum class CandidateError : std::uint8_t { Missing, Count, Budget };
std::string_view candidate_error_message(CandidateError error) noexcept;

struct VariationError {
  // Shows "variation: " and the message.
  struct Rejected {
    std::string message;
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };
  struct CandidateLimit {
    CandidateError error;
    friend bool operator==(const CandidateLimit&, const CandidateLimit&) = default;
  };
  struct Authoring {
    AuthoringError error;
    friend bool operator==(const Authoring&, const Authoring&) = default;
  };
  struct TargetFailure {
    synth::ParameterKey key;
    std::string message;
    friend bool operator==(const TargetFailure&, const TargetFailure&) = default;
  };
  // `number` counts candidates from 1.
  struct CandidateBuild {
    std::uint32_t number = 0;
    AuthoringError error;
    friend bool operator==(const CandidateBuild&, const CandidateBuild&) = default;
  };

  std::variant<Rejected, CandidateLimit, Authoring, TargetFailure, CandidateBuild> kind;
  friend bool operator==(const VariationError&, const VariationError&) = default;
};

std::string fmt_variation_error(const VariationError& error);
VariationError variation_rejected(std::string message);

struct CreationError {
  // Displays "Candidate {number}: {authoring error}"; numbers count from 1.
  struct Sealing {
    std::uint32_t candidate = 0;
    AuthoringError error;
    friend bool operator==(const Sealing&, const Sealing&) = default;
  };
  struct Message {
    std::string message;
    friend bool operator==(const Message&, const Message&) = default;
  };
  // A candidate batch refusal (count or budget), shown by its message.
  struct Batch {
    CandidateError error;
    friend bool operator==(const Batch&, const Batch&) = default;
  };
  std::variant<Sealing, Message, Batch> kind;
  friend bool operator==(const CreationError&, const CreationError&) = default;
};

std::string fmt_creation_error(const CreationError& error);

struct SoundDesignError {
  // Displays "preset: " followed by the message.
  struct Invalid {
    std::string message;
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  struct Patch {
    synth::PatchDocumentError error;
    friend bool operator==(const Patch&, const Patch&) = default;
  };
  struct Json {
    json::Error error;
    friend bool operator==(const Json&, const Json&) = default;
  };
  struct Design {
    AuthoringError error;
    friend bool operator==(const Design&, const Design&) = default;
  };
  // The variation, candidate and creation roads report their own errors,
  // displayed as those errors are.
  struct Variation {
    VariationError error;
    friend bool operator==(const Variation&, const Variation&) = default;
  };
  struct Candidate {
    CandidateError error;
    friend bool operator==(const Candidate&, const Candidate&) = default;
  };
  struct Creation {
    CreationError error;
    friend bool operator==(const Creation&, const Creation&) = default;
  };
  struct Effects {
    fx::EffectGraphError error;
    friend bool operator==(const Effects&, const Effects&) = default;
  };

  std::variant<Invalid, Patch, Json, Design, Variation, Candidate, Creation, Effects> kind;

  friend bool operator==(const SoundDesignError&, const SoundDesignError&) = default;
};

std::string fmt_sound_design_error(const SoundDesignError& error);

// The `Invalid` variant with its message.
SoundDesignError invalid_sound_design(std::string message);

}  // namespace veltrane::sound

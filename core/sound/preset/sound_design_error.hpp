// The error of the sound-design codec and operations: preset reading and
// writing, loading, restoring recipes, variation and creation.
#pragma once

#include <string>
#include <variant>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/json/error.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::sound {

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
  // The variation, candidate and creation roads report their own errors;
  // until their types exist here each carries the error's display.
  struct Variation {
    std::string display;
    friend bool operator==(const Variation&, const Variation&) = default;
  };
  struct Candidate {
    std::string display;
    friend bool operator==(const Candidate&, const Candidate&) = default;
  };
  struct Creation {
    std::string display;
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

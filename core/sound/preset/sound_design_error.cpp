#include "core/sound/preset/sound_design_error.hpp"

#include <utility>

namespace veltrane::sound {
namespace {

template <class... Cases>
struct DisplayCases : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
DisplayCases(Cases...) -> DisplayCases<Cases...>;

}  // namespace

std::string fmt_sound_design_error(const SoundDesignError& error) {
  return std::visit(
      DisplayCases{
          [](const SoundDesignError::Invalid& e) { return "preset: " + e.message; },
          [](const SoundDesignError::Patch& e) { return synth::fmt_patch_document_error(e.error); },
          [](const SoundDesignError::Json& e) { return e.error.text(); },
          [](const SoundDesignError::Design& e) { return fmt_authoring_error(e.error); },
          [](const SoundDesignError::Variation& e) { return e.display; },
          [](const SoundDesignError::Candidate& e) { return e.display; },
          [](const SoundDesignError::Creation& e) { return e.display; },
          [](const SoundDesignError::Effects& e) { return fx::fmt_effect_graph_error(e.error); },
      },
      error.kind);
}

SoundDesignError invalid_sound_design(std::string message) {
  return SoundDesignError{SoundDesignError::Invalid{std::move(message)}};
}

}  // namespace veltrane::sound

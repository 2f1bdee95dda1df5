/*
 * Turns a PresetFileError into display text by visiting its variant, leaving wrapped errors to
 * their own formatters.
 */
#include "core/sound/preset/preset_file_error.hpp"

namespace veltrane::sound {
namespace {

// The using declaration joins the call operators of all the lambdas into one overload set.
template <class... F>
struct PresetErrorText : F... {
  using F::operator()...;
};
template <class... F>
PresetErrorText(F...) -> PresetErrorText<F...>;

}  // namespace

std::string fmt_preset_file_error(const PresetFileError& error) {
  using E = PresetFileError;
  // Each alternative needs a handler here, or the visit does not compile.
  return std::visit(
      PresetErrorText{
          [](const E::SoundDesign& e) { return fmt_sound_design_error(e.error); },
          [](const E::Io& e) { return e.text; },
          [](const E::PatchDocument& e) { return synth::fmt_patch_document_error(e.error); },
          [](const E::Authoring& e) { return fmt_authoring_error(e.error); },
          [](const E::Json& e) { return e.error.text(); },
          [](const E::TooLarge&) { return std::string(kSoundFileTooLargeText); },
      },
      error.kind);
}

}  // namespace veltrane::sound

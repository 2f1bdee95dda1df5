// The error of reading and writing preset files, with the texts users see:
// a wrapped error shows its own display text.
#pragma once

#include <string>
#include <variant>

#include "core/json/error.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::sound {

struct PresetFileError {
  struct SoundDesign {
    SoundDesignError error;
  };
  // The system's text for a failed read or write.
  struct Io {
    std::string text;
  };
  struct PatchDocument {
    synth::PatchDocumentError error;
  };
  struct Authoring {
    AuthoringError error;
  };
  struct Json {
    json::Error error;
  };
  struct TooLarge {};

  std::variant<SoundDesign, Io, PatchDocument, Authoring, Json, TooLarge> kind;
};

inline constexpr std::string_view kSoundFileTooLargeText =
    "sound file exceeds its supported size limit";

std::string fmt_preset_file_error(const PresetFileError& error);

}  // namespace veltrane::sound

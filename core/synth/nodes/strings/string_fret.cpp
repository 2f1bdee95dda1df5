/*
 * Subtracts the open note plus capo from the note; results off the neck keep the default
 * Unplayable.
 */
#include "core/synth/nodes/strings/string_fret.hpp"

namespace veltrane::synth {

StringFret string_fret_for_note(std::uint8_t open_note, std::uint8_t capo,
                                std::uint8_t note) noexcept {
  if (open_note < 24 || open_note > 96 || capo > 12) return {};
  const int base = open_note + capo;
  const int fret = static_cast<int>(note) - base;
  // Open note 40 with capo 2 plays notes 42 to 64.
  if (fret < 0 || fret > 24 - capo) return {};
  if (fret > 0) return {StringFretCode::Fretted, static_cast<std::uint8_t>(fret)};
  return {capo == 0 ? StringFretCode::Open : StringFretCode::OpenAtCapo, 0};
}

}  // namespace veltrane::synth

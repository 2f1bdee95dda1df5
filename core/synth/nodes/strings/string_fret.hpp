// Where a note lies on one string of a fretted instrument with an open note
// and a capo: open, open at the capo, fretted, or off the neck.
#pragma once

#include <cstdint>

namespace veltrane::synth {

enum class StringFretCode : std::uint8_t { Open = 0, OpenAtCapo = 1, Fretted = 2, Unplayable = 3 };

struct StringFret {
  StringFretCode code = StringFretCode::Unplayable;
  // Frets above the capo; 0 unless fretted.
  std::uint8_t fret = 0;
  friend bool operator==(const StringFret&, const StringFret&) = default;
};

// Strings with an open note outside 24..=96 or a capo above 12 play nothing.
// A note plays from the capo up to 24 - capo frets above it.
StringFret string_fret_for_note(std::uint8_t open_note, std::uint8_t capo,
                                std::uint8_t note) noexcept;

}  // namespace veltrane::synth

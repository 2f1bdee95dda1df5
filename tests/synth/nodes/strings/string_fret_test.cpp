// The string-and-fret table: the ends of the neck with and without a capo,
// and the strings that play nothing.
#include "core/synth/nodes/strings/string_fret.hpp"

#include <gtest/gtest.h>

namespace veltrane::synth {
namespace {

TEST(StringFret, Table) {
  struct Case {
    std::uint8_t open;
    std::uint8_t capo;
    std::uint8_t note;
    StringFret expected;
  };
  const StringFret off{};
  const Case cases[] = {
      // Open 40 with capo 2: the capo note, below it, the top fret 22 and one past.
      {40, 2, 42, {StringFretCode::OpenAtCapo, 0}},
      {40, 2, 41, off},
      {40, 2, 43, {StringFretCode::Fretted, 1}},
      {40, 2, 64, {StringFretCode::Fretted, 22}},
      {40, 2, 65, off},
      {40, 2, 66, off},
      // No capo: open string and 24 frets.
      {40, 0, 40, {StringFretCode::Open, 0}},
      {40, 0, 64, {StringFretCode::Fretted, 24}},
      {40, 0, 65, off},
      {40, 0, 39, off},
      // Capo 12 leaves 12 frets.
      {40, 12, 52, {StringFretCode::OpenAtCapo, 0}},
      {40, 12, 64, {StringFretCode::Fretted, 12}},
      {40, 12, 65, off},
      // Open notes 24..=96 hold; outside, and capos above 12, nothing plays.
      {24, 0, 24, {StringFretCode::Open, 0}},
      {96, 0, 120, {StringFretCode::Fretted, 24}},
      {23, 0, 23, off},
      {97, 0, 97, off},
      {40, 13, 53, off},
      {96, 12, 127, off},
      {96, 12, 108, {StringFretCode::OpenAtCapo, 0}},
  };
  for (const Case& c : cases) {
    const StringFret got = string_fret_for_note(c.open, c.capo, c.note);
    EXPECT_EQ(got, c.expected) << "open " << int(c.open) << " capo " << int(c.capo) << " note "
                               << int(c.note) << ": code " << int(got.code) << " fret "
                               << int(got.fret);
  }
}

}  // namespace
}  // namespace veltrane::synth

/*
 * Builds one error of each listed kind and compares its formatted text, which either passes the
 * inner error's wording through or puts a short prefix before it.
 */
#include "engine/files/preset_file_error.hpp"

#include <gtest/gtest.h>

#include "engine/files/preset_header.hpp"

namespace veltrane::engine {
namespace {

TEST(PresetFileErrorTest, EachKindShowsItsText) {
  using E = PresetFileError;
  // A real parse error, since "x" is refused at its first character.
  const json::Error json_error = read_preset_header("x").error();
  // Sound design errors gain "preset: " and authoring errors "sound design: ", while Io text stays
  // unchanged. TooLarge carries no data, so its text is fixed.
  const struct {
    PresetFileError error;
    std::string text;
  } cases[] = {
      {{E::SoundDesign{sound::invalid_sound_design("missing effects")}}, "preset: missing effects"},
      {{E::Io{"cannot read /x/y.kzpreset: Permission denied"}},
       "cannot read /x/y.kzpreset: Permission denied"},
      {{E::PatchDocument{synth::PatchDocumentError::invalid_patch("no output")}},
       synth::fmt_patch_document_error(synth::PatchDocumentError::invalid_patch("no output"))},
      {{E::Authoring{sound::AuthoringError{sound::AuthoringError::Invalid{"empty"}}}},
       "sound design: empty"},
      {{E::Json{json_error}}, json_error.text()},
      {{E::TooLarge{}}, "sound file exceeds its supported size limit"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_preset_file_error(c.error), c.text);
  EXPECT_EQ(json_error.text(), "expected value at line 1 column 1");
}

}  // namespace
}  // namespace veltrane::engine

// The spectral import reader: the form it accepts and what it refuses, with
// the JSON reader's texts and positions.
#include "engine/files/spectral_import_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace veltrane::engine {
namespace {

TEST(SpectralImportJsonTest, FramesOfPartialsReadAsBinary32Values) {
  auto frames = read_spectral_import_json(
      " [ [{\"ratio\": 0.1, \"level\": -4, \"phase\": 1e-1}],\n"
      "   [{\"phase\": -0.5, \"ratio\": 64, \"level\": 3.999999999}] ] \n");
  ASSERT_TRUE(frames) << frames.error().text();
  ASSERT_EQ(frames->size(), 2u);
  ASSERT_EQ((*frames)[0].size(), 1u);
  // Each number is rounded once to the nearest binary32 value.
  EXPECT_EQ((*frames)[0][0], (synth::SpectralPartial{0.1f, -4.0f, 0.1f}));
  EXPECT_EQ((*frames)[1][0], (synth::SpectralPartial{64.0f, 4.0f, -0.5f}));
  // The form alone: empty lists and frames of any length read; the bank
  // rules judge them later.
  EXPECT_EQ(read_spectral_import_json("[]")->size(), 0u);
  EXPECT_EQ(read_spectral_import_json("[[], []]")->size(), 2u);
}

TEST(SpectralImportJsonTest, AnythingButArraysOfThreeMemberObjectsIsRefused) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[[1, 2, 3]]",
       "invalid type: integer `1`, expected struct SpectralPartial at line 1 column 3"},
      {"[[[1, 2, 3]]]",
       "invalid type: sequence, expected struct SpectralPartial at line 1 column 2"},
      {R"([[{"ratio": 1, "level": 1}]])", "missing field `phase` at line 1 column 26"},
      {R"([[{"ratio": 1, "level": 1, "phase": 0, "ratio": 2}]])",
       "duplicate field `ratio` at line 1 column 46"},
      {R"([[{"ratio": 1, "level": 1, "phase": 0, "name": "x"}]])",
       "unknown field `name`, expected one of `ratio`, `level`, `phase` at line 1 column 45"},
      {R"([[{"ratio": "1", "level": 1, "phase": 0}]])",
       "invalid type: string \"1\", expected f32 at line 1 column 15"},
      {R"([[{"ratio": null, "level": 1, "phase": 0}]])",
       "invalid type: null, expected f32 at line 1 column 16"},
      {R"([[{"ratio": 1, "level": 1, "phase": 0}]] [])", "trailing characters at line 1 column 42"},
      {R"([[{"ratio": 1, "level": 1, "phase": 0},]])", "trailing comma at line 1 column 40"},
  };
  for (const Case& c : cases) {
    auto frames = read_spectral_import_json(c.text);
    ASSERT_FALSE(frames) << c.text;
    EXPECT_EQ(frames.error().text(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace veltrane::engine

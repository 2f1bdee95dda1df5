/*
 * Covers the three things done with master tuning controls: repairing a request, judging one, and
 * writing one as JSON. Sanitising clamps finite values and falls back to the previous controls for
 * non-finite ones, whereas validation changes nothing and answers with an error. Both use the same
 * limits on transpose, fine tuning and reference.
 */
#include "core/synth/performance/tuning_controls.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json/writer.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "tests/support/bytes.hpp"

namespace veltrane::synth {
namespace {

constexpr float kTuningControlsNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kTuningControlsInf = std::numeric_limits<double>::infinity();

TEST(TuningControlsTest, SanitisingAgainstThePreviousControls) {
  struct Case {
    const char* name;
    TuningControls requested;
    TuningControls previous;
    TuningControls expected;
  };
  // The fields are transpose in semitones, fine tuning in cents and an optional reference in Hz.
  // An absent reference is a request in its own right, so it replaces a previous 415.0, while an
  // infinite one leaves the previous state as it was, present or absent.
  const Case cases[] = {
      {"within range", {12, -5, 432.0}, {}, {12, -5, 432.0}},
      {"transpose clamped", {200, 0, std::nullopt}, {}, {96, 0, std::nullopt}},
      {"fine clamped", {0, -1300, std::nullopt}, {}, {0, -1200, std::nullopt}},
      {"NaN keeps previous",
       {kTuningControlsNaN, kTuningControlsNaN, std::nullopt},
       {3, 4, std::nullopt},
       {3, 4, std::nullopt}},
      {"infinite reference keeps an absent one",
       {0, 0, kTuningControlsInf},
       {},
       {0, 0, std::nullopt}},
      {"infinite reference keeps a present one",
       {0, 0, kTuningControlsInf},
       {0, 0, 415.0},
       {0, 0, 415.0}},
      {"absent reference stays absent", {0, 0, std::nullopt}, {0, 0, 415.0}, {0, 0, std::nullopt}},
      {"reference clamped low", {0, 0, 0.0}, {}, {0, 0, 0.000001}},
      {"reference clamped high", {0, 0, 2e6}, {}, {0, 0, 1000000.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_tuning_controls(c.requested, c.previous), c.expected);
  }
}

TEST(TuningControlsTest, ValidationBounds) {
  struct Case {
    TuningControls controls;
    bool valid;
  };
  // The limits themselves are accepted. Each refused row has a single bad field, so no other field
  // can be the cause of the refusal.
  const Case cases[] = {
      {{96, -1200, std::nullopt}, true}, {{-96, 1200, 0.000001}, true},
      {{96.5f, 0, std::nullopt}, false}, {{0, 0, 0.0}, false},
      {{0, 0, 1000001.0}, false},        {{0, kTuningControlsNaN, std::nullopt}, false},
  };
  for (const Case& c : cases) {
    const auto result = validate_master_tuning_controls(c.controls);
    EXPECT_EQ(result.has_value(), c.valid);
    if (!c.valid) {
      // One message serves every bad field, so the text does not tell which one failed.
      EXPECT_EQ(result.error(),
                "master controls require finite transpose +/-96, fine +/-1200 cents and valid "
                "reference Hz");
    }
  }
}

TEST(TuningControlsTest, JsonObject) {
  struct Case {
    TuningControls controls;
    const char* text;
  };
  // JSON has no NaN or infinity, so both are written as null, and a null reference can mean either
  // absent or infinite. The float 0.1f must come out as 0.1, not as the longer digits it shows
  // when widened to double.
  const Case cases[] = {
      {{12, -5, std::nullopt},
       "{\n  \"transpose_semitones\": 12.0,\n  \"fine_cents\": -5.0,\n  \"reference_hz\": null\n}"},
      {{0.1f, 0, 432.1},
       "{\n  \"transpose_semitones\": 0.1,\n  \"fine_cents\": 0.0,\n  \"reference_hz\": 432.1\n}"},
      {{kTuningControlsNaN, 0, kTuningControlsInf},
       "{\n  \"transpose_semitones\": null,\n  \"fine_cents\": 0.0,\n  \"reference_hz\": null\n}"},
  };
  for (const Case& c : cases) {
    std::string out;
    json::Writer writer(out);
    ASSERT_TRUE(write_tuning_controls_json(c.controls, writer).has_value());
    EXPECT_TRUE(veltrane::test::bytes_equal(c.text, out));
  }
}

}  // namespace
}  // namespace veltrane::synth

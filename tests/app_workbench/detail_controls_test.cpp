// The inspector's small texts: the latency help at a rate and its absence
// at rate 0, the sequencer edit label and the effect keys drawn full width.
#include "app/workbench/panels/inspector/detail_controls.hpp"

#include <gtest/gtest.h>

#include "app/workbench/text/workbench_text.hpp"

namespace veltrane::workbench {
namespace {

TEST(DetailControls, LatencyHelpGivesMillisecondsWithTwoDecimals) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  EXPECT_EQ(processing_latency_help(english, 480, 48000),
            "At 48000 Hz the processing latency is 10.00 ms");
  EXPECT_EQ(processing_latency_help(english, 1, 44100),
            "At 44100 Hz the processing latency is 0.02 ms");
  EXPECT_EQ(processing_latency_help(english, 480, 0), "") << "no help at rate 0";
}

TEST(DetailControls, SequencerEditLabels) {
  EXPECT_EQ(sequencer_edit_label(std::nullopt), "Edit sequencer controls");
  const synth::ParameterKey key{3, synth::ParameterId::fixed(synth::ParameterKind::Fine)};
  EXPECT_EQ(sequencer_edit_label(key), "Edit sequencer fine");
}

TEST(DetailControls, OnlyTheListedEffectKeysAreWide) {
  for (const char* key :
       {"listen_band", "pattern_division", "pattern_feedback_tap", "drive_monitor",
        "low_drive_curve", "mid_drive_curve", "high_drive_curve"}) {
    EXPECT_TRUE(effect_key_uses_wide_control(key)) << key;
  }
  for (const char* key : {"phaser_stages", "mix", "", "listen_band "}) {
    EXPECT_FALSE(effect_key_uses_wide_control(key)) << key;
  }
}

}  // namespace
}  // namespace veltrane::workbench

/*
 * Checks how SamplerModel moves through a sample: the step per output frame, the wrap at the loop
 * end, the end of a one-shot, and samples that are missing or empty. The sources are a ramp, whose
 * value tells which frame was read, and a constant 1, whose output is the gain alone. Some tests
 * read or set the position of voice 0 directly, which works because those models have a single
 * voice.
 */
#include "core/synth/instruments/models/sampler_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/synth/instruments/models/model_test_settings.hpp"

namespace veltrane::synth {
namespace {

float ramp(std::size_t i) { return static_cast<float>(i); }
float one(std::size_t) { return 1.0f; }

std::vector<float> render_left(InstrumentSource& model, std::size_t frames) {
  std::vector<float> left(frames), right(frames);
  model.render(left, right);
  return left;
}

TEST(SamplerModel, StepsFollowKeyTuningAndRates) {
  struct Case {
    std::uint32_t sample_rate;
    std::uint8_t key;
    std::uint8_t root;
    double step;
  };
  // The step is the sample rate over 48000, times 2 to the power of (key - root) / 12. An octave
  // up doubles it, and 44100 / 48000 gives 0.91875. A root of 200 is held to 127, so key 127 plays
  // at step 1.
  for (const Case c : {Case{48000, 60, 60, 1.0}, Case{48000, 72, 60, 2.0},
                       Case{44100, 60, 60, 0.91875}, Case{48000, 127, 200, 1.0}}) {
    SCOPED_TRACE(testing::Message() << int{c.key} << " " << c.sample_rate);
    SamplerConfig config = test::held_sampler();
    config.root_pitch = c.root;
    SamplerModel model(48000.0f, 1, test::stereo_sample(1000, c.sample_rate, one), config);
    model.note_on(c.key, 0.0f, 1.0f);
    EXPECT_NEAR(model.voices()[0].step(), c.step, 1e-12);
  }
}

TEST(SamplerModel, LoopsWrapAndAShortLoopBecomesTheWholeSample) {
  SamplerConfig config = test::held_sampler();
  config.loop_start_frame = 100;
  config.loop_end_frame = 1100;
  SamplerModel model(48000.0f, 1, test::stereo_sample(2000, 48000, ramp), config);
  EXPECT_EQ(model.settings().loop_end_frame, 1100u);
  model.note_on(60, 0.0f, 1.0f);
  // The next frame reads at 1099.5 and moves to 1100.5, which wraps.
  model.voices()[0].set_position(1099.5);
  render_left(model, 1);
  // The wrap subtracts the loop length of 1000 and keeps the fraction, so 1100.5 becomes 100.5.
  // Jumping to the loop start would give 100.
  EXPECT_DOUBLE_EQ(model.voices()[0].position(), 100.5);

  SamplerConfig tight = test::held_sampler();
  tight.loop_start_frame = 100;
  // Eight frames, one fewer than the shortest loop that is kept.
  tight.loop_end_frame = 108;
  SamplerModel whole(48000.0f, 1, test::stereo_sample(2000, 48000, ramp), tight);
  EXPECT_EQ(whole.settings().loop_start_frame, 0u);
  EXPECT_EQ(whole.settings().loop_end_frame, 2000u);
}

TEST(SamplerModel, AOneShotReleasesAtTheEndAndIsSilentAfter) {
  SamplerConfig config = test::held_sampler();
  config.loop_mode = LoopMode::Off;
  // A release of 50 ms is 2400 frames, longer than the whole render, so the voice must still be
  // releasing when it is inspected.
  config.amp_env.release_ms = 50.0f;
  SamplerModel model(48000.0f, 1, test::stereo_sample(1000, 48000, one), config);
  // An octave above the root reads two sample frames per output frame, so the 1000 frames are used
  // up after 500.
  model.note_on(72, 0.0f, 1.0f);
  const std::vector<float> out = render_left(model, 2000);
  EXPECT_GT(out[498], 0.5f);
  EXPECT_TRUE(model.voices()[0].ended());
  EXPECT_EQ(model.voices()[0].envelope().stage, EnvelopeStage::Release);
  for (std::size_t i = 501; i < 2000; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  // A silent voice is not yet an idle one: it stays in use until its release has run out.
  EXPECT_FALSE(model.is_idle());
}

TEST(SamplerModel, ARampReadsBackAtStepOne) {
  SamplerModel ramp_model(48000.0f, 1, test::stereo_sample(1000, 48000, ramp),
                          test::held_sampler());
  SamplerModel unit_model(48000.0f, 1, test::stereo_sample(1000, 48000, one), test::held_sampler());
  ramp_model.note_on(60, 0.0f, 1.0f);
  unit_model.note_on(60, 0.0f, 1.0f);
  // 900 frames at step 1 stay short of the wrap at frame 1000.
  const std::vector<float> read = render_left(ramp_model, 900);
  const std::vector<float> gain = render_left(unit_model, 900);
  // Both notes have the same envelope and gain, so dividing one output by the other leaves the
  // sample value. Frame 0 is skipped because the ramp is 0 there and the tolerance, which scales
  // with i, would be 0 too.
  for (std::size_t i = 1; i < 900; ++i) {
    ASSERT_NEAR(read[i] / gain[i], static_cast<float>(i), 1e-6f * static_cast<float>(i)) << i;
  }
}

TEST(SamplerModel, AMissingOrEmptySampleEndsEveryNoteAtOnce) {
  for (const LoopMode mode : {LoopMode::Off, LoopMode::Forward}) {
    SamplerConfig config = test::held_sampler();
    config.loop_mode = mode;
    // A null pointer and a sample of zero frames must behave alike. Forward mode is tried as well,
    // since a sample with no frames gives a loop no length to wrap by.
    for (auto sample :
         {std::shared_ptr<const StereoSamplePcm>{}, test::stereo_sample(0, 48000, one)}) {
      SamplerModel model(48000.0f, 2, sample, config);
      model.note_on(60, 0.0f, 1.0f);
      const std::vector<float> out = render_left(model, 48000);
      for (float value : out) ASSERT_EQ(value, 0.0f);
      // No note-off was sent, so the note must have ended by itself.
      EXPECT_TRUE(model.is_idle());
    }
  }
}

}  // namespace
}  // namespace veltrane::synth

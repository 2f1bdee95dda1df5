/*
 * Holds the FM, additive, subtractive and sampler models to one set of rules for rendering, voice
 * limits, note handling and settings changes. The shared tests drive each model through
 * InstrumentSource, and a table of ModelCase entries supplies what differs between them. Every
 * check builds fresh models, so no voice or gain state passes from one to the next. Two further
 * tests cover the gain ramp of an idle model and the absence of allocation, freeing and locking
 * during play.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/synth/instruments/models/additive_model.hpp"
#include "core/synth/instruments/models/fm_model.hpp"
#include "core/synth/instruments/models/model_framework.hpp"
#include "core/synth/instruments/models/sampler_model.hpp"
#include "core/synth/instruments/models/subtractive_model.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/instruments/models/model_test_settings.hpp"

namespace veltrane::synth {
namespace {

constexpr float kRate = 48000.0f;

// Lets one test body serve unrelated model classes by wrapping the class-specific steps in
// functions. first_level casts down without a check, so it may only be given a source that the
// same entry's make produced.
struct ModelCase {
  std::string name;
  std::function<std::unique_ptr<InstrumentSource>(std::uint64_t voices)> make;
  // The same model's settings with another gain, and another kind's.
  std::function<InstrumentSettings(float gain)> own_settings;
  InstrumentSettings other_settings;
  // The amplitude envelope level of the model's first voice.
  std::function<float(const InstrumentSource&)> first_level;
};

float sine_frame(std::size_t i) { return std::sin(0.05f * static_cast<float>(i)); }

std::vector<ModelCase> model_cases() {
  // The sampler entry captures this pointer, so all the sampler models it makes share one sample,
  // and the sample lives as long as the entry or any of them holds it.
  const auto sample = test::stereo_sample(4800, 48000, sine_frame);
  return {
      {"Fm", [](std::uint64_t v) { return std::make_unique<FmModel>(kRate, v, test::held_fm()); },
       [](float gain) {
         FmConfig config = test::held_fm();
         config.gain = gain;
         return InstrumentSettings{config};
       },
       InstrumentSettings{test::held_additive()},
       [](const InstrumentSource& s) {
         // Operator 0 is the carrier in the Stack4 algorithm of held_fm, so its envelope is the
         // one that shapes the sound.
         return static_cast<const FmModel&>(s).voices()[0].envelope(0).level;
       }},
      {"Additive",
       [](std::uint64_t v) {
         return std::make_unique<AdditiveModel>(kRate, v, test::held_additive());
       },
       [](float gain) {
         AdditiveConfig config = test::held_additive();
         config.gain = gain;
         return InstrumentSettings{config};
       },
       InstrumentSettings{test::held_fm()},
       [](const InstrumentSource& s) {
         return static_cast<const AdditiveModel&>(s).voices()[0].envelope().level;
       }},
      {"Subtractive",
       [](std::uint64_t v) {
         return std::make_unique<SubtractiveModel>(kRate, v, test::held_subtractive());
       },
       [](float gain) {
         SubtractiveConfig config = test::held_subtractive();
         config.gain = gain;
         return InstrumentSettings{config};
       },
       InstrumentSettings{test::held_fm()},
       [](const InstrumentSource& s) {
         return static_cast<const SubtractiveModel&>(s).voices()[0].amp_envelope().level;
       }},
      {"Sampler",
       [sample](std::uint64_t v) {
         return std::make_unique<SamplerModel>(kRate, v, sample, test::held_sampler());
       },
       [](float gain) {
         SamplerConfig config = test::held_sampler();
         config.gain = gain;
         return InstrumentSettings{config};
       },
       InstrumentSettings{test::held_subtractive()},
       [](const InstrumentSource& s) {
         return static_cast<const SamplerModel&>(s).voices()[0].envelope().level;
       }},
  };
}

// Starts from silent buffers on each call. Both channels are rendered but only the left is
// returned, so comparisons built on it say nothing about the right.
std::vector<float> render_block(InstrumentSource& source, std::size_t frames) {
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  source.render(left, right);
  return left;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  // Comparing bytes tells -0 from +0, which == treats as equal. The sizes are compared first so
  // that memcmp cannot read past the shorter vector.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(InstrumentModelFramework, SharedBehaviourHoldsForEveryModel) {
  for (const ModelCase& c : model_cases()) {
    SCOPED_TRACE(c.name);

    // Slices of unequal length: only the shorter length is touched.
    {
      auto model = c.make(4);
      model->note_on(60, 0.0f, 1.0f);
      std::vector<float> left(300, 7.0f), right(200, 7.0f);
      model->render(left, right);
      for (std::size_t i = 200; i < 300; ++i) ASSERT_EQ(left[i], 7.0f) << i;
      // Shows that the render did write inside the common length; otherwise a model that did
      // nothing would pass the loop above.
      EXPECT_NE(left[100], 7.0f);
    }

    // An idle render adds nothing, not even -0.
    {
      auto model = c.make(4);
      // Adding +0 to -0 gives +0, so a render that mixed in silence would flip the sign bit of
      // these samples.
      std::vector<float> left(512, -0.0f), right(512, 3.0f);
      const std::vector<float> before = left;
      model->render(left, right);
      EXPECT_TRUE(same_bits(left, before));
      EXPECT_EQ(right, std::vector<float>(512, 3.0f));
    }

    // One block of 600 equals blocks of 256, 256 and 88, gain ramp included.
    {
      auto whole = c.make(4);
      auto pieces = c.make(4);
      for (auto* model : {whole.get(), pieces.get()}) {
        model->note_on(60, 0.0f, 0.8f);
        model->note_on(67, 12.0f, 0.5f);
        // The change comes before the first render, so the gain is still moving from 1 towards 2.5
        // when the blocks begin.
        model->apply_settings(c.own_settings(2.5f));
      }
      const std::vector<float> expected = render_block(*whole, 600);
      std::vector<float> got;
      // The cuts fall at frames 256 and 512. Phases, envelopes and the gain must carry over them
      // exactly, because the results are compared bit for bit.
      for (std::size_t n : {256, 256, 88}) {
        const std::vector<float> part = render_block(*pieces, n);
        got.insert(got.end(), part.begin(), part.end());
      }
      EXPECT_TRUE(same_bits(expected, got));
    }

    // Another kind's settings change nothing.
    {
      auto plain = c.make(4);
      auto touched = c.make(4);
      plain->note_on(64, 0.0f, 1.0f);
      touched->note_on(64, 0.0f, 1.0f);
      touched->apply_settings(c.other_settings);
      EXPECT_TRUE(same_bits(render_block(*plain, 1000), render_block(*touched, 1000)));
    }

    // Voice counts: 0 plays one voice, 100 plays 64.
    {
      auto one = c.make(0);
      one->note_on(60, 0.0f, 1.0f);
      one->note_on(62, 0.0f, 1.0f);
      // The second note has to take over the only voice, so the count stays at 1.
      EXPECT_EQ(one->active_voices(), 1u);
      auto most = c.make(100);
      // All the keys differ, so none of these notes is a retrigger that would reuse its own voice.
      for (int key = 0; key < 100; ++key) most->note_on(static_cast<std::uint8_t>(key), 0.0f, 1.0f);
      EXPECT_EQ(most->active_voices(), 64u);
    }

    // All sound off is silent within 3 ms and a frame.
    {
      auto model = c.make(8);
      for (std::uint8_t key : {48, 55, 60, 64}) model->note_on(key, 0.0f, 1.0f);
      render_block(*model, 2000);
      model->all_sound_off();
      // 3 ms is 144 frames, so this makes 145. The normal release of 20 ms is 960 frames, so an
      // ordinary note-off would not be silent in time.
      const auto frames = static_cast<std::size_t>(std::ceil(0.003 * kRate)) + 1;
      render_block(*model, frames);
      EXPECT_TRUE(model->is_idle());
      EXPECT_EQ(model->active_voices(), 0u);
    }

    // A retrigger goes on from the level it has reached.
    {
      auto model = c.make(4);
      model->note_on(60, 0.0f, 1.0f);
      render_block(*model, 2000);
      const float level = c.first_level(*model);
      // The level must be high first, or the comparison after the retrigger would prove little.
      ASSERT_GT(level, 0.9f);
      model->note_on(60, 0.0f, 1.0f);
      // One frame is enough to tell: the attack takes 0.5 ms, or 24 frames, so an envelope
      // restarted from 0 would still be far below this level.
      render_block(*model, 1);
      EXPECT_GE(c.first_level(*model), level * 0.99f);
      // The same key takes its old voice again and does not start a second one.
      EXPECT_EQ(model->active_voices(), 1u);
    }

    // Keys above 127 act on 127; reset forgets every voice.
    {
      auto model = c.make(4);
      model->note_on(200, 0.0f, 1.0f);
      EXPECT_TRUE(model->is_key_sounding(127));
      // 255 also acts on key 127, so it releases the note that 200 started.
      model->note_off(255);
      // One second is far longer than the 20 ms release.
      render_block(*model, 48000);
      EXPECT_TRUE(model->is_idle());
      model->note_on(60, 0.0f, 1.0f);
      model->reset_voices();
      // Idle straight after the call, with no render to let the voice fade.
      EXPECT_TRUE(model->is_idle());
      EXPECT_FALSE(model->is_key_sounding(60));
    }
  }
}

TEST(InstrumentModelFramework, AnIdleBlockAdvancesTheGainAsIfRendered) {
  FmModel model(kRate, 4, test::held_fm());
  FmConfig louder = test::held_fm();
  louder.gain = 3.0f;
  model.apply_settings(InstrumentSettings{louder});
  std::vector<float> left(700, 0.0f), right(700, 0.0f);
  model.render(left, right);
  // The expected gain is built frame by frame: each step closes a fixed fraction of the gap to 3.
  // No note is on, so the model may reach the same value in another way, and the comparison allows
  // a small difference.
  float stepped = 1.0f;
  const float coefficient = model_gain_coefficient(kRate);
  for (int i = 0; i < 700; ++i) stepped += (3.0f - stepped) * coefficient;
  EXPECT_NEAR(model.gain_current(), stepped, 1e-5f);
  // These two bounds show that the gain has really moved and has not yet arrived, so the
  // comparison above is made in mid-ramp.
  EXPECT_GT(model.gain_current(), 1.5f);
  EXPECT_LT(model.gain_current(), 3.0f);
}

TEST(InstrumentModelFramework, PlayingNeverAllocatesFreesOrLocks) {
  for (const ModelCase& c : model_cases()) {
    SCOPED_TRACE(c.name);
    auto model = c.make(16);
    // The settings, the buffers and the model are made before the scope opens, because building
    // them may allocate.
    const InstrumentSettings changed = c.own_settings(0.5f);
    std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
    {
      // Watches only until the closing brace, so the calls between the braces are the ones that
      // must stay free of allocation and locks.
      veltrane::test::RealTimeScope real_time;
      model->note_on(60, 0.0f, 1.0f);
      model->note_on(64, 5.0f, 0.7f);
      model->set_sustain_pedal(true);
      model->render(left, right);
      // Sent while the pedal is down, so that lifting the pedal next has a held note to deal with.
      model->note_off(60);
      model->set_sustain_pedal(false);
      model->apply_settings(changed);
      model->render_with_workers(left, right);
      model->all_notes_off();
      model->render(left, right);
      model->note_on(67, 0.0f, 1.0f);
      model->all_sound_off();
      model->render(left, right);
      model->reset_voices();
      // Every voice has been reset by now, so this last call covers a render with nothing to play.
      model->render(left, right);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth

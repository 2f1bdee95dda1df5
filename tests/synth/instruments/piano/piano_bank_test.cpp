// The piano sample bank and the sampled voice: sanitising and sorting of
// layers, the layer map's cost and tie rules against a naive search, the two
// refusals, and the voice's rate, layer choice, end and envelope.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/synth/instruments/piano/sampled.hpp"

namespace veltrane::synth {
namespace {

PianoLayer layer_of(std::uint8_t root, std::uint8_t key_low, std::uint8_t key_high,
                    std::uint8_t velocity_low = 0, std::uint8_t velocity_high = 127) {
  PianoLayer layer;
  layer.root_key = root;
  layer.key_low = key_low;
  layer.key_high = key_high;
  layer.velocity_low = velocity_low;
  layer.velocity_high = velocity_high;
  return layer;
}

// The map is one flat table with 128 velocities per key, so key 60 at velocity 64 is entry 7744.
// The result is an index into the bank's sorted layers, not into the list the caller gave.
std::uint16_t map_at(const PianoSampleBank& bank, int key, int velocity) {
  return (*bank.map)[static_cast<std::size_t>(key) * 128 + static_cast<std::size_t>(velocity)];
}

TEST(PianoSampleBank, RefusesAnEmptyOrOversizedList) {
  const auto empty = build_piano_sample_bank({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "piano sample bank must contain at least one layer");
  // One layer over the limit. 65536 is the most that 16-bit map entries can tell apart, as indexes
  // 0 to 65535.
  const auto oversized = build_piano_sample_bank(std::vector<PianoLayer>(65537));
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error(), "piano sample bank has 65537 layers; maximum is 65536");
  EXPECT_TRUE(build_piano_sample_bank(std::vector<PianoLayer>(65536 / 64)));
}

TEST(PianoSampleBank, SanitisesAndSortsStably) {
  // Each part of this layer needs repair: a root above 127, both ranges upside down, a tuning that
  // is not a number and a gain above 4.
  PianoLayer swapped = layer_of(200, 90, 30, 100, 20);
  swapped.tune_cents = NAN;
  swapped.gain = 9.0f;
  PianoLayer first = layer_of(60, 10, 20);
  first.gain = 0.25f;
  PianoLayer second = layer_of(60, 10, 20);
  second.gain = 0.5f;
  // The entry with gain 0.5 is given before its twin with gain 0.25, so a sort that was not stable
  // could swap them.
  const auto bank = build_piano_sample_bank({swapped, second, first, layer_of(50, 10, 20)});
  ASSERT_TRUE(bank);
  const std::vector<PianoLayer>& layers = *bank->layers;
  // Equal ranges: the lower root first, equal entries in their given order.
  EXPECT_EQ(layers[0].root_key, 50);
  EXPECT_EQ(layers[1].gain, 0.5f);
  EXPECT_EQ(layers[2].gain, 0.25f);
  const PianoLayer& clean = layers[3];
  EXPECT_EQ(clean.root_key, 127);
  EXPECT_EQ(clean.key_low, 30);
  EXPECT_EQ(clean.key_high, 90);
  EXPECT_EQ(clean.velocity_low, 20);
  EXPECT_EQ(clean.velocity_high, 100);
  EXPECT_EQ(clean.tune_cents, 0.0f);
  EXPECT_EQ(clean.gain, 4.0f);
}

TEST(PianoSampleBank, TieRules) {
  struct Case {
    const char* what;
    std::vector<PianoLayer> layers;
    int key;
    int velocity;
    std::uint8_t root;  // of the layer the map must choose
  };
  // Worked distances: key 65 is 17 from root 48 but 7 from root 72. Key 60 is 12 from both, and
  // the higher root is listed first, so the lower one wins by sorted order. Key 5 lies 55, 35 and
  // 15 below the three ranges. Key 127 lies 47 and 27 above the two. In the last case root 60 fits
  // the key exactly, but velocity 100 is 37 outside its range, so root 61 wins.
  const Case cases[] = {
      {"a key nearer the other root", {layer_of(48, 40, 80), layer_of(72, 40, 80)}, 65, 64, 72},
      {"a key midway takes the lower root",
       {layer_of(72, 40, 80), layer_of(48, 40, 80)},
       60,
       64,
       48},
      {"below every range: the nearest key low",
       {layer_of(70, 60, 80), layer_of(45, 40, 50), layer_of(30, 20, 30)},
       5,
       64,
       30},
      {"above every range: the nearest key high",
       {layer_of(70, 60, 80), layer_of(100, 90, 100)},
       127,
       64,
       100},
      {"velocity range before root",
       {layer_of(60, 0, 127, 0, 63), layer_of(61, 0, 127, 64, 127)},
       60,
       100,
       61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bank = build_piano_sample_bank(c.layers);
    ASSERT_TRUE(bank);
    EXPECT_EQ((*bank->layers)[map_at(*bank, c.key, c.velocity)].root_key, c.root);
  }
}

TEST(PianoSampleBank, RandomBankMatchesANaiveSearch) {
  std::mt19937 random(5);
  // Values up to 140 and unordered pairs give the bank bytes to clamp and ranges to turn round.
  std::uniform_int_distribution<int> byte(0, 140);
  std::vector<PianoLayer> layers;
  for (int i = 0; i < 300; ++i) {
    layers.push_back(
        layer_of(static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                 static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                 static_cast<std::uint8_t>(byte(random))));
  }
  const auto bank = build_piano_sample_bank(layers);
  ASSERT_TRUE(bank);
  // The search runs over the bank's own sorted and repaired layers, because the map's indexes
  // refer to that order.
  const std::vector<PianoLayer>& sorted = *bank->layers;
  const auto distance = [](int low, int high, int at) {
    return at < low ? low - at : at > high ? at - high : 0;
  };
  for (int key = 0; key < 128; key += 3) {
    for (int velocity = 0; velocity < 128; velocity += 5) {
      long best_cost = -1;
      std::size_t best = 0;
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        const PianoLayer& l = sorted[i];
        // The cost is a plain weighted sum, not a strict ranking: a root 101 keys away costs
        // 10100, more than the 10000 for one velocity step outside the range. The midpoint of the
        // velocity range is an integer division, so 0 to 127 counts as 63.
        const long cost = distance(l.key_low, l.key_high, key) * 1000000L +
                          distance(l.velocity_low, l.velocity_high, velocity) * 10000L +
                          std::abs(l.root_key - key) * 100L +
                          std::abs((l.velocity_low + l.velocity_high) / 2 - velocity);
        // The strict comparison keeps the earliest of equal costs, so a tie goes to the lower
        // index. A best_cost of -1 means that no layer has been looked at yet.
        if (best_cost < 0 || cost < best_cost) {
          best_cost = cost;
          best = i;
        }
      }
      ASSERT_EQ(map_at(*bank, key, velocity), best) << key << " " << velocity;
    }
  }
}

// A constant signal in both channels. The tests that use it depend on the rate and the length, not
// on the sound.
std::shared_ptr<const StereoSamplePcm> sampled_tone(std::uint32_t rate, std::size_t frames) {
  auto sample = std::make_shared<StereoSamplePcm>();
  sample->sample_rate = rate;
  for (std::size_t i = 0; i < frames; ++i) {
    sample->left.push_back(0.5f);
    sample->right.push_back(0.5f);
  }
  return sample;
}

const PianoConfig kSampledDefaults{0.62f, 0.52f, 0.68f, 0.72f, 650.0f, 0.0f, 0.9f};

TEST(PianoSampledVoice, RateTable) {
  PianoLayer layer = layer_of(60, 0, 127);
  layer.sample = sampled_tone(44100, 16);
  layer.tune_cents = 10.0f;
  struct Case {
    std::uint8_t key;
    float detune;
    float tune;
    double cents;
  };
  // The cents add up as (key - 60) * 100 plus the layer's 10, the detune and the tune: key 127
  // gives 6700 + 10 + 1200 + 100 = 8010, and key 0 gives -6000 + 10 - 1200 - 100 = -7290.
  for (const Case c : {Case{60, 0, 0, 10}, Case{72, 0, 0, 1210}, Case{60, -1200, -90, -1280},
                       Case{127, 1200, 100, 8010}, Case{0, -1200, -100, -7290}}) {
    // The power of two is taken in binary32.
    const double expected = 44100.0 / 48000.0 * std::exp2(c.cents / 1200.0);
    EXPECT_NEAR(piano_sampled_rate(layer, 48000.0f, c.key, c.detune, c.tune), expected,
                2e-7 * expected)
        << int{c.key};
  }
  layer.tune_cents = 0.0f;
  // A detune that is not a number counts as 0, which leaves the bare ratio of the two sample
  // rates.
  EXPECT_EQ(piano_sampled_rate(layer, 48000.0f, 60, NAN, 0.0f), 44100.0 / 48000.0);
  // Eight octaves at most either way.
  layer.root_key = 0;
  // Key 127 over root 0 is more than ten octaves, so the limit of eight applies and the factor is
  // exactly 2^8 = 256.
  EXPECT_EQ(piano_sampled_rate(layer, 48000.0f, 127, 0.0f, 0.0f), 44100.0 / 48000.0 * 256.0);
}

TEST(PianoSampledVoice, ChoosesItsLayerPlaysItOutAndHolds) {
  PianoLayer soft = layer_of(60, 0, 127, 0, 63);
  soft.sample = sampled_tone(48000, 4800);
  PianoLayer loud = layer_of(60, 0, 127, 64, 127);
  loud.sample = sampled_tone(48000, 96);
  const auto bank = build_piano_sample_bank({loud, soft});
  ASSERT_TRUE(bank);
  PianoSampledVoice voice = piano_sampled_new(48000.0f, *bank, kSampledDefaults);
  EXPECT_EQ(voice.envelope.stage, EnvelopeStage::Idle);

  // round(0.5 * 127) = 64: the loud layer, whose 96 frames end the voice.
  piano_sampled_start(voice, 60, 0.0f, 0.5f);
  EXPECT_EQ(voice.layer, map_at(*bank, 60, 64));
  EXPECT_EQ((*bank->layers)[voice.layer].velocity_low, 64);
  int sounding = 0;
  // The bound of 1000 keeps the loop finite if the voice should never turn Idle.
  while (voice.envelope.stage != EnvelopeStage::Idle && sounding < 1000) {
    piano_sampled_frame(voice);
    ++sounding;
  }
  // Sample and output share one rate and the key is the root, so each call moves one frame on.
  // Call 97 finds the layer used up and turns the voice Idle.
  EXPECT_EQ(sounding, 97) << "96 frames, then Idle at the end of the layer";
  EXPECT_EQ(voice.envelope.level, 0.0f);

  // The soft layer: with sustain 1 the envelope reaches about 1 and holds.
  piano_sampled_start(voice, 60, 0.0f, 0.4f);
  // round(0.4 * 127) = 51, inside the soft layer's 0 to 63.
  EXPECT_EQ((*bank->layers)[voice.layer].velocity_high, 63);
  // 2400 frames are half of the soft layer, so it cannot run out before the envelope is read.
  for (int i = 0; i < 2400; ++i) piano_sampled_frame(voice);
  EXPECT_NEAR(voice.envelope.level, 1.0f, 1e-3f);
  EXPECT_NE(voice.envelope.stage, EnvelopeStage::Release);
}

TEST(PianoSampledVoice, ALayerWithoutASampleEndsAtOnce) {
  // layer_of sets no sample, and the bank still accepts the layer. It is the voice that must cope,
  // with one silent frame and then Idle.
  const auto bank = build_piano_sample_bank({layer_of(60, 0, 127)});
  ASSERT_TRUE(bank);
  PianoSampledVoice voice = piano_sampled_new(48000.0f, *bank, kSampledDefaults);
  piano_sampled_start(voice, 60, 0.0f, 1.0f);
  const auto out = piano_sampled_frame(voice);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(voice.envelope.stage, EnvelopeStage::Idle);
}

}  // namespace
}  // namespace veltrane::synth

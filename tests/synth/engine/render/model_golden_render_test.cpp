// The built-in models play a fixed phrase (a chord, a note-off, the pedal
// and a settings change) straight from the factory and as engine tracks
// driven by commands: the float output is the same bytes on every run.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/math/exact_math.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::synth {
namespace {

// Recorded from this build; the same on every system, as the phrase's
// sample is made with the correctly rounded functions rather than the C
// library's, whose last bits differ between systems.
constexpr std::array<const char*, 4> kModelDigests = {
    "7d7cd17a54cd3dbb781830ee07a8c3b0f693e400e7227b145dcf87359c6180de",
    "371281a89bb6a35a333ed57d9fd508e19e5bd3bd6b74cd8bf74228310a87a8da",
    "a9d9e671c74dddfb9246781e349f72ad37429ac01e54e65a9c70c39b4db6227e",
    "652385cdead0b572f09443e7563dd97a1525c1ec85318a0a3515c9f6d80621b4"};
// One digest covers all four tracks mixed together, with most events inside a block, so it cannot
// be derived from the four digests above.
constexpr const char* kEngineDigest =
    "db111005905d8c34a71ed71b016c348594b8b30c99706062cd30ab89b3e8d971";

// The block size is part of what the digests record, because events fall on block boundaries in
// render_model and the channels are hashed one block at a time.
constexpr std::size_t kBlock = 256;
constexpr std::size_t kBlocks = 188;  // one second at 48 kHz

const AdsrConfig kEnvelope{4.0f, 120.0f, 0.6f, 180.0f};

// The sample's rate of 44100 differs from the 48000 of the render, so the sampler has to read
// between its frames. The channels differ in pitch, level and phase, so swapping them would change
// the digest. Its 8000 frames hold the whole loop from 1000 to 7000 used below.
std::shared_ptr<const StereoSamplePcm> phrase_sample() {
  auto sample = std::make_shared<StereoSamplePcm>();
  sample->sample_rate = 44100;
  for (int i = 0; i < 8000; ++i) {
    const float t = static_cast<float>(i) / 44100.0f;
    sample->left.push_back(0.5f * math::exact::sin(2.0f * 3.14159265f * 261.6f * t));
    sample->right.push_back(0.4f * math::exact::sin(2.0f * 3.14159265f * 523.2f * t + 0.3f));
  }
  return sample;
}

// The four kinds in factory order, before and after the settings change.
std::array<InstrumentSpec::Model, 4> phrase_models(bool changed) {
  // The settings change touches only the second oscillator's waveform, the first filter value and
  // the gain. Everything else here, the envelopes included, is the same before and after.
  SubtractiveConfig subtractive;
  subtractive.osc1 = OscConfig{Waveform::Saw, 0, 0.0f, 0.8f, 0.5f};
  subtractive.osc2 =
      OscConfig{changed ? Waveform::Triangle : Waveform::Pulse, -1, 5.0f, 0.5f, 0.3f};
  subtractive.noise_level = 0.05f;
  subtractive.filter = FilterConfig{changed ? 3000.0f : 900.0f, 0.4f, 2.0f, 0.5f, 0.4f};
  subtractive.filter_env = kEnvelope;
  subtractive.amp_env = kEnvelope;
  subtractive.vibrato = VibratoConfig{5.0f, 12.0f};
  subtractive.gain = changed ? 0.7f : 1.0f;

  // The casts are needed: a choice between two plain ints made at run time would be a narrowing
  // conversion inside these braces, which does not compile.
  const AdditiveConfig additive{changed ? std::uint8_t{12} : std::uint8_t{24},
                                changed ? -3.0f : -9.0f,
                                0.3f,
                                0.0006f,
                                0.5f,
                                kEnvelope,
                                1.0f};

  FmConfig fm;
  fm.algorithm = changed ? FmAlgorithm::DualMod : FmAlgorithm::TwoPairs;
  // The ratios belong to the four operators in index order. In the loop, operators 0 and 2 get 1.0
  // as their third value and 1 and 3 get 0.2, and only operator 2 gets 3.0 as its second.
  const float ratios[] = {1.0f, 2.0f, 1.0f, 3.5f};
  for (std::size_t op = 0; op < 4; ++op) {
    fm.ops[op] =
        FmOpConfig{ratios[op], op == 2 ? 3.0f : 0.0f, op % 2 == 0 ? 1.0f : 0.2f, 0.5f, kEnvelope};
  }
  fm.feedback = changed ? 0.6f : 0.2f;
  fm.gain = 1.0f;

  const SamplerConfig sampler{60,  changed ? 20.0f : 0.0f, LoopMode::Forward, 1000, 7000, kEnvelope,
                              1.0f};
  return {InstrumentSpec::Model{subtractive}, InstrumentSpec::Model{additive},
          InstrumentSpec::Model{fm},
          InstrumentSpec::Model{SamplerInstrumentSpec{sampler, phrase_sample()}}};
}

// Picks the changed settings for one model by its place in phrase_models. The two orders must
// agree, or std::get throws. The sampler yields its config alone, so the change carries no new
// sample.
InstrumentParams phrase_params(std::size_t model) {
  auto changed = phrase_models(true);
  switch (model) {
    case 0:
      return std::get<SubtractiveConfig>(changed[0]);
    case 1:
      return std::get<AdditiveConfig>(changed[1]);
    case 2:
      return std::get<FmConfig>(changed[2]);
    default:
      return std::get<SamplerInstrumentSpec>(changed[3]).config;
  }
}

void hash_block(digest::Sha256& hash, const std::vector<float>& left,
                const std::vector<float>& right) {
  hash.update(std::span(reinterpret_cast<const std::uint8_t*>(left.data()), left.size() * 4));
  hash.update(std::span(reinterpret_cast<const std::uint8_t*>(right.data()), right.size() * 4));
}

// Plays one model directly, with each event taking effect at the start of a block. Key 60 is
// released at block 70 while the pedal is down, so it is held until the pedal lifts at block 130.
// Key 64 is let go before the pedal goes down.
std::string render_model(std::size_t model) {
  auto models = phrase_models(false);
  auto source = construct_instrument(InstrumentSpec{std::move(models[model]), 8}, 48000.0);
  digest::Sha256 hash;
  std::vector<float> left(kBlock), right(kBlock);
  for (std::size_t block = 0; block < kBlocks; ++block) {
    if (block == 0) {
      for (std::uint8_t key : {60, 64, 67}) source->note_on(key, 0.0f, 0.8f);
    }
    if (block == 40) source->note_off(64);
    if (block == 60) source->set_sustain_pedal(true);
    if (block == 70) source->note_off(60);
    // Key 67 is still down here and key 60 is held by the pedal, so the new settings reach notes
    // that are sounding.
    if (block == 90) source->apply_settings(phrase_params(model));
    if (block == 130) source->set_sustain_pedal(false);
    if (block == 150) source->note_off(67);
    // The buffers are reused for every block. Clearing them keeps the previous block's samples out
    // of the hash, whether the source adds to them or overwrites them.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    source->render(left, right);
    hash_block(hash, left, right);
  }
  return digest::to_hex(hash.finish());
}

std::string render_engine() {
  EngineSpec spec;
  auto models = phrase_models(false);
  // Tracks are added in the order of phrase_models, so a track's index is also its model's index.
  // The settings command below relies on this when it calls phrase_params(track). The tracks get
  // no sequence, so their notes come from the commands alone.
  for (auto& model : models) {
    TrackSpec track;
    track.instrument.instrument = InstrumentSpec{std::move(model), 8};
    spec.tracks.push_back(std::move(track));
  }
  auto engine = build_engine(std::move(spec), {}, 48000.0f);
  if (!engine) {
    ADD_FAILURE() << engine.error().message;
    return {};
  }
  digest::Sha256 hash;
  std::vector<float> left(kBlock), right(kBlock);
  for (std::size_t block = 0; block < kBlocks; ++block) {
    std::vector<TimedCommand> commands;
    for (std::uint8_t track = 0; track < 4; ++track) {
      const auto note = [&](NoteCommand command, std::uint32_t offset) {
        // All events of one block share one offset, so the list stays in time order although it is
        // filled track by track. An offset of 100 in block 40 means frame 10240 + 100 = 10340.
        commands.push_back({engine_command::Note{track, command}, offset});
      };
      if (block == 0) {
        for (std::uint8_t key : {60, 64, 67}) note({NoteCommand::NoteOn{key, 0.0f, 0.8f}}, 10);
      }
      if (block == 40) note({NoteCommand::NoteOff{64}}, 100);
      if (block == 60) note({NoteCommand::SustainPedal{true}}, 0);
      if (block == 70) note({NoteCommand::NoteOff{60}}, 5);
      // The settings arrive 64 frames into the block, so the frames before that point still sound
      // with the old ones.
      if (block == 90)
        commands.push_back({engine_command::Params{track, phrase_params(track)}, 64});
      if (block == 130) note({NoteCommand::SustainPedal{false}}, 200);
      if (block == 150) note({NoteCommand::NoteOff{67}}, 0);
    }
    const BlockResult result = render_block(*engine, left, right, commands);
    EXPECT_TRUE(result.has_value() && result->status == BlockOutcome::Status::Completed);
    hash_block(hash, left, right);
  }
  return digest::to_hex(hash.finish());
}

TEST(ModelGoldenRender, EachModelRendersTheSameBytesEveryRun) {
  // Each model is built anew for both renders, so nothing can carry over from the first to the
  // second.
  for (std::size_t model = 0; model < 4; ++model) {
    const std::string first = render_model(model);
    EXPECT_EQ(first, render_model(model)) << model;
    EXPECT_EQ(first, kModelDigests[model]) << model;
  }
}

TEST(ModelGoldenRender, ModelTracksPlayCommandsThroughTheEngine) {
  const std::string first = render_engine();
  EXPECT_EQ(first, render_engine());
  EXPECT_EQ(first, kEngineDigest);
}

}  // namespace
}  // namespace veltrane::synth

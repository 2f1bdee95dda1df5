// The piano plays a fixed phrase with the damper pedal, modal and sampled (a
// small generated bank), straight from the factory and as engine tracks
// driven by commands: the float output is the same bytes on every run.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace veltrane::synth {
namespace {

// Recorded from this build: modal, sampled, both through the engine. The
// same on every system: the layers' samples are made with the correctly
// rounded functions rather than the C library's, whose last bits differ
// between systems.
constexpr std::array<const char*, 2> kPianoDigests = {
    "fde5ed1b7458945024742582b6ba62e407c647163e2a8902ff1e69a9489cb8d6",
    "b88d9a18a2801bf8f6e26579bbd5681c8a04349f71f4dfa9ca27506bf8daaef6"};
constexpr const char* kPianoEngineDigest =
    "644d77a4bb8925574cc17849111640bfefc6734efe3a85a525d98d427989f8c8";

// The digests hash the left and then the right buffer of every block, so they depend on this size
// as well as on the samples: another block size reorders the hashed bytes and moves the
// block-numbered events.
constexpr std::size_t kPianoBlock = 256;
// 188 blocks of 256 frames are 48128 frames. The last direct event falls at block 150, frame
// 38400, which leaves 38 blocks for the release to be heard.
constexpr std::size_t kPianoBlocks = 188;  // one second at 48 kHz

// Builds three roots with a soft and a loud layer each. The key spans are 42-53, 54-65 and 66-77,
// so the phrase's keys 48, 55, 64 and 67 reach all three roots, and keys 55 and 64 play off their
// root.
PianoSampleBank piano_phrase_bank() {
  std::vector<PianoLayer> layers;
  for (const std::uint8_t root : {48, 60, 72}) {
    for (const std::uint8_t soft : {0, 1}) {
      auto sample = std::make_shared<StereoSamplePcm>();
      sample->sample_rate = 44100;
      // Equal temperament around key 69: root 60 gives 440 * 2^(-9/12), about 261.6 Hz.
      const float f = 440.0f * static_cast<float>(math::exact::exp2((root - 69.0f) / 12.0));
      // 30000 frames at 44100 Hz last about 0.68 s, where the decay has only fallen to exp(-1.7),
      // about 0.18. The sample therefore ends while still sounding, and sooner than the phrase
      // does.
      for (int i = 0; i < 30000; ++i) {
        const float t = static_cast<float>(i) / 44100.0f;
        const float decay = static_cast<float>(math::exact::exp(-2.5 * t)) * (soft ? 0.5f : 1.0f);
        sample->left.push_back(decay * (0.5f * math::exact::sin(6.2831853f * f * t) +
                                        0.2f * math::exact::sin(6.2831853f * 2.01f * f * t)));
        // The right channel has its own level and phase and lacks the second partial, so swapping
        // or copying channels would change the digest.
        sample->right.push_back(decay * 0.45f * math::exact::sin(6.2831853f * f * t + 0.4f));
      }
      PianoLayer layer;
      layer.sample = std::move(sample);
      layer.root_key = root;
      layer.key_low = static_cast<std::uint8_t>(root - 6);
      layer.key_high = static_cast<std::uint8_t>(root + 5);
      // The two velocity ranges, 0-63 and 64-127, meet without a gap or an overlap, so one layer
      // fits each key and velocity.
      layer.velocity_low = soft ? 0 : 64;
      layer.velocity_high = soft ? 63 : 127;
      layer.tune_cents = soft ? 3.0f : 0.0f;
      layers.push_back(std::move(layer));
    }
  }
  auto bank = build_piano_sample_bank(std::move(layers));
  EXPECT_TRUE(bank.has_value());
  return std::move(*bank);
}

// The config is the same for both kinds of piano; the presence of the bank is what makes it the
// sampled one.
InstrumentSpec::Model piano_phrase_model(bool sampled) {
  PianoInstrumentSpec piano;
  piano.config = PianoConfig{0.62f, 0.52f, 0.68f, 0.72f, 650.0f, 0.0f, 0.9f};
  if (sampled) piano.bank = piano_phrase_bank();
  return piano;
}

// All seven values differ from those in piano_phrase_model, so the change in mid-phrase touches
// every setting.
InstrumentParams piano_phrase_params() {
  return PianoConfig{0.4f, 0.8f, 0.5f, 0.9f, 300.0f, 7.0f, 0.7f};
}

// Peak carries over from block to block and follows the left channel only, while the hash takes
// both channels.
void piano_hash_block(digest::Sha256& hash, const std::vector<float>& left,
                      const std::vector<float>& right, float& peak) {
  for (const float sample : left) peak = std::max(peak, std::abs(sample));
  hash.update(std::span(reinterpret_cast<const std::uint8_t*>(left.data()), left.size() * 4));
  hash.update(std::span(reinterpret_cast<const std::uint8_t*>(right.data()), right.size() * 4));
}

// Drives the instrument directly, so events take effect only between blocks. Block 20, for
// example, starts at frame 5120, about 107 ms in.
std::string render_piano(bool sampled) {
  auto source = construct_instrument(InstrumentSpec{piano_phrase_model(sampled), 8}, 48000.0);
  digest::Sha256 hash;
  float peak = 0.0f;
  std::vector<float> left(kPianoBlock), right(kPianoBlock);
  for (std::size_t block = 0; block < kPianoBlocks; ++block) {
    if (block == 0) {
      for (std::uint8_t key : {48, 55, 64}) source->note_on(key, 0.0f, 0.8f);
    }
    if (block == 20) source->set_sustain_pedal(true);
    // Key 48 goes up while the pedal is down and the other keys stay held. When the pedal lifts at
    // block 120, key 48 is thus the one note without a finger on it; the rest wait for
    // all_notes_off.
    if (block == 30) source->note_off(48);
    if (block == 40) source->note_on(67, -12.0f, 0.35f);
    // Key 64 is struck again without a note-off in between, which covers a repeat on a sounding
    // key.
    if (block == 60) source->note_on(64, 0.0f, 0.9f);
    if (block == 90) source->apply_settings(piano_phrase_params());
    if (block == 120) source->set_sustain_pedal(false);
    if (block == 150) source->all_notes_off();
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    source->render(left, right);
    piano_hash_block(hash, left, right, peak);
  }
  // Two silent renders would also match each other, so the peak has to show that there was
  // something to compare.
  EXPECT_GT(peak, 0.05f) << "the phrase sounds";
  return digest::to_hex(hash.finish());
}

// Both pianos share one stereo output and so one digest. The phrase is shorter than the direct
// one: it has no key 67 and no all_notes_off, but its commands land inside blocks.
std::string render_piano_engine() {
  EngineSpec spec;
  for (const bool sampled : {false, true}) {
    TrackSpec track;
    track.instrument.instrument = InstrumentSpec{piano_phrase_model(sampled), 8};
    spec.tracks.push_back(std::move(track));
  }
  auto engine = build_engine(std::move(spec), {}, 48000.0f);
  if (!engine) {
    ADD_FAILURE() << engine.error().message;
    return {};
  }
  digest::Sha256 hash;
  float peak = 0.0f;
  std::vector<float> left(kPianoBlock), right(kPianoBlock);
  for (std::size_t block = 0; block < kPianoBlocks; ++block) {
    std::vector<TimedCommand> commands;
    // render_block rejects descending offsets. The list stays in order because one block holds one
    // kind of event at one offset for both tracks: block 0 gives six notes, all at 10. Two events
    // at different offsets in one block would need sorting, since track 1 is appended after track
    // 0.
    for (std::uint8_t track = 0; track < 2; ++track) {
      const auto note = [&](NoteCommand command, std::uint32_t offset) {
        commands.push_back({engine_command::Note{track, command}, offset});
      };
      if (block == 0) {
        for (std::uint8_t key : {48, 55, 64}) note({NoteCommand::NoteOn{key, 0.0f, 0.8f}}, 10);
      }
      if (block == 20) note({NoteCommand::SustainPedal{true}}, 30);
      if (block == 30) note({NoteCommand::NoteOff{48}}, 100);
      if (block == 60) note({NoteCommand::NoteOn{64, 0.0f, 0.9f}}, 7);
      if (block == 90)
        commands.push_back({engine_command::Params{track, piano_phrase_params()}, 64});
      if (block == 120) note({NoteCommand::SustainPedal{false}}, 200);
    }
    // The buffers need no clearing here, because render_block overwrites the frames it completes.
    const BlockResult result = render_block(*engine, left, right, commands);
    EXPECT_TRUE(result.has_value() && result->status == BlockOutcome::Status::Completed);
    piano_hash_block(hash, left, right, peak);
  }
  EXPECT_GT(peak, 0.05f) << "the phrase sounds";
  return digest::to_hex(hash.finish());
}

TEST(PianoGoldenRender, ModalAndSampledRenderTheSameBytesEveryRun) {
  for (const bool sampled : {false, true}) {
    const std::string first = render_piano(sampled);
    // A mismatch here means that rendering varies between runs; a mismatch only with the recorded
    // digest means that the sound has changed. The flag doubles as the index, 0 for modal and 1
    // for sampled.
    EXPECT_EQ(first, render_piano(sampled)) << sampled;
    EXPECT_EQ(first, kPianoDigests[sampled]) << sampled;
  }
}

TEST(PianoGoldenRender, PianoTracksPlayCommandsThroughTheEngine) {
  const std::string first = render_piano_engine();
  EXPECT_EQ(first, render_piano_engine());
  EXPECT_EQ(first, kPianoEngineDigest);
}

}  // namespace
}  // namespace veltrane::synth

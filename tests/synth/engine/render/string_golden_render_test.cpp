// The plucked-string models play a fixed phrase (notes, a re-pluck, a new
// note on a ringing string, note-offs, the pedal and a settings change)
// straight from the factory and as engine tracks driven by commands: the
// float output is the same bytes on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"

namespace veltrane::synth {
namespace {

// Recorded from this build.
constexpr std::array<const char*, 3> kStringDigests = {
    "b81293232d8bc554d459d841f2490ad3d0db598513a22d26a0a09ef52e25e2ea",
    "c7db57311fe8af8856135dc037394938cc9100a4543f13bfcce7243793b443d8",
    "865cbb81b6bf5143913ba014c9e1b21444270040c675a9094d3c35dfb6b61e74"};
// One digest over the mix of all three tracks, so a mismatch here doesn't say which model moved;
// the digests per model above do.
constexpr const char* kStringEngineDigest =
    "f160ca8e761d0315bd41415a20846ce6aae77b31fa7839e5d4e518efa07e6f82";

constexpr std::size_t kStringBlock = 256;
// 188 blocks of 256 are 48128 frames. The last step of the phrase falls in block 150, which leaves
// 37 further blocks of tail in the digest.
constexpr std::size_t kStringBlocks = 188;  // one second at 48 kHz

// The values are positional, so their order has to follow the fields of GuitarConfig. Any edit to
// either set of values changes the recorded digests.
GuitarConfig phrase_guitar(bool changed) {
  return GuitarConfig{changed ? 1.5f : 3.0f,
                      0.3f,
                      changed ? 0.5f : 0.8f,
                      0.2f,
                      1.0f,
                      150.0f,
                      0.7f,
                      changed ? 1.2f : 1.0f,
                      changed ? -0.4f : 0.2f,
                      0.8f,
                      0};
}

// Pluck, guitar and guitar string, before and after the settings change.
std::array<InstrumentSpec::Model, 3> string_phrase_models(bool changed) {
  const PluckConfig pluck{changed ? 0.8f : 2.0f, changed ? 0.6f : 0.3f, 0.8f,
                          changed ? 0.35f : 0.2f, 1.0f};
  // Wraps the same guitar settings as the guitar model, so a change to phrase_guitar moves two of
  // the three model digests as well as the engine's.
  const GuitarStringConfig string{phrase_guitar(changed), 40,
                                  static_cast<std::uint8_t>(changed ? 2 : 0), 5};
  // This order is the model index used everywhere below: it picks the entry of kStringDigests, the
  // case in string_phrase_params and the engine track.
  return {InstrumentSpec::Model{pluck}, InstrumentSpec::Model{phrase_guitar(changed)},
          InstrumentSpec::Model{string}};
}

// Settings for the phrase's change, taken from the changed set. The alternative must match the
// model at that index, or std::get throws.
InstrumentParams string_phrase_params(std::size_t model) {
  auto changed = string_phrase_models(true);
  switch (model) {
    case 0:
      return std::get<PluckConfig>(changed[0]);
    case 1:
      return std::get<GuitarConfig>(changed[1]);
    default:
      return std::get<GuitarStringConfig>(changed[2]);
  }
}

// What happens in a block of the phrase, as source operations.
struct PhraseStep {
  std::size_t block;
  enum { On, Off, Pedal, Settings } what;
  // Read for On and Off only; the other steps leave it 0.
  std::uint8_t key;
  // Read for Pedal only: true presses the pedal, false lifts it.
  bool down;
};

// Steps of one block run in table order. Key 52 is plucked again in block 20 while still held and
// rings until block 150, so the settings change in block 90 meets a sounding string. Key 57 is
// released in block 70 with the pedal down, which lifts only in block 130.
constexpr PhraseStep kPhrase[] = {
    {0, PhraseStep::On, 52, false},     {0, PhraseStep::On, 59, false},
    {20, PhraseStep::On, 52, false},    {30, PhraseStep::On, 55, false},
    {40, PhraseStep::Off, 59, false},   {50, PhraseStep::Off, 55, false},
    {60, PhraseStep::Pedal, 0, true},   {65, PhraseStep::On, 57, false},
    {70, PhraseStep::Off, 57, false},   {90, PhraseStep::Settings, 0, false},
    {130, PhraseStep::Pedal, 0, false}, {140, PhraseStep::On, 64, false},
    {150, PhraseStep::Off, 64, false},  {150, PhraseStep::Off, 52, false},
};

// Feeds the whole left block and then the whole right block, as raw float bytes. Both renders
// share this order, and changing it would change every digest.
void hash_string_block(digest::Sha256& hash, const std::vector<float>& left,
                       const std::vector<float>& right) {
  hash.update(std::span(reinterpret_cast<const std::uint8_t*>(left.data()), left.size() * 4));
  hash.update(std::span(reinterpret_cast<const std::uint8_t*>(right.data()), right.size() * 4));
}

// Plays the phrase on a bare instrument with no engine around it. Steps are applied before their
// block renders, so each takes effect on a block boundary: the pluck in block 20 comes at frame
// 5120.
std::string render_string_model(std::size_t model) {
  auto models = string_phrase_models(false);
  auto source = construct_instrument(InstrumentSpec{std::move(models[model]), 8}, 48000.0);
  digest::Sha256 hash;
  std::vector<float> left(kStringBlock), right(kStringBlock);
  float loudest = 0.0f;
  for (std::size_t block = 0; block < kStringBlocks; ++block) {
    for (const PhraseStep& step : kPhrase) {
      if (step.block != block) continue;
      switch (step.what) {
        case PhraseStep::On:
          source->note_on(step.key, 0.0f, 0.8f);
          break;
        case PhraseStep::Off:
          source->note_off(step.key);
          break;
        case PhraseStep::Pedal:
          source->set_sustain_pedal(step.down);
          break;
        case PhraseStep::Settings:
          source->apply_settings(string_phrase_params(model));
          break;
      }
    }
    // Cleared for each block, so nothing of the previous block can reach the hash, whether render
    // adds to the buffers or overwrites them.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    source->render(left, right);
    for (const float sample : left) loudest = std::max(loudest, std::abs(sample));
    hash_string_block(hash, left, right);
  }
  // Silence would hash the same on every run too, so a level is checked besides the digest.
  EXPECT_GT(loudest, 0.01f) << model;
  return digest::to_hex(hash.finish());
}

// Plays the phrase on three tracks at once, one per model. A failed build gives an empty string,
// which can't match the recorded digest.
std::string render_string_engine() {
  EngineSpec spec;
  auto models = string_phrase_models(false);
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
  std::vector<float> left(kStringBlock), right(kStringBlock);
  for (std::size_t block = 0; block < kStringBlocks; ++block) {
    // The list is filled track by track, not by frame. It still comes out in frame order because
    // no block of the phrase mixes kinds of step: block 150 gives offset 100 six times. A pluck
    // and a release in one block would give 10, 100, 10, 100 and so on.
    std::vector<TimedCommand> commands;
    for (std::uint8_t track = 0; track < 3; ++track) {
      for (const PhraseStep& step : kPhrase) {
        if (step.block != block) continue;
        const auto note = [&](NoteCommand command, std::uint32_t offset) {
          commands.push_back({engine_command::Note{track, command}, offset});
        };
        switch (step.what) {
          case PhraseStep::On:
            // Each kind of step has its own offset, and most fall inside the block, so the engine
            // has to split it. The pluck in block 20 comes at frame 20 * 256 + 10 = 5130.
            note({NoteCommand::NoteOn{step.key, 0.0f, 0.8f}}, 10);
            break;
          case PhraseStep::Off:
            note({NoteCommand::NoteOff{step.key}}, 100);
            break;
          case PhraseStep::Pedal:
            note({NoteCommand::SustainPedal{step.down}}, 0);
            break;
          case PhraseStep::Settings:
            commands.push_back({engine_command::Params{track, string_phrase_params(track)}, 64});
            break;
        }
      }
    }
    const BlockResult result = render_block(*engine, left, right, commands);
    EXPECT_TRUE(result.has_value() && result->status == BlockOutcome::Status::Completed);
    hash_string_block(hash, left, right);
  }
  return digest::to_hex(hash.finish());
}

// Two fresh renders separate two failures: if they differ from each other, the model isn't
// repeatable; if only the recorded digest differs, its output has changed.
TEST(StringGoldenRender, EachStringModelRendersTheSameBytesEveryRun) {
  for (std::size_t model = 0; model < 3; ++model) {
    const std::string first = render_string_model(model);
    EXPECT_EQ(first, render_string_model(model)) << model;
    EXPECT_EQ(first, kStringDigests[model]) << model;
  }
}

TEST(StringGoldenRender, StringTracksPlayCommandsThroughTheEngine) {
  const std::string first = render_string_engine();
  EXPECT_EQ(first, render_string_engine());
  EXPECT_EQ(first, kStringEngineDigest);
}

}  // namespace
}  // namespace veltrane::synth

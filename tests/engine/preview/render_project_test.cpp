/*
 * Checks how a sealed sound becomes a preview: the fixed phrase is scheduled at a sample rate,
 * played through the sound's patch and effects, and returned both as PCM and as a recorded
 * project. The frame positions are checked in the recorded take as well as in the command list
 * itself. Other tests require repeated renders to be identical, the sound's effects to be heard,
 * and the WAV file to have the size of the rendered samples. Most work at 44100 Hz; 48000 and 8001
 * Hz test the scheduling, and 8000 Hz the file.
 */
#include "engine/preview/render_project.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/digest/sha256.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::engine {
namespace {

// The default effects pass the signal through, so a test that gives none gets the dry sound.
// Errors are thrown because the function returns a value and cannot use fatal assertions.
sound::SealedSoundDocument warm_poly_sound(
    fx::EffectDocument effects = fx::effect_document_passthrough()) {
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  auto sealed = sound::seal_sound_document(std::move(*program), std::move(effects));
  if (!sealed) throw std::runtime_error(sound::fmt_authoring_error(sealed.error()));
  return std::move(*sealed);
}

// Hashes the raw bytes of the floats, four per sample, so a change in the last bit of one sample
// changes the digest.
std::string pcm_digest(const pcm::PcmBuffer& buffer) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.samples.data());
  return digest::to_hex(digest::sha256(std::span(bytes, buffer.samples.size() * sizeof(float))));
}

// What the note command of a take entry is: the note id it starts or ends
// (negative for an end), or 0 for all sound off.
std::int64_t note_event_of(const synth::EngineCommand& command) {
  // A command that is not a note makes std::get throw, which fails the test instead of being
  // skipped.
  const auto& note = std::get<synth::engine_command::Note>(command);
  EXPECT_EQ(note.track, 0);
  // This must be tested first: the std::get below would throw for all sound off, which carries no
  // identified note event.
  if (std::holds_alternative<synth::NoteCommand::AllSoundOff>(note.command.command)) return 0;
  const auto& event = std::get<synth::IdentifiedNoteEvent>(note.command.command).event;
  if (const auto* on = std::get_if<synth::IdentifiedNoteEvent::On>(&event)) {
    EXPECT_FLOAT_EQ(on->start.velocity, 0.8f);
    return static_cast<std::int64_t>(on->start.id);
  }
  // The sign can tell an end from a start because the phrase's ids begin at 1, which also leaves 0
  // free for all sound off.
  return -static_cast<std::int64_t>(std::get<synth::IdentifiedNoteEvent::Off>(event).id);
}

TEST(PreviewRenderTest, PhraseFallsOnItsFramesAndRendersFourSeconds) {
  const sound::SealedSoundDocument sound = warm_poly_sound();
  auto render = compile_document_to_render_project(sound, 44100);
  ASSERT_TRUE(render) << fmt_preview_render_error(render.error());

  ASSERT_TRUE(std::holds_alternative<pcm::Stereo>(render->pcm.layout));
  EXPECT_EQ(render->pcm.sample_rate, 44100u);
  EXPECT_EQ(render->pcm.arrangement, pcm::SampleArrangement::Interleaved);
  ASSERT_EQ(render->pcm.samples.size(), 176400u * 2);

  // The take recorded every command of the phrase where it was due; the
  // chord's notes keep their order at frame 0.
  const synth::PerformanceProject& project = render->project;
  ASSERT_TRUE(project.take);
  EXPECT_FALSE(project.timeline);
  EXPECT_EQ(project.cold_scene->sample_rate, 44100u);
  std::vector<std::pair<std::uint64_t, std::int64_t>> recorded;
  for (const synth::RecordedCommand& entry : project.take->commands()) {
    recorded.emplace_back(entry.frame, note_event_of(entry.command));
  }
  // The frames are times multiplied by 44100: the chord ends at 0.9 s (39690), the next note runs
  // from 1.1 s (48510) to 1.45 s (63945), and all sound off comes at 3 s (132300). One more second
  // follows before the render ends at 176400.
  const std::vector<std::pair<std::uint64_t, std::int64_t>> expected{
      {0, 1},      {0, 2},     {0, 3},      {39690, -1}, {39690, -2},  {39690, -3}, {48510, 4},
      {63945, -4}, {68355, 5}, {83790, -5}, {88200, 6},  {114660, -6}, {132300, 0}};
  EXPECT_EQ(recorded, expected);

  // The phrase sounds while it plays.
  float loudest = 0.0f;
  // Covers the first 39690 frames, both channels, which is the time the opening chord is held.
  for (std::size_t i = 0; i < 39690 * 2; ++i) {
    loudest = std::max(loudest, std::abs(render->pcm.samples[i]));
  }
  EXPECT_GT(loudest, 0.01f);
}

TEST(PreviewRenderTest, TwoRendersGiveTheSameBytes) {
  const sound::SealedSoundDocument sound = warm_poly_sound();
  auto first = compile_document_to_render_project(sound, 44100);
  auto second = compile_document_to_render_project(sound, 44100);
  ASSERT_TRUE(first && second);
  // The samples and the encoded projects are compared separately, as equal audio alone would not
  // show that the recorded takes agree.
  EXPECT_EQ(first->pcm.samples, second->pcm.samples);
  auto first_bytes = synth::encode_performance_project(first->project);
  auto second_bytes = synth::encode_performance_project(second->project);
  ASSERT_TRUE(first_bytes && second_bytes);
  EXPECT_EQ(*first_bytes, *second_bytes);
  // Made by this build; a change means the preview of every sound changed.
  EXPECT_EQ(pcm_digest(first->pcm),
            "5d5239a8f04a8143d5aaff22227a7faf5bd489f9a80c1b57bfb289e40064b54e");
}

float loudest_of(const pcm::PcmBuffer& buffer) {
  float loudest = 0.0f;
  for (float sample : buffer.samples) loudest = std::max(loudest, std::abs(sample));
  return loudest;
}

TEST(PreviewRenderTest, TheSoundsEffectsArePlayed) {
  auto quieter = fx::read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
      R"({"id":1,"kind":"gain","parameters":{},"inputs":[{"source":0,"gain":0.25}]}],"output":1})");
  ASSERT_TRUE(quieter);
  const sound::SealedSoundDocument quiet = warm_poly_sound(std::move(*quieter));
  // Makes sure the effects survived sealing; otherwise the loudness comparison would set two dry
  // renders against each other.
  ASSERT_TRUE(quiet.has_effects());
  auto dry = compile_document_to_render_project(warm_poly_sound(), 44100);
  auto wet = compile_document_to_render_project(quiet, 44100);
  ASSERT_TRUE(dry && wet);
  EXPECT_FALSE(wet->project.cold_scene->engine_settings.effects.buses.empty());
  EXPECT_TRUE(dry->project.cold_scene->engine_settings.effects.buses.empty());
  // The connection into the gain node scales by 0.25, and the bound asks only for less than half
  // the dry peak, which leaves room. The check after it rules out an effect chain that merely
  // silences the sound.
  EXPECT_LT(loudest_of(wet->pcm), loudest_of(dry->pcm) * 0.5f);
  EXPECT_GT(loudest_of(wet->pcm), 0.0f);
}

TEST(PreviewRenderTest, PhraseCommandsAtOtherRates) {
  const auto commands = preview_phrase_commands(48000);
  ASSERT_EQ(commands.size(), 13u);
  std::vector<std::uint64_t> frames;
  for (const auto& command : commands) frames.push_back(command.frame);
  // The same times as at 44100 Hz on another grid: 0.9 s is 43200 frames, 1.1 s is 52800 and 3 s
  // is 144000.
  EXPECT_EQ(frames, (std::vector<std::uint64_t>{0, 0, 0, 43200, 43200, 43200, 52800, 69600, 74400,
                                                91200, 96000, 124800, 144000}));
  // The rounding is downward: 1100 ms at 8001 Hz is 8801.1 frames.
  EXPECT_EQ(preview_phrase_commands(8001)[6].frame, 8801u);
}

TEST(PreviewRenderTest, SceneSoundIsOneModularTrackAtDefaults) {
  const sound::SealedSoundDocument sound = warm_poly_sound();
  const synth::SceneTimeline timeline = build_scene_sound_for_patch(sound.patch());
  ASSERT_EQ(timeline.sources.size(), 1u);
  const synth::SceneSource& source = timeline.sources[0];
  ASSERT_TRUE(std::holds_alternative<synth::ModularSceneSource>(source.settings));
  // Compares addresses, not contents: the scene must share the sealed sound's compiled program
  // instead of holding a copy.
  EXPECT_EQ(std::get<synth::ModularSceneSource>(source.settings).program.get(),
            sound.patch().get());
  EXPECT_EQ(source.voice_count, 0u);
  EXPECT_EQ(source.gain, 1.0f);
  EXPECT_FALSE(source.notes);
  EXPECT_EQ(timeline.master_gain, 1.0f);
  EXPECT_FALSE(timeline.loop);
}

TEST(PreviewRenderTest, PreviewWavFileIsTheRenderedPcm) {
  const sound::SealedSoundDocument sound = warm_poly_sound();
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("vt-preview-" + std::to_string(static_cast<unsigned>(::getpid())));
  std::filesystem::create_directories(folder);
  const auto path = folder / "preview.wav";
  ASSERT_TRUE(write_preview_wav_file(sound, 8000, path));
  auto rendered = compile_document_to_render_project(sound, 8000);
  ASSERT_TRUE(rendered);
  // 32-bit float stereo: the data chunk holds every sample of the render.
  const auto size = std::filesystem::file_size(path);
  EXPECT_GE(size, rendered->pcm.samples.size() * sizeof(float));
  // The 128 bytes leave room for the headers. Together with the lower bound this pins the sample
  // width: 16-bit samples would come to about half the size.
  EXPECT_LE(size, rendered->pcm.samples.size() * sizeof(float) + 128);
  // A target that cannot take a file is refused with a text and nothing is written.
  auto refused = write_preview_wav_file(sound, 8000, folder / "missing" / "preview.wav");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  // The parent folder must still be absent, so the failed write may not create it on the way.
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace veltrane::engine

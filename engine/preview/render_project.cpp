/*
 * Turns a sealed sound into a four-second stereo preview and the performance project that goes
 * with it. A fixed phrase becomes a sorted command list, the document's patch and effects become a
 * scene and then an engine, and the render loop pulls the commands through that engine block by
 * block while a recorder notes them. The recorded take and the same scene are then assembled into
 * the project. The order is strict: all commands are queued before the first block, and the
 * recorder is drained only after the last. Each step returns at its first error, wrapped in one
 * variant that is turned into text for the WAV writer.
 */
#include "engine/preview/render_project.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/sound/edit/effect_edit.hpp"
#include "core/synth/engine/internal/scheduled_render.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "core/synth/engine/schedule/command_scheduler.hpp"
#include "core/synth/project/offline/offline_workers.hpp"
#include "engine/files/wav_file.hpp"
#include "engine/session/control_graph.hpp"

namespace veltrane::engine {
namespace {

struct PhraseNote {
  std::uint64_t start_ms;
  std::uint8_t pitch;
  std::uint64_t duration_ms;
};

// A C major chord, then three single notes climbing to the octave.
constexpr std::array<PhraseNote, 6> kPhrase{{
    {0, 60, 900},
    {0, 64, 900},
    {0, 67, 900},
    {1100, 60, 350},
    {1550, 67, 350},
    {2000, 72, 600},
}};
constexpr float kPhraseVelocity = 0.8f;
// The last note ends at 2000 + 600 = 2600 ms, so the silence falls 400 ms after it and cuts no
// held note.
constexpr std::uint64_t kPhraseSilenceSeconds = 3;
// The whole phrase is submitted before rendering starts, so this must hold at least its 13
// commands; a longer phrase needs 2 per note plus 1.
constexpr std::uint64_t kPreviewChannelCapacity = 32;
// Nothing drains the recorder during the render, so it too must have room for the whole phrase.
constexpr std::uint64_t kPreviewRecorderCapacity = 32;
constexpr std::size_t kPreviewBlockFrames = 511;

// Multiplies before dividing, since ms / 1000 would drop the fraction of a second. The result
// rounds down: 1550 ms at 22050 Hz is 34177.5, giving frame 34177.
std::uint64_t frame_at_ms(std::uint64_t ms, std::uint32_t rate) noexcept {
  return ms * rate / 1000;
}

synth::EngineCommand note_on_track_zero(synth::NoteCommand command) {
  return synth::engine_command::Note{0, std::move(command)};
}

synth::EngineCommand identified(synth::IdentifiedNoteEvent event) {
  synth::NoteCommand command;
  command.command = std::move(event);
  return note_on_track_zero(std::move(command));
}

// The error's type selects the variant alternative, so callers pass a component's error on
// unchanged.
template <class E>
tl::unexpected<PreviewRenderError> preview_failure(E error) {
  return tl::unexpected(PreviewRenderError{std::move(error)});
}

// Joins the lambdas into one overload set for std::visit. An alternative added to the error
// variant without a matching lambda fails to compile.
template <class... F>
struct PreviewErrorText : F... {
  using F::operator()...;
};
template <class... F>
PreviewErrorText(F...) -> PreviewErrorText<F...>;

}  // namespace

std::string fmt_preview_render_error(const PreviewRenderError& error) {
  return std::visit(
      PreviewErrorText{
          [](const synth::SceneError& e) { return synth::scene_error_message(e); },
          [](const synth::OfflineError& e) { return synth::fmt_offline_error(e); },
          [](const synth::ScheduledCommandError& e) {
            return std::string(synth::fmt_scheduled_command_error(e));
          },
          [](const synth::RecordingError& e) { return std::string(synth::fmt_recording_error(e)); },
          [](const synth::PerformanceProjectError& e) {
            return synth::fmt_performance_project_error(e);
          },
          [](const PreviewRenderError::NonFinite&) { return std::string(kPreviewNonFiniteText); },
      },
      error.kind);
}

synth::SceneTimeline build_scene_sound_for_patch(const synth::SharedProgram& patch) {
  // The empty routing asks for no MIDI input, so a refusal here counts as an internal error and
  // not as one the caller can handle.
  auto sound = build_scene_sound_for_routing(patch, MidiRouting{});
  base::ensure(sound.has_value(), "a sound without MIDI input has its scene sound");
  return std::move(sound->timeline);
}

std::vector<synth::ScheduledCommand> preview_phrase_commands(std::uint32_t rate) {
  std::vector<synth::ScheduledCommand> commands;
  commands.reserve(kPhrase.size() * 2 + 1);
  synth::NoteId id = 0;
  for (const PhraseNote& note : kPhrase) {
    // Ids run from 1 and are unique per note, which keeps repeated pitches apart: pitch 60 sounds
    // as note 1 and again as note 4.
    ++id;
    synth::NoteStart start;
    start.id = id;
    start.pitch = note.pitch;
    start.detune_cents = 0.0f;
    start.velocity = kPhraseVelocity;
    commands.push_back(
        {identified(synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::On{start}}),
         frame_at_ms(note.start_ms, rate)});
    // Start and duration are added before conversion so that only one rounding occurs. At 22050
    // Hz, 1550 + 350 ms gives frame 41895; converting each part first would give 34177 + 7717 =
    // 41894.
    commands.push_back({identified(synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::Off{id}}),
                        frame_at_ms(note.start_ms + note.duration_ms, rate)});
  }
  synth::NoteCommand silence;
  silence.command = synth::NoteCommand::AllSoundOff{};
  commands.push_back({note_on_track_zero(std::move(silence)), kPhraseSilenceSeconds * rate});
  // The list was built note by note, so the chord's ends precede later starts. Sorting yields
  // starts 1, 2, 3 at frame 0, then ends 1, 2, 3 at 900 ms; stability keeps that order among equal
  // frames.
  std::stable_sort(commands.begin(), commands.end(),
                   [](const synth::ScheduledCommand& a, const synth::ScheduledCommand& b) {
                     return a.frame < b.frame;
                   });
  return commands;
}

tl::expected<RenderProject, PreviewRenderError> compile_document_to_render_project(
    const sound::SealedSoundDocument& document, std::uint32_t rate) {
  synth::SceneEngineSettings settings;
  settings.effects = sound::effects_setup_from_sound(document);
  const synth::SceneTimeline sound = build_scene_sound_for_patch(document.patch());

  auto scene = synth::encode_scene_document(rate, sound, settings);
  if (!scene) return preview_failure(std::move(scene.error()));
  // Shared because the scene is used twice: to build the engine here and as the scene of the
  // finished project.
  auto shared_scene = std::make_shared<const synth::ColdScene>(std::move(*scene));
  auto engine = synth::instantiate_scene_engine(*shared_scene);
  if (!engine) return preview_failure(std::move(engine.error()));
  // The preview has no worker pool of its own to share: its voices render
  // on this thread (a one-thread provision renders serially, the same bits
  // as any pool).
  synth::enable_offline_worker_pools(*engine->offline_workers);
  if (auto prepared = synth::engine_prepare_voice_workers(*engine, 1); !prepared) {
    return preview_failure(std::move(prepared.error()));
  }

  synth::ScheduleChannel channel = synth::schedule_channel_new(kPreviewChannelCapacity);
  for (const synth::ScheduledCommand& command : preview_phrase_commands(rate)) {
    if (auto submitted = channel.producer.submit(command); !submitted) {
      return preview_failure(submitted.error().error);
    }
  }

  auto made = synth::command_recorder_new(rate, 0, kPreviewRecorderCapacity);
  if (!made) return preview_failure(made.error());
  std::optional<synth::RecorderWriter> writer(std::move(made->first));
  synth::CommandRecorder recorder = std::move(made->second);

  // Widened first so the product cannot overflow 32 bits at high rates.
  const std::uint64_t total_frames = std::uint64_t{kPreviewSeconds} * rate;
  pcm::PcmBuffer pcm;
  pcm.layout = pcm::Stereo{};
  pcm.sample_rate = rate;
  pcm.arrangement = pcm::SampleArrangement::Interleaved;
  pcm.samples.reserve(static_cast<std::size_t>(total_frames * 2));
  std::array<float, kPreviewBlockFrames> left{};
  std::array<float, kPreviewBlockFrames> right{};
  synth::ScheduledRenderOptions options;
  options.recorder = &*writer;
  std::uint64_t rendered = 0;
  while (rendered < total_frames) {
    // The last block is cut to what remains. At 48000 Hz, 192000 frames make 375 full blocks of
    // 511 and a final one of 375.
    const auto frames = static_cast<std::size_t>(
        std::min<std::uint64_t>(total_frames - rendered, kPreviewBlockFrames));
    auto block =
        synth::render_engine_scheduled(channel.scheduler, *engine, std::span(left.data(), frames),
                                       std::span(right.data(), frames), options);
    if (!block) return preview_failure(block.error());
    for (std::size_t i = 0; i < frames; ++i) {
      pcm.samples.push_back(left[i]);
      pcm.samples.push_back(right[i]);
    }
    rendered += frames;
  }

  // Releasing the writer closes the render side; the take is what it
  // recorded.
  writer.reset();
  std::vector<synth::RecordedCommand> drained(kPreviewRecorderCapacity);
  // Shrinks the buffer to the number of commands actually drained, so no default-constructed
  // entries reach the take.
  drained.resize(recorder.drain(drained));
  auto take = recorder.snapshot(std::move(drained));
  if (!take) return preview_failure(take.error());

  // One NaN or infinity rejects the whole preview, before a project is assembled.
  if (!std::all_of(pcm.samples.begin(), pcm.samples.end(),
                   [](float sample) { return std::isfinite(sample); })) {
    return preview_failure(PreviewRenderError::NonFinite{});
  }

  auto project =
      synth::assemble_validated_performance_project(shared_scene, std::move(*take), std::nullopt);
  if (!project) return preview_failure(std::move(project.error()));
  return RenderProject{std::move(*project), std::move(pcm)};
}

tl::expected<void, std::string> write_preview_wav_file(const sound::SealedSoundDocument& document,
                                                       std::uint32_t rate,
                                                       const std::filesystem::path& path) {
  // Rendering completes before the path is used, so a failed render leaves an existing file there
  // as it was.
  auto rendered = compile_document_to_render_project(document, rate);
  if (!rendered) return tl::unexpected(fmt_preview_render_error(rendered.error()));
  auto written = write_wav_file_atomically(path, rendered->pcm);
  if (!written) return tl::unexpected(fmt_wav_file_error(written.error()));
  return {};
}

}  // namespace veltrane::engine

// The preview render of a sound: a fixed six-note phrase played offline,
// deterministically, through an engine built for the sound alone. It yields
// the performance project of the phrase (scene, recorded take, no timeline)
// and the stereo PCM, which library previews and exports write and the
// acceptance fixtures digest. Runs on the caller's thread; no device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/pcm/pcm_buffer.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/engine/engine/offline_workers.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/scene/scene.hpp"

namespace veltrane::engine {

// The phrase lasts three seconds, then everything is silenced; the render
// runs one second more.
inline constexpr std::uint32_t kPreviewSeconds = 4;
inline constexpr std::string_view kPreviewNonFiniteText = "preview produced non-finite samples";

struct RenderProject {
  synth::PerformanceProject project;
  // Stereo, interleaved left then right, exactly kPreviewSeconds x rate
  // frames at the render's rate.
  pcm::PcmBuffer pcm;
};

// Each failure carries the failing component's own error.
struct PreviewRenderError {
  struct NonFinite {};
  std::variant<synth::SceneError, synth::OfflineError, synth::ScheduledCommandError,
               synth::RecordingError, synth::PerformanceProjectError, NonFinite>
      kind;
};

std::string fmt_preview_render_error(const PreviewRenderError& error);

// The default scene sound of a patch: one modular track playing it, with the
// default voice count, track gain and master settings, and no note list.
synth::SceneTimeline build_scene_sound_for_patch(const synth::SharedProgram& patch);

// The thirteen commands of the phrase on track 0 at `rate`, in frame order
// (equal frames in phrase order): each note's identified start and end,
// then one all-sound-off at three seconds.
std::vector<synth::ScheduledCommand> preview_phrase_commands(std::uint32_t rate);

// Builds a fresh engine for the document's patch and effects at `rate`,
// plays the phrase through it for kPreviewSeconds and records it. Two calls
// with the same document and rate give identical projects and PCM.
tl::expected<RenderProject, PreviewRenderError> compile_document_to_render_project(
    const sound::SealedSoundDocument& document, std::uint32_t rate);

// Renders the document's preview at `rate` and writes it as a 32-bit float
// WAV at `path` through a temporary file that then takes its place. The
// error is the text shown to the user.
tl::expected<void, std::string> write_preview_wav_file(const sound::SealedSoundDocument& document,
                                                       std::uint32_t rate,
                                                       const std::filesystem::path& path);

}  // namespace veltrane::engine

/*
 * Renders a recorded project offline, block by block, into a stereo float WAV file. The project is
 * first given its replay, then checked for admitted assets and for length, and only then handed to
 * the graph replay. The output is created after these steps, so their failures leave the path
 * alone. The loop alternates rendering and writing until the replay is finished, and the file is
 * committed last.
 */
#include "engine/files/project_wav_render.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "core/pcm/float_wav_writer.hpp"
#include "core/synth/project/replay/graph_replay.hpp"
#include "engine/files/performance_file.hpp"
#include "platform/fs/atomic_file.hpp"

namespace veltrane::engine {
namespace {

tl::unexpected<std::string> project_render_failure(std::string_view text) {
  return tl::unexpected(std::string(text));
}

tl::unexpected<std::string> project_render_failure(synth::RecordingError error) {
  return project_render_failure(synth::fmt_recording_error(error));
}

tl::unexpected<std::string> project_render_failure(const synth::PerformanceProjectError& error) {
  return tl::unexpected(synth::fmt_performance_project_error(error));
}

// The project as it renders: its own replacements, or the given replay's.
synth::ProjectResult<synth::PerformanceProject> project_with_replay(
    const synth::PerformanceProject& project, const ProjectWavRenderOptions& options) {
  // Both pointers are dereferenced below and by the render, so a project lacking either is refused
  // first.
  if (!project.cold_scene || !project.take) {
    return tl::unexpected(
        synth::PerformanceProjectError{synth::PerformanceProjectError::InvalidFile{}});
  }
  if (!options.replay) return project;
  // Only a replay from the options is validated here; the project's own timeline has already been
  // returned unchanged.
  if (auto valid = synth::validate_performance_project(*project.cold_scene, *project.take,
                                                       options.replay.get());
      !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  // Works on a copy, so the caller's project keeps its timeline.
  synth::PerformanceProject replayed = project;
  replayed.timeline = options.replay;
  return replayed;
}

}  // namespace

tl::expected<void, std::string> render_project_to_float_wav_file(
    const std::filesystem::path& path, const synth::PerformanceProject& project,
    const ProjectWavRenderOptions& options) {
  auto rendered_project = project_with_replay(project, options);
  if (!rendered_project) return project_render_failure(rendered_project.error());
  if (auto admitted = check_project_assets_admitted(*rendered_project, options.budget); !admitted) {
    return tl::unexpected(std::move(admitted.error()));
  }
  const synth::TakeMetadata& meta = rendered_project->take->metadata();
  if (meta.end_frame - meta.start_frame > pcm::kFloatWavMostFrames) {
    return project_render_failure(kPerformanceWavTooLongText);
  }
  // Copied out now because rendered_project is moved into the replay below, and meta refers into
  // its take.
  const std::uint32_t rate = meta.sample_rate;

  // Every block takes the commands up to and including its end frame, so
  // the slots count the commands of any 1025 consecutive frames.
  const std::uint64_t capacity = std::max<std::uint64_t>(
      1, synth::take_commands_per_block(*rendered_project->take, kProjectRenderBlockFrames));
  auto replay = synth::start_graph_replay(std::move(*rendered_project), capacity);
  if (!replay) return project_render_failure(replay.error());
  if (options.voice_workers) {
    auto provisioned = synth::provision_graph_replay_voice_workers(*replay, *options.voice_workers);
    if (!provisioned) return tl::unexpected(synth::fmt_offline_error(provisioned.error()));
  }

  // Declared before the writer that is opened on it, so it is also destroyed after it on each
  // early return.
  auto file = fs::AtomicFileWriter::create(path);
  if (!file) return tl::unexpected(std::move(file.error()));
  auto writer = pcm::open_float_wav_writer(*file, rate);
  if (!writer) return tl::unexpected(std::move(writer.error()));

  std::array<float, kProjectRenderBlockFrames> left{};
  std::array<float, kProjectRenderBlockFrames> right{};
  while (!synth::graph_replay_is_finished(*replay)) {
    // With 1024-frame blocks, 2500 remaining frames go out as 1024, 1024 and 452. If commands are
    // still due at the end frame, one more pass runs with n = 0.
    const auto n = static_cast<std::size_t>(
        std::min(kProjectRenderBlockFrames, synth::graph_replay_remaining_frames(*replay)));
    const auto block_left = std::span(left).first(n);
    const auto block_right = std::span(right).first(n);
    if (auto block = synth::render_graph_replay_block_offline(*replay, block_left, block_right);
        !block) {
      return project_render_failure(block.error());
    }
    // At the end frame a block of no frames takes what is left there; a
    // replay that still has replacements to commit would never end.
    if (n == 0 && !synth::graph_replay_is_finished(*replay)) {
      return project_render_failure(synth::RecordingError::ReplacementRefused);
    }
    if (auto written = pcm::write_float_wav_block(*writer, block_left, block_right); !written) {
      return tl::unexpected(std::move(written.error()));
    }
  }
  // Finishing comes before the commit, and every earlier failure returns without reaching it, so a
  // partial render is never committed.
  if (auto finished = pcm::finish_float_wav_writer(std::move(*writer)); !finished) {
    return tl::unexpected(std::move(finished.error()));
  }
  return file->commit();
}

}  // namespace veltrane::engine

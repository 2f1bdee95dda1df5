// Renders a compiled performance project offline into a stereo 32-bit float
// WAV file, in blocks of at most 1024 frames through two fixed buffers, so
// memory does not grow with the performance's length. The file is built
// beside the target and renamed over it once whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/project/document/performance_project.hpp"

namespace veltrane::engine {

inline constexpr std::string_view kPerformanceWavTooLongText =
    "Performance exceeds the stereo float WAV size limit";
inline constexpr std::uint64_t kProjectRenderBlockFrames = 1024;

struct ProjectWavRenderOptions {
  // Saved graph replacements to apply while rendering instead of the
  // project's own; checked against the project's scene and take.
  std::shared_ptr<const synth::ReplacementTimeline> replay;
  // When given, the project's scenes must have their assets admitted to it.
  std::shared_ptr<storage::SynthesisBudget> budget;
  // When given, the voices of polyphonic patches render on this many
  // background threads (0: one per processor); the file's bytes are the same.
  std::optional<std::uint64_t> voice_workers;
};

// Refuses a project of 536870896 frames or more before rendering or creating
// anything. A failure at any later step removes the temporary file and
// leaves an existing file at `path` as it was.
tl::expected<void, std::string> render_project_to_float_wav_file(
    const std::filesystem::path& path, const synth::PerformanceProject& project,
    const ProjectWavRenderOptions& options = {});

}  // namespace veltrane::engine

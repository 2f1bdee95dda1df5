// The file side of recorded performances: opening a compiled project, an
// automation file or a tempo file by its magic, and saving projects,
// automation documents and any bytes atomically. Failures are complete texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/tempo_map/tempo_file.hpp"

namespace veltrane::engine {

// 257 MiB, whatever the file's kind.
inline constexpr std::uint64_t kPerformanceFileMostBytes = 269484032;

inline constexpr std::string_view kPerformanceFileTooLargeText =
    "Performance file exceeds its 257 MiB limit";
inline constexpr std::string_view kPerformanceFileNotRegularText =
    "Performance must be a regular file";

enum class PerformanceFileKind : std::uint8_t { Tempo, Automation, Project };

// What a performance file opens into, whichever kind it was.
struct EditablePerformance {
  PerformanceFileKind kind = PerformanceFileKind::Project;
  // The automation document (project, lanes, quantum) with its bake; a
  // project file has no lanes.
  std::shared_ptr<const synth::AutomatedPerformance> automation;
  // The tempo map (only ever from a tempo file), the automation as a tempo
  // file stores it, and the performance that plays after the tempo bake.
  synth::TempoDocument clock;
};

template <class T>
using PerformanceFileResult = tl::expected<T, std::string>;

// Reads the file (a FIFO or folder is refused without waiting on it) and
// picks the reader by the first 8 bytes: "KZTEMPO\n", "KZAUTO\r\n", or the
// project decoder for anything else, however short. Scenes go into `budget`
// when one is given.
PerformanceFileResult<EditablePerformance> read_performance_file(
    const std::filesystem::path& path,
    const std::shared_ptr<storage::SynthesisBudget>& budget = nullptr);
// The same reading of bytes already in memory.
PerformanceFileResult<EditablePerformance> read_performance_bytes(
    std::span<const std::uint8_t> bytes,
    const std::shared_ptr<storage::SynthesisBudget>& budget = nullptr);
// The file without a budget, down to the musical clock document.
PerformanceFileResult<synth::TempoDocument> read_performance_file_unbudgeted(
    const std::filesystem::path& path);

// One temporary file beside `path`, flushed and renamed over it: a failure
// leaves an existing file as it was and no temporary behind.
PerformanceFileResult<void> write_bytes_atomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);
PerformanceFileResult<void> write_compiled_project_file(const std::filesystem::path& path,
                                                        const synth::PerformanceProject& project);
PerformanceFileResult<void> write_automation_document_file(
    const std::filesystem::path& path, const synth::AutomationDocument& document);

// Whether every sample, wavetable and spectrum source of the project's
// scenes belongs to `budget`'s pool; succeeds at once without a budget.
PerformanceFileResult<void> check_project_assets_admitted(
    const synth::PerformanceProject& project,
    const std::shared_ptr<storage::SynthesisBudget>& budget);

}  // namespace veltrane::engine

#include "engine/files/performance_file.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/storage/storage_error.hpp"
#include "core/synth/automation/automation_file.hpp"
#include "core/synth/tempo_map/musical_time_error.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/read_file.hpp"

namespace veltrane::engine {
namespace {

using PerformanceFileBytes = std::vector<std::uint8_t>;

tl::unexpected<std::string> performance_file_failure(std::string_view text) {
  return tl::unexpected(std::string(text));
}

// Opened without blocking, so a FIFO named like a project cannot hang the
// lane; judged by the opened file's size first, then by what was read, one
// byte past the limit, so a file that grows meanwhile is still caught.
PerformanceFileResult<PerformanceFileBytes> read_regular_performance_bytes(
    const std::filesystem::path& path) {
  auto file = platform::ReadOnlyFile::open(path, platform::FinalLink::Follow);
  if (!file) {
    if (file.error().not_regular_file)
      return performance_file_failure(kPerformanceFileNotRegularText);
    return performance_file_failure(file.error().text);
  }
  if (file->size() > kPerformanceFileMostBytes) {
    return performance_file_failure(kPerformanceFileTooLargeText);
  }
  PerformanceFileBytes bytes(static_cast<std::size_t>(file->size()) + 1);
  std::size_t total = 0;
  for (;;) {
    auto got = file->read_at(total, std::as_writable_bytes(std::span(bytes).subspan(total)));
    if (!got) return performance_file_failure(got.error().text);
    total += *got;
    if (total < bytes.size() || bytes.size() > kPerformanceFileMostBytes) break;
    // Filled: the file grew after it was judged; read on up to the limit.
    bytes.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(kPerformanceFileMostBytes + 1, 2 * std::uint64_t{bytes.size()})));
  }
  if (total > kPerformanceFileMostBytes) {
    return performance_file_failure(kPerformanceFileTooLargeText);
  }
  bytes.resize(total);
  return bytes;
}

// The automation document as the tempo file stores and plays it.
class AutomationOfPerformanceFile final : public synth::TempoFileAutomation {
 public:
  explicit AutomationOfPerformanceFile(std::shared_ptr<const synth::AutomatedPerformance> opened)
      : opened_(std::move(opened)) {}

  tl::expected<std::vector<std::uint8_t>, std::string> encode_automation_file() const override {
    auto bytes =
        synth::encode_automation_document(opened_->project, opened_->lanes, opened_->quantum);
    if (!bytes) return tl::unexpected(synth::automation_error_message(bytes.error()));
    return std::move(*bytes);
  }
  const synth::PerformanceProject& automated_performance() const override { return opened_->baked; }

 private:
  std::shared_ptr<const synth::AutomatedPerformance> opened_;
};

std::string automation_clock_text(const synth::AutomationError& error) {
  return synth::fmt_musical_clock_error(synth::MusicalTimeError{
      synth::MusicalTimeError::Automation{synth::automation_error_message(error)}});
}

EditablePerformance editable_without_tempo(
    PerformanceFileKind kind, std::shared_ptr<const synth::AutomatedPerformance> automation) {
  EditablePerformance editable;
  editable.kind = kind;
  editable.clock = synth::tempo_document_without_tempo(
      std::make_shared<const AutomationOfPerformanceFile>(automation));
  editable.automation = std::move(automation);
  return editable;
}

bool starts_with_magic(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

PerformanceFileResult<EditablePerformance> open_tempo_performance(
    std::span<const std::uint8_t> bytes, const std::shared_ptr<storage::SynthesisBudget>& budget) {
  // The reader keeps what it opened, so the lanes come back without a cast.
  std::shared_ptr<const synth::AutomatedPerformance> opened;
  const synth::TempoFileAutomationReader reader =
      [&opened](std::span<const std::uint8_t> part,
                const std::shared_ptr<storage::SynthesisBudget>& pool)
      -> tl::expected<synth::SharedTempoFileAutomation, std::string> {
    auto automation = synth::open_automation_performance(part, pool);
    if (!automation) return tl::unexpected(synth::automation_error_message(automation.error()));
    opened = std::make_shared<const synth::AutomatedPerformance>(std::move(*automation));
    return std::make_shared<const AutomationOfPerformanceFile>(opened);
  };
  auto document = budget != nullptr ? synth::read_tempo_file(bytes, reader, budget)
                                    : synth::read_tempo_file(bytes, reader);
  if (!document) return tl::unexpected(synth::fmt_musical_clock_error(document.error()));
  EditablePerformance editable;
  editable.kind = PerformanceFileKind::Tempo;
  editable.automation = std::move(opened);
  editable.clock = std::move(*document);
  return editable;
}

PerformanceFileResult<EditablePerformance> open_performance_bytes(
    std::span<const std::uint8_t> bytes, const std::shared_ptr<storage::SynthesisBudget>& budget) {
  if (starts_with_magic(bytes, synth::kTempoFileMagic)) {
    return open_tempo_performance(bytes, budget);
  }
  if (starts_with_magic(bytes, synth::kAutomationMagic)) {
    auto automation = synth::open_automation_performance(bytes, budget);
    if (!automation) return tl::unexpected(automation_clock_text(automation.error()));
    return editable_without_tempo(
        PerformanceFileKind::Automation,
        std::make_shared<const synth::AutomatedPerformance>(std::move(*automation)));
  }
  auto project = synth::decode_performance_project(bytes, budget);
  if (!project) return tl::unexpected(synth::fmt_performance_project_error(project.error()));
  auto automation = synth::build_automated_performance(*project, {}, 1);
  if (!automation) return tl::unexpected(automation_clock_text(automation.error()));
  return editable_without_tempo(
      PerformanceFileKind::Project,
      std::make_shared<const synth::AutomatedPerformance>(std::move(*automation)));
}

}  // namespace

PerformanceFileResult<EditablePerformance> read_performance_file(
    const std::filesystem::path& path, const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto bytes = read_regular_performance_bytes(path);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return open_performance_bytes(*bytes, budget);
}

PerformanceFileResult<synth::TempoDocument> read_performance_file_unbudgeted(
    const std::filesystem::path& path) {
  auto editable = read_performance_file(path, nullptr);
  if (!editable) return tl::unexpected(std::move(editable.error()));
  return std::move(editable->clock);
}

PerformanceFileResult<void> write_bytes_atomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes) {
  return fs::replace_file_atomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

PerformanceFileResult<void> write_compiled_project_file(const std::filesystem::path& path,
                                                        const synth::PerformanceProject& project) {
  auto bytes = synth::encode_performance_project(project);
  if (!bytes) return tl::unexpected(synth::fmt_performance_project_error(bytes.error()));
  return write_bytes_atomically(path, *bytes);
}

PerformanceFileResult<void> write_automation_document_file(
    const std::filesystem::path& path, const synth::AutomationDocument& document) {
  auto bytes =
      synth::encode_automation_document(document.project, document.lanes, document.quantum);
  if (!bytes) return tl::unexpected(synth::automation_error_message(bytes.error()));
  return write_bytes_atomically(path, *bytes);
}

PerformanceFileResult<void> check_project_assets_admitted(
    const synth::PerformanceProject& project,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  if (budget == nullptr) return {};
  // Only a scene wholly in the pool counts: a program from outside it can
  // hide the foreign sources of the scenes after it.
  switch (synth::verify_scene_assets_admitted(project, budget)) {
    case synth::PreparedAssetMatch::SameGeneration:
      return {};
    case synth::PreparedAssetMatch::Compatible:
      return performance_file_failure(
          storage::error_text(storage::SynthesisStorageError(storage::UnadmittedPreparation{})));
    case synth::PreparedAssetMatch::Foreign:
      break;
  }
  return performance_file_failure(
      storage::error_text(storage::SynthesisStorageError(storage::UnadmittedAssets{})));
}

}  // namespace veltrane::engine

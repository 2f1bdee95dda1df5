/*
 * Turns performance bytes into an EditablePerformance and writes projects and automation documents
 * back out. A read goes through a size-bounded load of a regular file, a look at the magic, and
 * then one of three decoders; a plain project takes one more step that builds it into the same
 * automated form as the others. On success the clock and the lanes come from one automation object
 * instead of two copies. Errors of the lower layers become text here. Saves encode completely
 * before the atomic write starts, so a failed encoding never reaches the target path.
 */
#include "engine/files/performance_file.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/sound/performance/performance_automation.hpp"
#include "core/sound/performance/performance_edit_session.hpp"
#include "core/storage/storage_error.hpp"
#include "core/synth/automation/automation_file.hpp"
#include "core/synth/tempo_map/musical_time_error.hpp"
#include "engine/files/regular_file.hpp"
#include "platform/fs/atomic_file.hpp"

namespace veltrane::engine {
namespace {

using PerformanceFileBytes = std::vector<std::uint8_t>;

tl::unexpected<std::string> performance_file_failure(std::string_view text) {
  return tl::unexpected(std::string(text));
}

// A FIFO named like a project is refused rather than waited on, and a file
// that grows while it is read is still caught at the limit.
PerformanceFileResult<PerformanceFileBytes> read_regular_performance_bytes(
    const std::filesystem::path& path) {
  auto text = read_bounded_regular_file(path, kPerformanceFileMostBytes);
  if (!text) {
    switch (text.error().reason) {
      case BoundedReadRefusal::Reason::NotRegularFile:
        return performance_file_failure(kPerformanceFileNotRegularText);
      case BoundedReadRefusal::Reason::TooLarge:
        return performance_file_failure(kPerformanceFileTooLargeText);
      // Only a system failure leaves the switch, because its own text tells the user more than a
      // fixed one could; the other two reasons are replaced by this module's constants.
      case BoundedReadRefusal::Reason::System:
        break;
    }
    return performance_file_failure(text.error().text);
  }
  // Copies the characters into a byte vector, so both buffers exist until the return: a file close
  // to the limit briefly needs about 514 MiB.
  return PerformanceFileBytes(text->begin(), text->end());
}

// The opened automation as the performance's editing session finds it again
// in the tempo document, and its lanes for the caller, sharing one object.
struct OpenedPerformanceAutomation {
  sound::SharedPerformanceAutomation document;
  std::shared_ptr<const synth::AutomatedPerformance> lanes;
};

OpenedPerformanceAutomation share_performance_automation(synth::AutomatedPerformance opened) {
  auto document = std::make_shared<const sound::PerformanceAutomation>(std::move(opened));
  // Aliasing constructor: lanes points at the automation inside document but shares its reference
  // count, so either handle alone keeps the whole object alive. It copies document and must
  // therefore run before the moves in the return.
  std::shared_ptr<const synth::AutomatedPerformance> lanes(document, &document->opened());
  return {std::move(document), std::move(lanes)};
}

// Puts an automation message through the clock's error type, so that automation and project files
// fail with text from the same formatter as tempo files.
std::string automation_clock_text(const synth::AutomationError& error) {
  return synth::fmt_musical_clock_error(synth::MusicalTimeError{
      synth::MusicalTimeError::Automation{synth::automation_error_message(error)}});
}

EditablePerformance editable_without_tempo(PerformanceFileKind kind,
                                           synth::AutomatedPerformance automation) {
  OpenedPerformanceAutomation opened = share_performance_automation(std::move(automation));
  EditablePerformance editable;
  editable.kind = kind;
  // The document handle moves into the clock while opened.lanes still holds its own share, so the
  // next assignment stays valid.
  editable.clock = synth::tempo_document_without_tempo(std::move(opened.document));
  editable.automation = std::move(opened.lanes);
  return editable;
}

// The length test has to come first: std::equal reads magic.size() bytes from the input, so a
// 3-byte input must be rejected before an 8-byte magic is compared.
bool starts_with_magic(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

PerformanceFileResult<EditablePerformance> open_tempo_performance(
    std::span<const std::uint8_t> bytes, const std::shared_ptr<storage::SynthesisBudget>& budget) {
  // The reader keeps what it opened, so the lanes come back without a cast.
  std::shared_ptr<const synth::AutomatedPerformance> opened;
  // The reader captures a local by reference, so it may be used only during this function. It
  // hands the document to the tempo decoder and leaves the matching lanes in opened, which is why
  // opened is moved out only after read_tempo_file has returned.
  const synth::TempoFileAutomationReader reader =
      [&opened](std::span<const std::uint8_t> part,
                const std::shared_ptr<storage::SynthesisBudget>& pool)
      -> tl::expected<synth::SharedTempoFileAutomation, std::string> {
    auto automation = synth::open_automation_performance(part, pool);
    // Returns the bare message; whatever error read_tempo_file then reports is formatted once,
    // below.
    if (!automation) return tl::unexpected(synth::automation_error_message(automation.error()));
    OpenedPerformanceAutomation shared = share_performance_automation(std::move(*automation));
    opened = std::move(shared.lanes);
    return std::move(shared.document);
  };
  // A null budget selects the overload without that argument, unlike the automation and project
  // decoders, which receive the pointer as it is.
  auto document = budget != nullptr ? synth::read_tempo_file(bytes, reader, budget)
                                    : synth::read_tempo_file(bytes, reader);
  if (!document) return tl::unexpected(synth::fmt_musical_clock_error(document.error()));
  EditablePerformance editable;
  editable.kind = PerformanceFileKind::Tempo;
  editable.automation = std::move(opened);
  editable.clock = std::move(*document);
  return editable;
}

}  // namespace

PerformanceFileResult<EditablePerformance> read_performance_bytes(
    std::span<const std::uint8_t> bytes, const std::shared_ptr<storage::SynthesisBudget>& budget) {
  if (starts_with_magic(bytes, synth::kTempoFileMagic)) {
    return open_tempo_performance(bytes, budget);
  }
  if (starts_with_magic(bytes, synth::kAutomationMagic)) {
    auto automation = synth::open_automation_performance(bytes, budget);
    if (!automation) return tl::unexpected(automation_clock_text(automation.error()));
    return editable_without_tempo(PerformanceFileKind::Automation, std::move(*automation));
  }
  // Anything without a known magic ends up here, so an unrelated file is reported with the project
  // decoder's error.
  auto project = synth::decode_performance_project(bytes, budget);
  if (!project) return tl::unexpected(synth::fmt_performance_project_error(project.error()));
  // A project stores no lanes, so it is built with an empty set and the opening quantum. This
  // gives later code the same AutomatedPerformance as an automation file; a failure here is an
  // automation error, not a project one.
  auto automation =
      synth::build_automated_performance(*project, {}, sound::kPerformanceOpeningQuantum);
  if (!automation) return tl::unexpected(automation_clock_text(automation.error()));
  return editable_without_tempo(PerformanceFileKind::Project, std::move(*automation));
}

PerformanceFileResult<EditablePerformance> read_performance_file(
    const std::filesystem::path& path, const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto bytes = read_regular_performance_bytes(path);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return read_performance_bytes(*bytes, budget);
}

PerformanceFileResult<synth::TempoDocument> read_performance_file_unbudgeted(
    const std::filesystem::path& path) {
  auto editable = read_performance_file(path, nullptr);
  if (!editable) return tl::unexpected(std::move(editable.error()));
  return std::move(editable->clock);
}

PerformanceFileResult<void> write_bytes_atomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes) {
  // The view carries an explicit length, so zero bytes inside the data do not cut it short.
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
    // Compatible is still a refusal: only SameGeneration passes. It gets its own text, which
    // separates an unadmitted preparation from the unadmitted assets reported for Foreign below.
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

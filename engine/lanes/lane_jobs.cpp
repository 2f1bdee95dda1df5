/*
 * Does the work behind each lane on a pool thread: a job object owns its inputs, calls its service
 * and folds success or error into an outcome variant. The spawn functions fix the outcome type and
 * pass the job to the shared submission template, whose worker stores the outcome in the slot
 * behind the returned handle. A job is good for one run, because its call operator moves captured
 * members away.
 */
#include "engine/lanes/lane_jobs.hpp"

#include <utility>

#include "core/sound/variation/replay_variation.hpp"
#include "engine/files/wav_file.hpp"
#include "engine/preview/render_project.hpp"

namespace veltrane::engine {
namespace {

using Outcome = LibraryLaneOutcome;

Outcome design_outcome(sound::Authored<sound::AuthoringResult> result) {
  if (!result) return Outcome::failure(sound::fmt_authoring_error(result.error()));
  return Outcome{Outcome::DesignResult{std::move(*result)}};
}

// Both variation jobs end here, so a replayed batch and a generated one reach the interface in the
// same shape.
Outcome variation_outcome(sound::VariationResult<sound::VariationCandidateBatch> batch) {
  if (!batch) return Outcome::failure(sound::fmt_variation_error(batch.error()));
  return Outcome{Outcome::VariationCandidates{std::move(*batch)}};
}

}  // namespace

LibraryLaneOutcome LibraryLaneJob::operator()() {
  // A library operation reports failure inside its own result, so a Library outcome can still hold
  // a failed operation. Whoever takes the outcome has to look into the result as well as at the
  // variant.
  return Outcome{Outcome::Library{library::run_library_job(std::move(request), services)}};
}

LibraryLaneOutcome DesignLaneJob::operator()() {
  // The edits stay in the member during the call. The swap afterwards frees their storage, which
  // clear() alone would keep allocated.
  auto result = sound::apply_sound_edits(std::move(transaction), edits);
  // The batch goes before the outcome is stored.
  std::vector<sound::DesignEdit>().swap(edits);
  return design_outcome(std::move(result));
}

LibraryLaneOutcome SourceImportLaneJob::operator()() {
  auto result = run_source_import_job(std::move(transaction), path, request);
  // The import's error is already text and is moved through without a formatter.
  if (!result) return Outcome::failure(std::move(result.error()));
  return Outcome{Outcome::DesignResult{std::move(*result)}};
}

LibraryLaneOutcome VariationReplayLaneJob::operator()() {
  // The transaction is passed as the member itself and has to stay intact until the call returns,
  // so it is moved away only afterwards.
  auto batch = sound::vary_sound_through_replay(bound, transaction, std::move(request));
  // The captured transaction is released after the call.
  sound::SoundEditTransaction released = std::move(transaction);
  return variation_outcome(std::move(batch));
}

LibraryLaneOutcome VariationsLaneJob::operator()() {
  // Here the transaction stays in the job; the worker destroys the job before it stores the
  // outcome.
  return variation_outcome(
      sound::generate_variation_candidate_batch(transaction, std::move(request)));
}

PreviewExportOutcome PreviewExportJob::operator()() {
  // Rendering comes first, so a document that cannot be rendered fails before a temporary file is
  // created.
  auto rendered = compile_document_to_render_project(document, sample_rate);
  if (!rendered) return PreviewExportOutcome::failure(fmt_preview_render_error(rendered.error()));
  if (auto written = write_wav_file_atomically(path, rendered->pcm); !written) {
    return PreviewExportOutcome::failure(fmt_wav_file_error(written.error()));
  }
  // The write above still needed the path, so it is moved into the outcome only now.
  return PreviewExportOutcome{PreviewExportOutcome::Written{std::move(path)}};
}

// The lane must not be null, since the template reads its wake callback. The lane name is copied
// into the thread's name during the call, so a view of a temporary is enough. If four workers are
// still live, the handle comes back with the failure already in its slot.
LibraryLaneHandle spawn_library_lane_job(const SharedBackgroundLane& lane,
                                         std::string_view lane_name, LibraryLaneJob job) {
  return spawn_background_lane_job<LibraryLaneOutcome>(lane, lane_name, std::move(job));
}

LibraryLaneHandle spawn_design_lane_job(const SharedBackgroundLane& lane,
                                        std::string_view lane_name, DesignLaneJob job) {
  return spawn_background_lane_job<LibraryLaneOutcome>(lane, lane_name, std::move(job));
}

LibraryLaneHandle spawn_source_import_lane_job(const SharedBackgroundLane& lane,
                                               std::string_view lane_name,
                                               SourceImportLaneJob job) {
  return spawn_background_lane_job<LibraryLaneOutcome>(lane, lane_name, std::move(job));
}

LibraryLaneHandle spawn_variation_replay_lane_job(const SharedBackgroundLane& lane,
                                                  std::string_view lane_name,
                                                  VariationReplayLaneJob job) {
  return spawn_background_lane_job<LibraryLaneOutcome>(lane, lane_name, std::move(job));
}

LibraryLaneHandle spawn_variations_lane_job(const SharedBackgroundLane& lane,
                                            std::string_view lane_name, VariationsLaneJob job) {
  return spawn_background_lane_job<LibraryLaneOutcome>(lane, lane_name, std::move(job));
}

// The separate outcome type gives this handle a type of its own, so it cannot be stored in place
// of a library-side handle.
PreviewExportHandle spawn_preview_export_lane_job(const SharedBackgroundLane& lane,
                                                  std::string_view lane_name,
                                                  PreviewExportJob job) {
  return spawn_background_lane_job<PreviewExportOutcome>(lane, lane_name, std::move(job));
}

}  // namespace veltrane::engine

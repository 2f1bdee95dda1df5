// The jobs of the library-side lanes ("library", "design", "source-import",
// "variation-replay", "variations") and of "preview-export", with the entry
// that submits each. Every job calls one service and maps its result into
// the lane's outcome; the service's own error text becomes the failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/sound/edit/design_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "engine/files/source_import.hpp"
#include "engine/lanes/background_lane.hpp"
#include "engine/library/library_jobs.hpp"

namespace veltrane::engine {

// The outcome the five library-side lanes share. The application keeps one
// library-side handle at a time; a newer job abandons the older handle.
struct LibraryLaneOutcome {
  // A library operation's result exactly as the library job returned it.
  struct Library {
    library::LibraryJobResult result;
  };
  // The new sound document version of a design edit or a source import.
  struct DesignResult {
    sound::AuthoringResult result;
  };
  struct VariationCandidates {
    sound::VariationCandidateBatch batch;
  };
  struct Failure {
    std::string message;
  };
  std::variant<Library, DesignResult, VariationCandidates, Failure> kind;

  static LibraryLaneOutcome failure(std::string message) {
    return LibraryLaneOutcome{Failure{std::move(message)}};
  }
};

// The written file's path, or the failing step's text.
struct PreviewExportOutcome {
  struct Written {
    std::filesystem::path path;
  };
  struct Failure {
    std::string message;
  };
  std::variant<Written, Failure> kind;

  static PreviewExportOutcome failure(std::string message) {
    return PreviewExportOutcome{Failure{std::move(message)}};
  }
};

struct LibraryLaneJob {
  library::LibraryJobRequest request;
  library::LibraryJobServices services;
  LibraryLaneOutcome operator()();
};

struct DesignLaneJob {
  sound::SoundEditTransaction transaction;
  std::vector<sound::DesignEdit> edits;
  // Held for the job's life as they were captured, shared with the session
  // and never changed: the history the edit started from and the restored
  // recipe's binding (none without one).
  std::shared_ptr<const sound::SoundEditHistory> history = nullptr;
  std::shared_ptr<const sound::ReplayBindingState> replay_binding = nullptr;
  LibraryLaneOutcome operator()();
};

struct SourceImportLaneJob {
  sound::SoundEditTransaction transaction;
  std::filesystem::path path;
  SourceImportRequest request;
  LibraryLaneOutcome operator()();
};

struct VariationReplayLaneJob {
  sound::BoundTransaction bound;
  sound::SoundEditTransaction transaction;
  std::shared_ptr<const sound::VariationRequest> request;
  LibraryLaneOutcome operator()();
};

struct VariationsLaneJob {
  sound::SoundEditTransaction transaction;
  std::shared_ptr<const sound::VariationRequest> request;
  LibraryLaneOutcome operator()();
};

// Renders the document's four-second preview at `sample_rate` and writes it
// at `path` as a 32-bit float WAV through a temporary file beside it.
struct PreviewExportJob {
  std::filesystem::path path;
  sound::SealedSoundDocument document;
  std::uint32_t sample_rate = 0;
  PreviewExportOutcome operator()();
};

using LibraryLaneHandle = BackgroundJobHandle<LibraryLaneOutcome>;
using PreviewExportHandle = BackgroundJobHandle<PreviewExportOutcome>;

LibraryLaneHandle spawn_library_lane_job(const SharedBackgroundLane& lane,
                                         std::string_view lane_name, LibraryLaneJob job);
LibraryLaneHandle spawn_design_lane_job(const SharedBackgroundLane& lane,
                                        std::string_view lane_name, DesignLaneJob job);
LibraryLaneHandle spawn_source_import_lane_job(const SharedBackgroundLane& lane,
                                               std::string_view lane_name, SourceImportLaneJob job);
LibraryLaneHandle spawn_variation_replay_lane_job(const SharedBackgroundLane& lane,
                                                  std::string_view lane_name,
                                                  VariationReplayLaneJob job);
LibraryLaneHandle spawn_variations_lane_job(const SharedBackgroundLane& lane,
                                            std::string_view lane_name, VariationsLaneJob job);
PreviewExportHandle spawn_preview_export_lane_job(const SharedBackgroundLane& lane,
                                                  std::string_view lane_name, PreviewExportJob job);

}  // namespace veltrane::engine

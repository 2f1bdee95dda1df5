// The one background authoring job the program runs at a time (a design
// edit, a library operation, variation generation or a recipe restore) and
// the library state its results are installed into. GUI thread only; the
// lane talks to the program solely through the job's result slot.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_state/authoring_library.hpp"
#include "app/program_state/authoring_records.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "engine/lanes/lane_jobs.hpp"

namespace veltrane::sound {
struct ReplayBindingState;
}

namespace veltrane::app {

struct AppState;

inline constexpr std::string_view kDesignLane = "design";
inline constexpr std::string_view kLibraryLane = "library";

// Where in its history the session stood when a request was captured.
struct HistoryPosition {
  std::uint64_t undo_depth = 0;
  std::uint64_t redo_depth = 0;
  friend bool operator==(const HistoryPosition&, const HistoryPosition&) = default;
};

// What a design edit takes to its lane. The transaction shares the sealed
// document with the session (one more reference, no copy) and carries the
// identity counters, the revision and the session's token; the document's
// own flag tells whether its effects differ from the passthrough ones. The
// history is shared the same way and stays as captured while the session's
// own history moves on.
struct DesignEditRequest {
  sound::SoundEditTransaction transaction;
  std::shared_ptr<const sound::SoundEditHistory> history_handle;
  HistoryPosition history;
  // The restored recipe's binding, when there is one.
  std::shared_ptr<const sound::ReplayBindingState> replay_binding;
  std::vector<sound::DesignEdit> edits;
  // Zero for background jobs.
  std::array<std::uint64_t, 2> edit_context{};
};

DesignEditRequest capture_design_edit_request(const AppState& state, std::string_view label,
                                              std::vector<sound::DesignEdit> edits);

}  // namespace veltrane::app

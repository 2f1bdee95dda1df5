// The saved-control endpoint of a controlled buffered replay: the control
// channel's producer side, seen by the saved-control owner as a source with
// a stream identity, plans, one pending slot and returned responses. The
// render-ahead worker applies an admitted revision before its next block
// and hands the record back with the replay's new control state.
//
// Threads: the source's operations on the engine worker only; preparing a
// revision for a plan on any thread (it reads only what never changes after
// the source was opened, and the plan's own control state).
#pragma once

#include <cstdint>
#include <memory>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/control_replay/buffered_controls.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/saved_controls/saved_control_command.hpp"
#include "engine/saved_controls/saved_control_source.hpp"

namespace veltrane::engine {

class BufferedSavedControlSource final : public SavedControlSource {
 public:
  // `stream` is the replay stream identity that plans and requests carry.
  BufferedSavedControlSource(synth::BufferedControlProducer producer, std::uint64_t stream);

  std::uint64_t stream_identity() const noexcept override { return stream_; }
  bool closed() const noexcept override;
  tl::expected<std::uint64_t, ControlRevisionError> reserve_plan(
      const SavedControlState& controls) override;
  tl::expected<void, ControlRevisionError> admit(PreparedSavedControlRef request) override;
  void take_returned(std::vector<SavedControlResponse>& into) override;
  // The channel keeps a request the worker closed on and drops it with
  // itself, so nothing is ever taken back.
  PreparedSavedControlRef take_pending() override { return nullptr; }

  // The control state the replay starts with.
  SavedControlsRef current_controls() const;
  const std::shared_ptr<synth::BufferedControlShared>& channel() const noexcept { return shared_; }

 private:
  synth::BufferedControlProducer producer_;
  const std::shared_ptr<synth::BufferedControlShared> shared_;
  const std::uint64_t stream_;
};

// The source's own revision record of a prepared request: admitting it
// moves the record into the pending slot, once.
struct BufferedSavedRevision {
  mutable std::unique_ptr<synth::ControlRequestRecord> record;
};

// Prepares the revision of the plan's replay into `project`, for a plan
// handed out by a buffered source. Closed when the source no longer accepts
// revisions; the control replay's own refusals otherwise.
tl::expected<PreparedSavedControlRef, ControlRevisionError> prepare_buffered_saved_control(
    const SavedControlPlan& plan, std::shared_ptr<const synth::PerformanceProject> project,
    const synth::ControlRevisionRequest& request);

}  // namespace veltrane::engine

// The live signals window in the program's sound view: each frame it hands
// the window the workspace, the current sound, the module selected on the
// canvas, the session's voices and routing and the engine's observation
// (converted, its history shared rather than copied), and queues what the
// window wants observed. UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/state/shell/frame_output.hpp"
#include "app/state/signals/signal_snapshot.hpp"
#include "app/workbench/signals/live_signals.hpp"
#include "core/synth/patch/patch.hpp"
#include "engine/session/observation_records.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

struct AppState;

// Keeps the engine's history list alive and reads it in place.
class ObservedSignalHistory final : public SignalHistory {
 public:
  explicit ObservedSignalHistory(std::shared_ptr<const std::vector<engine::ObservedPacket>> packets)
      : packets_(std::move(packets)) {}
  std::size_t size() const noexcept override { return packets_->size(); }
  SignalHistoryEntry at(std::size_t index) const noexcept override;
  const std::vector<engine::ObservedPacket>* packets() const noexcept { return packets_.get(); }

 private:
  std::shared_ptr<const std::vector<engine::ObservedPacket>> packets_;
};

// The window's snapshot of the engine's: the follower's status 15 with a
// newest packet reads as 16; the packet's rate, multiplier, frame,
// generation, voice slot, note, identity, activation and release; the taps
// and samples of its selection. `history` is reused while it wraps the same
// list.
LiveSignalsSnapshot live_signals_snapshot(const engine::ObservationSnapshot& observation,
                                          std::shared_ptr<const ObservedSignalHistory>& history);

class LiveSignalsHost {
 public:
  // After the pane's other windows.
  void show(AppState& state, ui::Context& context, FrameOutput& output);

 private:
  std::shared_ptr<const ObservedSignalHistory> history_;
  std::shared_ptr<const sound::SealedSoundDocument> document_;
  // The saved performance's tracks, kept while its documents are the same.
  std::shared_ptr<const engine::BoundObservationSource> bound_;
  std::vector<std::shared_ptr<const synth::Patch>> saved_patches_;
  std::vector<workbench::SavedSignalTrack> saved_tracks_;
  // What was queued last; the engine starts without a source.
  std::optional<std::optional<ObservationRecord>> queued_live_{std::in_place};
  std::optional<std::optional<ObservationRecord>> queued_replay_;
  std::uint64_t queued_revision_ = 0;
};

}  // namespace veltrane::app

/*
 * Turns the engine's observation into the snapshot that the live signals window draws, and turns
 * the window's choice of what to observe back into actions of the frame. LiveSignalsHost::show
 * makes this round trip on each call: it picks the document, converts the observation, fills the
 * inputs, draws, and queues actions only when the choice differs from the one queued last. The
 * history wrapper, the document and the replay's patches are kept between calls, partly to spare
 * the work and partly because the saved tracks hold raw pointers to those patches.
 */
#include "app/program_shell/signals_host.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/program_state/app_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/state/app_action.hpp"
#include "app/views/workspace/sound_editor_view.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/midi_records.hpp"

namespace veltrane::app {
namespace {

using engine::ObservedDocument;

// Rebuilds the error alternative from the status number and its operands, so that the wording
// comes from the synth's own text function. The case numbers have to keep step with the engine's;
// a number without a case gives the text that came with the status.
std::string observation_status_text(const engine::ObservationStatus& status) {
  using E = synth::ObservationError;
  E error;
  switch (status.value) {
    case 0:
      error.kind = E::InvalidPolicy{};
      break;
    case 1:
      error.kind = E::InvalidRate{};
      break;
    case 2:
      // Both operands are needed here, in this order and each cut to 32 bits; GraphChanged below
      // takes only the first.
      error.kind = E::SampleRateMismatch{static_cast<std::uint32_t>(status.first),
                                         static_cast<std::uint32_t>(status.second)};
      break;
    case 3:
      error.kind = E::RequestExhausted{};
      break;
    case 4:
      error.kind = E::Disconnected{};
      break;
    case 5:
      error.kind = E::NoSelection{};
      break;
    case 6:
      error.kind = E::TrackUnavailable{};
      break;
    case 7:
      error.kind = E::GraphChanged{status.first};
      break;
    case 8:
      error.kind = E::ClockDiscontinuity{};
      break;
    case 9:
      error.kind = E::ClockAlreadyStarted{};
      break;
    case 10:
      error.kind = E::SourceUnavailable{};
      break;
    default:
      // The graph probe's refusal comes with its text.
      return status.text;
  }
  return synth::observation_error_text(error);
}

// A probe has a fixed number of places for targets. One that holds None is unused, and its value
// must not be shown as a reading.
bool is_tap(const synth::ProbeTarget& tap) {
  return !std::holds_alternative<synth::ProbeTarget::None>(tap.target);
}

}  // namespace

// Builds the entry on demand from the engine's own list. The index is not checked, so it must be
// below size(). A packet whose body is not a probe answer in doubles yields an entry with its
// frame only.
SignalHistoryEntry ObservedSignalHistory::at(std::size_t index) const noexcept {
  SignalHistoryEntry entry;
  const synth::ObservationPacket& packet = (*packets_)[index].packet;
  entry.frame = packet.frame;
  if (const auto* answer = std::get_if<synth::ProbeAnswer<double>>(&packet.body)) {
    for (std::size_t i = 0; i < synth::kProbeTargets; ++i) {
      // Places are not closed up: with place 0 unused and place 1 a tap, sample 1 is filled and
      // sample 0 keeps its default.
      if (is_tap(packet.selection.probe.targets[i])) entry.samples[i] = answer->values[i];
    }
  }
  return entry;
}

// Each optional part is converted on its own, so a snapshot can carry a history or a selection
// without a packet. When the observation has no history, the caller's wrapper stays as it was and
// the snapshot gets none.
LiveSignalsSnapshot live_signals_snapshot(const engine::ObservationSnapshot& observation,
                                          std::shared_ptr<const ObservedSignalHistory>& history) {
  LiveSignalsSnapshot snapshot;
  snapshot.status = observation.status.value;
  if (signals_status_is_error(snapshot.status)) {
    snapshot.error_text = observation_status_text(observation.status);
  }
  if (observation.newest) {
    const synth::ObservationPacket& packet = observation.newest->packet;
    if (const auto* answer = std::get_if<synth::ProbeAnswer<double>>(&packet.body)) {
      // Only the observing status is raised. An error status stays even when a packet is present,
      // so the last reading does not hide it.
      if (snapshot.status == engine::kObservationObserving) snapshot.status = kSignalsPacket;
      SignalsPacket shown;
      shown.rate = packet.sample_rate;
      shown.rate_multiplier = answer->oversampling;
      shown.source_frame = packet.frame;
      shown.generation = packet.generation.value_or(0);
      // The slot is a single byte: voice 300 reads as 255 instead of wrapping round to 44.
      shown.slot = static_cast<std::uint8_t>(std::min<std::uint64_t>(answer->voice, 255));
      shown.note = answer->note;
      shown.identity = answer->note_id;
      shown.activation = answer->activation;
      shown.releasing = answer->releasing;
      // Processor inputs are numbered from 1 in tap order.
      std::uint32_t processor_inputs = 0;
      for (std::size_t i = 0; i < synth::kProbeTargets; ++i) {
        const synth::ProbeTarget& tap = packet.selection.probe.targets[i];
        if (!is_tap(tap)) continue;
        SignalTapEntry entry;
        entry.tap = tap;
        entry.parameter = std::holds_alternative<synth::ProbeTarget::Parameter>(tap.target);
        entry.value = answer->values[i];
        if (const std::optional<float>& held = answer->details[i].processor_snapshot) {
          // A tap without a held processor value takes no number: if place 0 has none and place 1
          // has one, place 1 becomes input 1.
          entry.processor_input = SignalTapEntry::ProcessorInput{++processor_inputs, *held};
        }
        shown.taps[i] = entry;
      }
      snapshot.packet = shown;
    }
  }
  snapshot.dropped = observation.dropped;
  if (observation.history) {
    // The wrapper owns its list, so no new list can take the same address while the wrapper
    // exists. Equal pointers therefore mean the same list.
    if (!history || history->packets() != observation.history.get()) {
      history = std::make_shared<const ObservedSignalHistory>(observation.history);
    }
    snapshot.history = history;
  }
  if (observation.replay_progress) {
    const engine::ObservationReplayProgress& progress = *observation.replay_progress;
    snapshot.replay_progress =
        SignalsReplayProgress{progress.source_frames, progress.output_frames, progress.total_frames,
                              progress.missing_output_frames, progress.source_complete};
  }
  if (observation.target) {
    const engine::ObservationTarget& target = *observation.target;
    ObservationRecord record;
    record.kind = target.kind;
    record.data = target.data;
    record.taps = target.taps;
    record.track = target.track;
    record.key = target.key;
    snapshot.selection = std::move(record);
    snapshot.source = target.document;
  }
  snapshot.session = observation.key;
  return snapshot;
}

// Reads the shell, sound and sound editor states unchecked, and needs the frame's view installed.
// The snapshot and inputs are locals, so their addresses are good only for this call.
void LiveSignalsHost::show(AppState& state, ui::Context& context, FrameOutput& output) {
  const CommittedFrame& committed = state.shell->view.snapshot(kViewInstalledInvariant);
  const engine::PlaybackSessionState& session = committed.session;
  const engine::ObservationSnapshot& observation = committed.observation;
  // The playing sound is named by the engine's own document of it; the
  // current sound while it does not play yet.
  const sound::SealedSoundDocument& current = state.sound->current;
  ObservedDocument playing = state.client().live_sound_document();
  // Patches are compared by address. An engine document that is still on another sound fails the
  // test; then the current sound is wrapped once and that wrapper is kept until the patch pointer
  // changes.
  if (playing && playing->patch().get() == current.patch().get()) {
    document_ = std::move(playing);
  } else if (!document_ || document_->patch().get() != current.patch().get()) {
    document_ = std::make_shared<const sound::SealedSoundDocument>(current);
  }
  const LiveSignalsSnapshot snapshot = live_signals_snapshot(observation, history_);

  workbench::LiveSignalsWindowInputs inputs;
  inputs.area = context.available_rect();
  inputs.document = document_;
  inputs.patch = &sound_editor_patch(state.sound_editor->view, *state.sound);
  inputs.canvas_module = state.sound_editor->view.body_canvas.selected_module;
  inputs.snapshot = &snapshot;
  inputs.voices = session.voices;
  // A routed session plays MIDI on tracks 1 and 2, with one channel too.
  inputs.split_keyboard = committed.routing.routing.mode != engine::MidiRoutingMode::Disabled;
  // A replay counts only once a source is bound; until then the live branch applies.
  const bool replay = session.replay_active && observation.bound_source != nullptr;
  if (replay) {
    inputs.saved_source = observation.key;
    if (bound_ != observation.bound_source) {
      bound_ = observation.bound_source;
      saved_patches_.clear();
      for (const std::vector<engine::ObservedDocument>& track : *bound_) {
        // A track without a usable document still takes a place, as null, so an index into the
        // saved tracks remains the track's index in the source.
        if (track.empty() || track.front() == nullptr || !track.front()->patch()) {
          saved_patches_.push_back(nullptr);
        } else {
          saved_patches_.push_back(
              std::make_shared<const synth::Patch>(sound::program_patch(*track.front()->patch())));
        }
      }
      saved_tracks_.clear();
      for (const auto& patch : saved_patches_) {
        saved_tracks_.push_back(workbench::SavedSignalTrack{patch.get()});
      }
    }
    inputs.saved_tracks = saved_tracks_;
    // The replay is described by its saved tracks, so the live document is withdrawn from the
    // inputs. The member keeps it for the return to live.
    inputs.document = nullptr;
  }

  workbench::WorkbenchFrameEdits edits;
  const std::optional<ObservationSelection> selection = workbench::draw_live_signals_window(
      context, inputs, state.signals, state.views.signals_open, edits);
  workbench::apply_workbench_intents(output, std::move(edits), std::nullopt);
  // The service ignores an equal source, so only a change is queued.
  if (replay) {
    // A replay observes by key: the live source goes, then the output is
    // chosen for the replay's document revision.
    const std::uint64_t revision = observation.replay ? observation.replay->document_revision : 0;
    std::optional<ObservationRecord> record =
        workbench::observation_record(selection, nullptr, observation.key);
    // The outer optional is empty when no replay choice stands as queued; the inner one is empty
    // when nothing is to be observed. A first replay therefore queues its actions even with an
    // empty selection.
    if (!queued_replay_ || *queued_replay_ != record || queued_revision_ != revision) {
      output.actions.push_back(observation_source_action(std::nullopt));
      output.actions.push_back(observed_output_action(revision, record));
      queued_replay_ = std::move(record);
      queued_revision_ = revision;
      // The live source has just been removed, and this notes it. Back in live mode a wanted
      // source differs from the note and is queued again.
      queued_live_ = std::optional<ObservationRecord>{};
    }
  } else {
    std::optional<ObservationRecord> record = workbench::observation_record(selection, document_);
    if (!queued_live_ || *queued_live_ != record) {
      output.actions.push_back(observation_source_action(record));
      queued_live_ = std::move(record);
      // Forgetting the replay choice makes the next replay queue its actions afresh, even for the
      // same key and revision.
      queued_replay_.reset();
    }
  }
}

}  // namespace veltrane::app

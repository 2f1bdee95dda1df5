// The live signals window: what the running sound does inside, sampled at
// the end of each rendered source block. It follows one module's outputs or
// up to eight watched parameters, says what it wants observed (the returned
// selection) and draws the observation snapshot it is handed each frame: a
// header naming rate, voice and packet, a row with a history plot per
// signal, or a sentence that says why nothing can be shown. The same window
// serves a saved performance's replay and the plug-in's hosted editor.
// UI thread only; it edits no design.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/state/signals/signal_selection.hpp"
#include "app/state/signals/signal_snapshot.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "core/json/value.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::sound {
class SealedSoundDocument;
}

namespace veltrane::workbench {

using app::LiveSignalsSnapshot;
using app::ObservationSelection;
using app::SignalSelection;
// The window's state: both selections, the frozen snapshot, the saved
// source, the probe-changed flag, the last observation and the notice
// (`notice`). Its open flag is the View menu's.
using LiveSignalsPanelState = app::LiveSignalsState;

// ---- texts ----------------------------------------------------------------------

// "#{id} {label} · {unit name}" (the names of the graph's jacks) for a
// parameter, "#{id} {port} · {signal
// kind}" for an output; "Unavailable parameter" / "Unavailable output" when
// the node, the parameter or the port is gone; empty for an empty place.
std::string signal_tap_label(const synth::Patch& patch, const synth::ProbeTarget& tap);
// Writes "X1", "X2" or "X4" for the multiplier 0, 1 or 2 (others as "X4").
void fmt_rate_multiplier(std::uint8_t multiplier, std::string& out);

// A parameter value's exact bits.
struct ParameterBits {
  std::variant<std::uint32_t, std::uint64_t> bits;
  static ParameterBits binary32(float value) noexcept;
  static ParameterBits binary64(double value) noexcept;
};
// {"binary32": bits} or {"binary64": bits}.
json::Value serialize_parameter_bits(const ParameterBits& bits);

// ---- the selection --------------------------------------------------------------

// The per-frame update while the window follows live audio: watched
// parameters whose module or key is gone are dropped; another module
// selects its first outputs (at most eight), the same one drops ports it no
// longer has.
void update_watched_node(SignalSelection& selection, const synth::Patch& patch, bool present,
                         synth::NodeId node);
// The same with an optional module and source (none: the outputs empty).
void set_selection_module(SignalSelection& selection, const synth::Patch* source,
                          std::optional<synth::NodeId> module);
// Equal when both are none, or same track, voice and taps.
bool observation_selections_equal(const std::optional<ObservationSelection>& a,
                                  const std::optional<ObservationSelection>& b) noexcept;
// The selection as the record the engine is asked for: taps, track, and
// the voice as kind 0 (newest), 1 with the slot, 2 with the note identity.
std::optional<app::ObservationRecord> observation_record(
    const std::optional<ObservationSelection>& selection,
    std::shared_ptr<const sound::SealedSoundDocument> document, std::uint64_t key = 0);

// The snapshot was taken for an equal selection and the same document (two
// absent documents are the same).
bool snapshot_matches_selection(const LiveSignalsSnapshot& snapshot,
                                const std::optional<ObservationSelection>& selection,
                                const sound::SealedSoundDocument* document);
// Drops the frozen snapshot unless it still belongs to the session,
// selection, document and graph generation of `live` and holds a packet or
// an error.
void keep_frozen_snapshot(LiveSignalsPanelState& state, const LiveSignalsSnapshot& live,
                          const std::optional<ObservationSelection>& selection,
                          const sound::SealedSoundDocument* document);

// ---- the window -----------------------------------------------------------------

// A saved performance's track: the instrument's patch, none when the track
// plays no modular instrument.
struct SavedSignalTrack {
  const synth::Patch* patch = nullptr;
};

struct LiveSignalsWindowInputs {
  // Where the window is kept, within the screen.
  ui::Rect area;
  // The observed document and its patch (none: nothing to observe).
  std::shared_ptr<const sound::SealedSoundDocument> document;
  const synth::Patch* patch = nullptr;
  // The module selected on the canvas.
  std::optional<synth::NodeId> canvas_module;
  const LiveSignalsSnapshot* snapshot = nullptr;
  // The session's voices; the slot field stays below it.
  std::uint32_t voices = 0;
  // MIDI plays tracks 1 and 2 ("MIDI lower", "MIDI upper").
  bool split_keyboard = false;
  bool hosted = false;
  // The saved performance source shown, with its tracks.
  std::optional<std::uint64_t> saved_source;
  std::span<const SavedSignalTrack> saved_tracks;
};

// Draws the window while `open` and returns the selection to publish: the
// saved one while a saved source is shown, the live one otherwise, none
// while closed.
std::optional<ObservationSelection> draw_live_signals_window(ui::Context& context,
                                                             const LiveSignalsWindowInputs& inputs,
                                                             LiveSignalsPanelState& state,
                                                             bool& open,
                                                             WorkbenchFrameEdits& edits);
// The window's content.
void live_signals_main_view_show(ui::Ui& ui, const LiveSignalsWindowInputs& inputs,
                                 LiveSignalsPanelState& state, bool& open,
                                 WorkbenchFrameEdits& edits);
// The observation view of `snapshot` over `patch` (the tap labels).
void draw_live_signals_state(ui::Ui& ui, const synth::Patch* patch,
                             const LiveSignalsSnapshot& snapshot, bool hosted,
                             WorkbenchFrameEdits& edits);

// The selectors: mode, track, voice, module, then outputs or parameters.
void draw_signal_selectors(ui::Ui& ui, const LiveSignalsWindowInputs& inputs,
                           SignalSelection& selection, LiveSignalsPanelState& state,
                           WorkbenchFrameEdits& edits);
// "Keyboard", and "MIDI lower" and "MIDI upper" while the keyboard is split,
// recorded as "signals-track:{n}"; the chosen track.
std::uint8_t draw_signal_track_selector(ui::Ui& ui, const kit::Catalogue& catalogue,
                                        std::uint8_t track, bool split_keyboard,
                                        WorkbenchFrameEdits& edits);
// "{name} {value text}" with the hover explanation of the signal's kind;
// for a processor input a second label "Processor input {n}" whose hover
// shows the binary32 value bit-exactly.
ui::Response draw_signal_label(
    ui::Ui& ui, std::string_view name, double value, bool binary64, bool effective_parameter,
    const std::optional<app::SignalTapEntry::ProcessorInput>& processor_input = std::nullopt);
// "{parameter name} · {key}" and "Watch"/"Unwatch" ("signals-watch:{node}:
// {key}"); a click toggles the pair and the returned text replaces
// `message`.
void signal_watch_row_show(ui::Ui& ui, const kit::Catalogue& catalogue, SignalSelection& selection,
                           const synth::ParameterKey& key, std::string_view label,
                           std::string& message, WorkbenchFrameEdits& edits);

// ---- the plot -------------------------------------------------------------------

inline constexpr float kSignalPlotHeight = 46.0f;
inline constexpr float kSignalDotRadius = 1.4f;

// The dots of history sample `index` in `rect`, oldest first, and the
// numbers of the caption; none when no finite sample exists.
struct SignalPlot {
  double minimum = 0.0;
  double maximum = 0.0;
  double duration_ms = 0.0;
  bool binary64 = true;
  std::vector<ui::Vec2> dots;
};
std::optional<SignalPlot> live_signal_plot(const LiveSignalsSnapshot& snapshot, std::size_t index,
                                           ui::Rect rect);
// "{min} … {max} · {duration} ms".
std::string live_signal_caption(const SignalPlot& plot);
void plot_live_signal(ui::Ui& ui, const LiveSignalsSnapshot& snapshot, std::size_t index);

}  // namespace veltrane::workbench

// The application state that the program's menus and windows edit besides
// the settings: which view windows are open, the preview export rate, the
// sound editor pane's page and the library views' own state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/state/shell/library_panel_state.hpp"

namespace veltrane::app {

inline constexpr std::uint32_t kDefaultPreviewExportRate = 48000;

enum class SoundEditorPage : std::uint8_t { Graph = 0, OutputEffects = 1 };

// The MIDI window's routing choice before it is applied: mode 0 disabled,
// 1 one channel (1 to 16), 2 MPE (lower and upper member counts, 0 to 15).
struct MidiRoutingDraft {
  std::uint8_t mode = 0;
  std::uint8_t channel = 1;
  std::uint8_t lower = 0;
  std::uint8_t upper = 0;
  friend bool operator==(const MidiRoutingDraft&, const MidiRoutingDraft&) = default;
};

// The Tempo & clock window's values: they start from the clock service's
// settings and take every change the window queues, so a refused value
// stays shown beside its error.
struct MusicalClockDraft {
  std::optional<double> tempo_bpm = 120.0;
  std::optional<double> quarter_notes;
  bool running = true;
  // The last refusal of a queued change.
  std::optional<std::string> error;
  friend bool operator==(const MusicalClockDraft&, const MusicalClockDraft&) = default;
};

struct ShellViewState {
  bool connections_open = false;
  bool sources_open = false;
  bool tuning_open = false;
  bool modulations_open = false;
  bool voice_performance_open = false;
  bool musical_open = false;
  MusicalClockDraft musical_clock;
  bool midi_open = false;
  MidiRoutingDraft midi_routing;
  // The port chosen in the MIDI window, by its platform identity.
  std::string midi_port;
  bool signals_open = false;
  std::uint32_t preview_export_rate = kDefaultPreviewExportRate;
  SoundEditorPage editor_page = SoundEditorPage::Graph;
  bool graph_fit_requested = false;
  LibraryPanelState library;
};

}  // namespace veltrane::app

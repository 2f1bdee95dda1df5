// The application state that the program's menus and windows edit besides
// the settings: which view windows are open, the preview export rate, the
// sound editor pane's page and the library's dialog state as the Sound menu
// sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane::app {

inline constexpr std::uint32_t kDefaultPreviewExportRate = 48000;

enum class SoundEditorPage : std::uint8_t { Graph = 0, OutputEffects = 1 };

struct LibraryDialogState {
  bool save_dialog_open = false;
  // The save dialog's name field.
  std::string save_name;
  // The library entry the current sound came from, if any.
  std::optional<std::string> current_entry;
  bool import_blocked = false;
  bool export_blocked = false;
};

struct ShellViewState {
  bool connections_open = false;
  bool sources_open = false;
  bool tuning_open = false;
  bool modulations_open = false;
  bool voice_performance_open = false;
  bool musical_open = false;
  bool midi_open = false;
  bool signals_open = false;
  std::uint32_t preview_export_rate = kDefaultPreviewExportRate;
  SoundEditorPage editor_page = SoundEditorPage::Graph;
  bool graph_fit_requested = false;
  LibraryDialogState library;
};

}  // namespace veltrane::app

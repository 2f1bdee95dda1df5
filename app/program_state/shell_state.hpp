// The shell's part of the application state: the logical-frame view with
// the snapshot every view of a frame reads, the named widgets of the last
// frame, the window flags the shortcuts and the computer keyboard respect,
// and the seams through which the frame reaches the parts of the program
// that other work adds (each does nothing until its part exists).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_state/frame_seams.hpp"
#include "app/state/shell/logical_frame.hpp"
#include "app/views/menu_bar/menu_frame.hpp"
#include "engine/session/midi_records.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

// What one refresh copies for the whole frame; extra passes take nothing new.
struct CommittedFrame {
  engine::PlaybackSessionState session;
  engine::MidiInputStatus routing;
  engine::ObservationSnapshot observation;
  std::string status_message;
  std::vector<ui::InputEvent> input_events;
  bool session_busy = false;
};

// Windows of the views that, like the settings and about windows, keep
// shortcuts and the computer keyboard from acting while open.
struct ViewWindowFlags {
  bool document_open = false;
  bool variations_open = false;
  bool performance_open = false;
  bool any() const noexcept { return document_open || variations_open || performance_open; }
};

struct ShellFrameState {
  LogicalFrameView<CommittedFrame> view;
  // The named widgets of the most recently finished frame.
  std::vector<ui::NamedWidgetRecord> named_widgets;
  // Refresh frames in which a pointer button was pressed; gesture stamps.
  std::uint64_t pointer_press_count = 0;
  ViewWindowFlags windows;
  // Set while a close waits for the user's decision about unsaved changes.
  bool close_prompt_open = false;
  bool wake_offered = false;
  FrameSeams seams = default_frame_seams();
  // Menu rows whose content other views draw.
  MenuSeams menu_seams;
  // The Voice & performance window's panel, once it exists.
  std::function<void(ui::Ui&, FrameOutput&)> voice_performance_panel;
};

}  // namespace veltrane::app

// The output oscilloscope of the monitor pane: the last 256 stereo frames
// the device played, left cyan and right amber on a fixed ±1 scale, with
// whether audio runs, whether new audio arrives, an invalid or over-full
// sample, and otherwise the block's peak in dBFS. Reads only the snapshot it
// is given. UI thread.
#pragma once

#include <optional>
#include <string>

#include "core/audio_device/scope/output_scope.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr double kScopeStaleSeconds = 0.35;

struct OutputScopeInput {
  // The latest block, when one is available; owned by the caller's frame.
  const audio_device::ScopeSnapshot* snapshot = nullptr;
  // Whether the output capture runs.
  bool active = false;
};

// Present, a non-zero identity, a rate within 8000..=384000 and the
// planar stereo layout.
bool scope_snapshot_valid(const audio_device::ScopeSnapshot* snapshot);

// What the card shows, decided from the snapshot, its age and the card's
// size; the texts are in the catalogue's language.
struct OscilloscopeView {
  bool valid = false;
  bool stale = false;
  bool has_plot = false;
  bool traces = false;
  std::optional<std::string> status;
  std::optional<std::string> window_length;
  std::optional<std::string> warning;
  std::optional<std::string> peak;
};

OscilloscopeView oscilloscope_view(const OutputScopeInput& input, double age, float width,
                                   float height, const kit::Catalogue& catalogue);

// Draws the card over the offered size (limited to what is visible) and
// returns its hover response, with the tooltip attached.
ui::Response output_oscilloscope_show(ui::Ui& ui, const OutputScopeInput& input, float width,
                                      float height);

}  // namespace veltrane::workbench

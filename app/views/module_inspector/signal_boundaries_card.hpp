// The "Compiled signal boundaries" hover card of a module's numerics row:
// the precision of each interface boundary the compiled program reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/synth/compile/program.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// Each boundary "64-bit" (true) or "32-bit" (false), or absent.
struct SignalBoundaries {
  std::optional<bool> graph_connections;
  std::optional<bool> effective_controls;
  std::optional<bool> processor_input;
  std::optional<bool> processor_output;
  std::optional<bool> oscillator_waveform;
};

// What the compiled program makes of one module's interface: the graph's
// cable buffers, the control values the module's processor is handed, the
// signals it reads and writes, and, for an ordinary oscillator, its
// waveform before the level is applied. All absent when the program holds
// no such module.
SignalBoundaries module_boundary_precisions(const synth::Program& program, synth::NodeId node);

// The card's labels, top to bottom.
std::vector<std::string> signal_boundaries_lines(const SignalBoundaries& boundaries,
                                                 kit::Language language);

// The language comes from GUI memory, whatever the rest of the frame used.
void signal_boundaries_card_show(ui::Ui& ui, const SignalBoundaries& boundaries,
                                 std::uint8_t memory_language);

}  // namespace veltrane::app

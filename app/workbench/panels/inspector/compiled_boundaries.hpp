// The "Compiled control boundaries" popup of a parameter row: in which
// precision the sound stores the parameter, its authored range, the
// precision of the compiled control and what the processor does with it.
// Read from the compiled program, not from a live reading. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/synth/compile/program.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr float kCompiledBoundariesWidth = 340.0f;

enum class ProcessorUse : std::uint8_t {
  Input32,          // a smoothed 32-bit processor input
  Configuration32,  // a 32-bit setting the processor reads when it changes
  Arithmetic64,     // used in 64-bit arithmetic
  DiscreteChoice,   // a whole-number choice
};

struct CompiledControlBoundaries {
  bool stored_binary64 = false;
  bool effective_binary64 = false;
  // The authored range in its stored precision.
  std::string range;
  ProcessorUse use = ProcessorUse::Input32;
};

// None when the program has no such node or the kind no such parameter.
std::optional<CompiledControlBoundaries> compiled_control_boundaries(const synth::Program& program,
                                                                     synth::NodeId node,
                                                                     synth::ParameterId key);

// The popup's lines below its heading, in the catalogue's language: three
// "{name}: {value}" rows, the processor line and the note.
std::vector<std::string> compiled_control_boundary_lines(const kit::Catalogue& catalogue,
                                                         const CompiledControlBoundaries& bounds);

// The heading and the lines, 340 points wide.
void draw_compiled_control_boundaries(ui::Ui& ui, const kit::Catalogue& catalogue,
                                      const CompiledControlBoundaries& bounds);

}  // namespace veltrane::workbench

/*
 * Reads one module's numeric precisions out of a compiled program and shows them as a narrow card
 * of text. The program is first reduced to optional flags, the flags become labels, and the labels
 * are laid out top to bottom. The flags are the sole link between reading and drawing, so drawing
 * needs no access to the program. An absent flag leaves its row out, which differs from a false
 * flag, shown as 32-bit.
 */
#include "app/views/module_inspector/signal_boundaries_card.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "app/state/shell/gui_memory_state.hpp"
#include "app/views/common/view_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {
namespace {

constexpr float kBoundariesCardWidth = 340.0f;

std::string name_value(kit::Language language, std::string_view name, bool binary64) {
  return std::string(view_text(language, name)) + ": " +
         std::string(view_text(language, binary64 ? "64-bit" : "32-bit"));
}

void boundaries_card_in(ui::Ui& ui, const SignalBoundaries& boundaries,
                        std::uint8_t memory_language) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const ui::Rect outer = ui.max_rect();
  // The card narrows with its parent but does not grow past the cap: 500 available gives 340, 200
  // available gives 200.
  const ui::Rect card{outer.min,
                      {outer.min.x + std::min(outer.width(), kBoundariesCardWidth), outer.max.y}};
  float used = 0.0f;
  ui.scope(ui::Id::make("signal-boundaries-card"), card, [&](ui::Ui& body) {
    const std::vector<std::string> lines =
        signal_boundaries_lines(boundaries, interface_language(memory_language));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The heading and the closing note are muted. signal_boundaries_lines supplies both even
      // when no flag is set, so the first and last line are never the same one.
      const bool muted = i == 0 || i + 1 == lines.size();
      view_label_show(body, lines[i], muted ? theme.text_muted : theme.text,
                      i == 0 ? 12.0f : 13.0f);
    }
    used = body.min_rect().is_valid() ? body.min_rect().height() : 0.0f;
  });
  // The wrapped labels' height is known only once they are laid out, so the parent's space is
  // claimed after the scope has run.
  ui.allocate({card.width(), used});
}

}  // namespace

SignalBoundaries module_boundary_precisions(const synth::Program& program, synth::NodeId node) {
  const auto nodes = program.nodes();
  const auto compiled = std::find_if(nodes.begin(), nodes.end(),
                                     [&](const synth::ExecutableNode& n) { return n.id == node; });
  if (compiled == nodes.end()) return {};
  const bool wide = compiled->signal_precision == synth::NumericPrecision::Binary64;
  SignalBoundaries boundaries;
  boundaries.graph_connections = program.signal_precision == synth::NumericPrecision::Binary64;
  boundaries.effective_controls =
      std::holds_alternative<synth::ExactArray<double>>(compiled->parameter_values);
  // The processor computes with binary64 controls only when it is handed
  // them and keeps its parameters in binary64.
  boundaries.processor_input = *boundaries.effective_controls &&
                               compiled->parameter_precision == synth::NumericPrecision::Binary64;
  boundaries.processor_output = wide;
  // For other kinds the flag stays absent, which drops the waveform row instead of showing it as
  // 32-bit.
  if (compiled->kind.tag() == synth::NodeKindTag::Oscillator) {
    // Only the binary64 oscillator keeps its kernel's value wide up to the
    // level; the others round it to single precision first.
    boundaries.oscillator_waveform =
        wide && compiled->oscillator_clock_mode == synth::OscillatorClockMode::Binary64Precision;
  }
  return boundaries;
}

std::vector<std::string> signal_boundaries_lines(const SignalBoundaries& b,
                                                 kit::Language language) {
  std::vector<std::string> lines{std::string(view_text(language, "Compiled signal boundaries"))};
  const std::array<std::pair<std::string_view, const std::optional<bool>*>, 4> interface_rows{{
      {"Graph connections", &b.graph_connections},
      {"Effective controls", &b.effective_controls},
      {"Processor input", &b.processor_input},
      {"Processor output", &b.processor_output},
  }};
  for (const auto& [name, value] : interface_rows) {
    // module_boundary_precisions sets these four together or not at all, so stopping at the first
    // absent one skips no row that has a value.
    if (!value->has_value()) break;
    lines.push_back(name_value(language, name, **value));
  }
  if (b.oscillator_waveform) {
    lines.push_back(
        name_value(language, "Oscillator waveform before level", *b.oscillator_waveform));
  }
  lines.emplace_back(view_text(language,
                               "These are interface boundaries, not the precision of every "
                               "internal calculation. Live signals shows runtime values."));
  return lines;
}

void signal_boundaries_card_show(ui::Ui& parent, const SignalBoundaries& boundaries,
                                 std::uint8_t memory_language) {
  parent.scope([&](ui::Ui& ui) { boundaries_card_in(ui, boundaries, memory_language); });
}

}  // namespace veltrane::app
